// Real files below the simulated device's temporary folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/sim/sim_platform.h"
#include "tests/support/result.h"

namespace fs = std::filesystem;
using rt::sim::SimPlatform;

namespace {

// Folds both outcomes of a read into one string, so an assertion can compare contents directly. A
// failed read comes back as its error text between angle brackets, so a mismatch shows why the
// read failed.
std::string bytesOf(rt::Files& files, const fs::path& p) {
    auto r = files.readBytes(p);
    return r ? *r : "<" + r.error() + ">";
}

// Lists everything below root as sorted relative paths, with folders marked by a trailing slash.
// The sort is needed because the directory iterator promises no order; with it the result can be
// compared to a literal list.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        out.push_back(e.path().lexically_relative(root).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(SimFiles, UTFRecordRoundTripsAndRefusesTextItCannotHold) {
    SimPlatform sim;
    auto& files = sim.files();
    fs::path marker = files.storageDir() / "corlithb.init";
    struct Case {
        const char* what;
        rt::String text;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"version", u"1.0.5", 5},
        {"empty", u"", 0},
        {"CJK", u"正在初始化游戏", 21},
        {"outside the BMP", u"\U0001F436 pet", 8},
        {"largest", rt::String(65535, u'a'), 65535},
    };
    // The cases share one marker file and overwrite each other, so a shorter record after a longer
    // one also shows that no old bytes remain: the empty text after "1.0.5" must leave a file of
    // exactly two bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(support::succeeded(files.writeUTF(marker, c.text)));
        std::string raw = bytesOf(files, marker);
        // A record is a two-byte count followed by the UTF-8 text. The seven CJK characters take 3
        // bytes each, 21 in all, and give a file of 23 bytes.
        ASSERT_EQ(raw.size(), c.bytes + 2);
        // The count is big-endian: for 21 bytes raw[0] is 0 and raw[1] is 21. Without the casts
        // the two 0xFF bytes of the count 65535 would be negative where char is signed.
        EXPECT_EQ((static_cast<unsigned char>(raw[0]) << 8) | static_cast<unsigned char>(raw[1]),
                  int(c.bytes));
        auto back = files.readUTF(marker);
        ASSERT_TRUE(support::succeeded(back));
        EXPECT_EQ(*back, c.text);
    }

    // 65536 bytes do not fit the 16-bit count: an error naming the file, and the old record stays.
    auto tooLong = files.writeUTF(marker, rt::String(21846, u'游'));  // 3 bytes each: 65538
    EXPECT_FALSE(tooLong.ok());
    EXPECT_NE(tooLong.error().find(marker.string()), std::string::npos) << tooLong.error();
    // 65535 is the length left behind by the last loop case, so this check depends on the order of
    // the cases above.
    EXPECT_EQ(files.readUTF(marker)->size(), 65535u);

    // A record whose count promises more than the file holds.
    ASSERT_TRUE(support::succeeded(files.writeBytes(marker, std::string("\x00\x05"
                                                                        "abc",
                                                                        5))));
    // The count promises 5 bytes and only the 3 of "abc" follow. The literal above is in two
    // pieces because "\x05abc" would be read as a single hex escape, and its length is given
    // because the first byte is zero.
    auto cut = files.readUTF(marker);
    EXPECT_FALSE(cut.ok());
    EXPECT_NE(cut.error().find(marker.string()), std::string::npos) << cut.error();
}

TEST(SimFiles, WritesReplaceWholeFilesAndErrorsNameThePath) {
    SimPlatform sim;
    auto& files = sim.files();
    fs::path page = files.storageDir() / "www" / "deep" / "page.html";
    ASSERT_TRUE(support::succeeded(files.writeText(page, u"<head>旧</head>")));  // parent folders are made
    ASSERT_TRUE(support::succeeded(files.writeText(page, u"<head>新</head>")));
    EXPECT_EQ(*files.readText(page), u"<head>新</head>");
    EXPECT_EQ(files.list(page.parent_path()), std::vector<fs::path>{page});  // no temporary file left over

    // A byte-order mark is not part of the text.
    ASSERT_TRUE(support::succeeded(files.writeBytes(page, "\xEF\xBB\xBFhi")));
    // The file holds five bytes, EF BB BF and then "hi"; readText drops the first three and
    // returns two characters.
    EXPECT_EQ(*files.readText(page), u"hi");

    fs::path missing = files.storageDir() / "nope" / "x.txt";
    fs::path folder = files.storageDir() / "www";
    // page is a regular file, so nothing can be created below it.
    fs::path underFile = page / "child.txt";
    struct Case {
        const char* what;
        std::string error;
        fs::path path;
    };
    // The operations run here, while the array is being filled, and in the order written, since
    // braced initialisers are evaluated from left to right. The loop below only inspects the
    // errors they returned.
    const Case cases[] = {
        {"read a missing file", files.readBytes(missing).error(), missing},
        {"read text of a folder", files.readText(folder).error(), folder},
        {"read a UTF record of a missing file", files.readUTF(missing).error(), missing},
        {"write over a folder", files.writeText(folder, u"x").error(), folder},
        {"write below a file", files.writeText(underFile, u"x").error(), underFile},
        {"copy a missing file", files.copy(missing, folder / "y").error(), missing},
        {"make a folder below a file", files.createDirectories(underFile).error(), underFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(c.error, "");
        // Each case carries the path its error has to mention; for the copy that is the source
        // that does not exist, not the target.
        EXPECT_NE(c.error.find(c.path.string()), std::string::npos) << c.error;
    }
    // None of the refused operations may have touched page, although one write and one
    // createDirectories were aimed below it.
    EXPECT_EQ(*files.readText(page), u"hi");
}

TEST(SimFiles, CopiesWholeFoldersAndDeletesRecursively) {
    SimPlatform sim;
    auto& files = sim.files();
    sim.writeInstallFile("www/index.html", "<head></head>");
    sim.writeInstallFile("www/js/main.js", "var a;");
    sim.writeInstallFile("www/.hidden/x.txt", "x");
    // The length 6 keeps the zero byte inside the data; without it the string would end after
    // "PNG".
    sim.writeInstallFile("www/图片/宠物 1.png", std::string("\x89PNG\0\1", 6));
    // No file brings this folder along, so the copy has to create it for its own sake; tree shows
    // it as "empty/".
    ASSERT_TRUE(support::succeeded(files.createDirectories(files.installDir() / "www" / "empty")));
    fs::path target = files.storageDir() / "wwwSource";
    // The target already has one file that the source also holds and one that it lacks. The copy
    // merges: js/main.js is replaced and stale.txt stays.
    ASSERT_TRUE(support::succeeded(files.writeText(target / "js" / "main.js", u"old")));
    ASSERT_TRUE(support::succeeded(files.writeText(target / "stale.txt", u"kept")));

    ASSERT_TRUE(support::succeeded(files.copy(files.installDir() / "www", target)));
    EXPECT_EQ(tree(target),
              (std::vector<std::string>{".hidden/", ".hidden/x.txt", "empty/", "index.html", "js/",
                                        "js/main.js", "stale.txt", "图片/", "图片/宠物 1.png"}));
    EXPECT_EQ(bytesOf(files, target / "js" / "main.js"), "var a;");
    EXPECT_EQ(bytesOf(files, target / "图片" / "宠物 1.png"), std::string("\x89PNG\0\1", 6));

    // A single file, onto a new name in a folder that does not exist yet.
    ASSERT_TRUE(support::succeeded(files.copy(target / "index.html", files.tempDir() / "a" / "b.html")));
    EXPECT_EQ(bytesOf(files, files.tempDir() / "a" / "b.html"), "<head></head>");

    // Onto a folder: refused, and the folder is left as it was. Onto itself: refused. Onto a file: replaced.
    auto ontoFolder = files.copy(target / "index.html", target / "js");
    EXPECT_NE(ontoFolder.error().find("onto the folder"), std::string::npos) << ontoFolder.error();
    EXPECT_EQ(bytesOf(files, target / "js" / "main.js"), "var a;");
    // This needs a refusal of its own: a copy that emptied the target before reading would destroy
    // the source as well.
    auto ontoItself = files.copy(target / "index.html", target / "index.html");
    EXPECT_NE(ontoItself.error().find("same file"), std::string::npos) << ontoItself.error();
    EXPECT_EQ(bytesOf(files, target / "index.html"), "<head></head>");
    ASSERT_TRUE(support::succeeded(files.copy(target / "index.html", target / "stale.txt")));
    EXPECT_EQ(bytesOf(files, target / "stale.txt"), "<head></head>");

    // The target lies inside the source, so a walk that copies as it goes could meet its own
    // output. The copy must fail and leave no folder "inner" behind.
    auto into = files.copy(target, target / "inner");
    EXPECT_FALSE(into.ok());
    EXPECT_NE(into.error().find(target.string()), std::string::npos) << into.error();
    EXPECT_FALSE(files.exists(target / "inner"));

    ASSERT_TRUE(support::succeeded(files.removeRecursive(target)));
    EXPECT_FALSE(files.exists(target));
    EXPECT_TRUE(support::succeeded(files.removeRecursive(target)));  // already gone: fine
    // A recursive delete must not start from the root folder or from an empty path.
    EXPECT_FALSE(files.removeRecursive("/").ok());
    EXPECT_FALSE(files.removeRecursive("").ok());
    EXPECT_TRUE(files.exists(files.installDir() / "www" / "index.html"));
}

TEST(SimFiles, ACopyToAnotherFileSystemStoppedPartWayNamesTheCause) {
    // Between two file systems the kernel's copy does not apply and the bytes go through the process; a
    // write refused part-way (here a file-size limit, the same path as a full disk) must say why, not
    // "Input/output error".
    SimPlatform sim;
    auto& files = sim.files();
    const fs::path other = "/dev/shm";
    struct stat a {
    }, b{};
    // The two device numbers decide whether there are two file systems to copy between. If a
    // folder cannot be examined or both share a device, the test is skipped instead of passing
    // without having tested anything.
    if (::stat(other.c_str(), &a) != 0 || ::stat(files.tempDir().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
    const fs::path source = files.tempDir() / "big.bin";
    // 1 MiB of source against the 64 KiB limit set below, so the copy starts well and fails on the
    // way.
    ASSERT_TRUE(files.writeBytes(source, std::string(1 << 20, 'x')));
    // The process id keeps test processes running at the same time from sharing a target; the
    // removal clears a file left under the same id.
    const fs::path target = other / ("pelmo-copy-test-" + std::to_string(::getpid()));
    fs::remove(target);

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored
    // the write fails with EFBIG, whose text is "File too large".
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; an ordinary process may raise it again up to the hard limit,
    // but could not undo a lowered hard limit.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only examined once the limit and the signal handler are back, because a
    // failing ASSERT leaves the test at once and would pass both on to the tests that follow.
    auto copied = files.copy(source, target);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    fs::remove(target);

    ASSERT_FALSE(copied);
    const std::string err = copied.error();
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_NE(err.find(target.string()), std::string::npos) << err;
}

TEST(SimFiles, FileURLsEscapeEveryByteThatIsNotPlainAndReadBack) {
    SimPlatform sim;
    auto& files = sim.files();
    struct Case {
        const char* path;
        const char16_t* url;
    };
    // Escaping works on UTF-8 bytes, not characters: 页 is E9 A1 B5 and becomes three escapes. The
    // slash stays as the separator, and - . _ ~ stay as they are.
    const Case cases[] = {
        {"/tmp/app/www/index.html", u"file:///tmp/app/www/index.html"},
        {"/tmp/my docs/a b.html", u"file:///tmp/my%20docs/a%20b.html"},
        {"/tmp/游戏/页.html", u"file:///tmp/%E6%B8%B8%E6%88%8F/%E9%A1%B5.html"},
        {"/tmp/x/#?%&'\"<>.txt", u"file:///tmp/x/%23%3F%25%26%27%22%3C%3E.txt"},
        {"/tmp/a/../b/./c", u"file:///tmp/b/c"},
        {"/tmp/-._~", u"file:///tmp/-._~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(files.fileURL(c.path), c.url);
        EXPECT_EQ(files.pathFromURL(c.url), fs::path(c.path).lexically_normal());
    }
    EXPECT_EQ(files.fileURL("rel/a").substr(0, 8), u"file:///");  // relative paths are made absolute

    struct Back {
        const char16_t* url;
        std::optional<fs::path> path;
    };
    // Forms that fileURL does not produce but pathFromURL must read: an upper-case scheme, the
    // host localhost, a query and fragment to drop, lower-case hex digits and unescaped
    // characters. nullopt means refused: another host, another scheme, a broken escape, or %00,
    // which would put a zero byte into the path.
    const Back back[] = {
        {u"FILE://localhost/tmp/a%20b", fs::path("/tmp/a b")},
        {u"file:///tmp/a.html?x=1#top", fs::path("/tmp/a.html")},
        {u"file:///tmp/%e6%b8%b8", fs::path("/tmp/游")},
        {u"file:///tmp/游", fs::path("/tmp/游")},
        {u"file://server/share/a", std::nullopt},
        {u"http://host/a", std::nullopt},
        {u"applink:/index.html", std::nullopt},
        {u"file:///tmp/bad%2", std::nullopt},
        {u"file:///tmp/bad%zz", std::nullopt},
        {u"file:///tmp/a%00b", std::nullopt},
    };
    for (const auto& b : back) {
        SCOPED_TRACE(rt::toUtf8(b.url));
        EXPECT_EQ(files.pathFromURL(b.url), b.path);
    }
}
