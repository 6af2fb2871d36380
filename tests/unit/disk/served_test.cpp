// The served folders of the file service: the addresses the web view gets for local files, what an
// address may open (never outside its folder, never through a link out of it, never a pipe or a device),
// and the owner-only modes of everything written.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/result.h"
#include "tests/unit/disk/disk_fixture.h"

using namespace disktest;
using rt::Files;

namespace {

// The fixture builds two served folders under base/data, game as Pages and docs as Data, with
// things around them that no address may reach: a token file beside the two and outside.txt one
// level above. Links and the pipe are real entries of the file system below sim.root().
struct Served : ::testing::Test {
    rt::sim::SimPlatform sim;
    // Members are initialised in the order they are declared: this reference and base need sim,
    // and game and docs need base, so the order has to stay.
    rt::common::RealFiles& files = sim.files();
    fs::path base = sim.root() / "served";
    fs::path game = base / "data" / "www";
    fs::path docs = base / "data" / "documents";

    Served() {
        files.setPageScheme("pelmo");
        files.serve(u"game", game, Files::Served::Pages);
        files.serve(u"docs", docs, Files::Served::Data);
        // These writes come before the links because they also create the folders: create_symlink
        // and mkfifo need game to exist already.
        put(game / "index.html", "<html></html>");
        put(game / "sub" / "a b.js", "script");
        put(game / "data.txt", "data");
        put(docs / "note.html", "<script>1</script>");
        put(base / "data" / "corlithb.token", "secret");
        put(base / "outside.txt", "secret");
        fs::create_symlink(base / "outside.txt", game / "out.txt");
        // A relative target is resolved from the folder holding the link, so this one names
        // base/data/corlithb.token, and "up" below is base/data itself.
        fs::create_symlink("../corlithb.token", game / "token");
        fs::create_symlink("..", game / "up");
        fs::create_symlink("/etc", game / "etc");
        // This device has no end: were it ever opened, contents() would go on reading and the test
        // would hang instead of failing.
        fs::create_symlink("/dev/zero", game / "zero");
        fs::create_symlink("data.txt", game / "in.txt");
        fs::create_symlink(".", game / "self");
        ::mkfifo((game / "pipe").c_str(), 0600);
    }
    // ASSERT_TRUE can only return from a void function, which a constructor is not, hence this
    // helper. A failed write is reported and ends put alone; the constructor carries on.
    void put(const fs::path& p, std::string_view bytes) {
        ASSERT_TRUE(support::succeeded(files.writeBytes(p, bytes)));
    }
    // Reads to the end in pieces of up to 256 bytes, then closes the descriptor, so the caller
    // hands it over and must not use it again. Both 0 and -1 from read end the loop.
    std::string contents(int fd) {
        std::string out;
        char buf[256];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
        ::close(fd);
        return out;
    }
};

}  // namespace

TEST_F(Served, AddressesOfServedFoldersShareOneOriginAndTurnBackIntoPaths) {
    EXPECT_EQ(files.fileURL(game), u"pelmo://app/game");
    EXPECT_EQ(files.fileURL(game / "sub" / "a b.js"), u"pelmo://app/game/sub/a%20b.js");
    EXPECT_EQ(files.fileURL(docs / "note.html"), u"pelmo://app/docs/note.html");
    // Anything else keeps its file address, which no page may load.
    EXPECT_EQ(files.fileURL(base / "data" / "corlithb.token"),
              rt::common::fileURLFromPath(base / "data" / "corlithb.token"));
    EXPECT_EQ(files.pathFromURL(u"pelmo://app/game/sub/a%20b.js"), game / "sub" / "a b.js");
    // A ".." gives no path at all, instead of being resolved to a neighbour of the folder.
    EXPECT_EQ(files.pathFromURL(u"pelmo://app/game/../x"), std::nullopt);
    EXPECT_EQ(files.pathFromURL(rt::common::fileURLFromPath(base)), base);
    // Without a scheme (a device whose view loads files itself) every address stays a file address.
    rt::common::RealFiles plain({});
    // Folders are registered per service, so this second one needs its own serve call; what
    // differs from the fixture's is that it never gets a page scheme.
    plain.serve(u"game", game, Files::Served::Pages);
    EXPECT_EQ(plain.fileURL(game / "data.txt"), rt::common::fileURLFromPath(game / "data.txt"));
}

TEST_F(Served, ASiteGivesItsFilesTheirWebAddressesAndNothingAboveIt) {
    files.setSite(base / "data", "http://127.0.0.1:8000/play/");
    EXPECT_EQ(files.fileURL(game / "sub" / "a b.js"), u"http://127.0.0.1:8000/play/www/sub/a%20b.js");
    EXPECT_EQ(files.fileURL(base / "data"), u"http://127.0.0.1:8000/play/");
    // Appending an empty name leaves a trailing separator on the path, and the address keeps it as
    // its final slash.
    EXPECT_EQ(files.fileURL(game / ""), u"http://127.0.0.1:8000/play/www/");
    // Outside the site the served folders' addresses hold.
    EXPECT_EQ(files.fileURL(base / "outside.txt"), rt::common::fileURLFromPath(base / "outside.txt"));
    // On the way back the query and fragment are dropped and empty or "." segments vanish, while
    // ".." gives nothing, whether written plainly or as %2e%2e. The host and the path prefix must
    // match exactly.
    struct Case {
        const char16_t* url;
        std::optional<fs::path> path;
    } cases[] = {
        {u"http://127.0.0.1:8000/play/www/sub/a%20b.js?v=1#top", game / "sub" / "a b.js"},
        {u"http://127.0.0.1:8000/play/www//./index.html", game / "index.html"},
        {u"http://127.0.0.1:8000/play/", base / "data"},
        {u"http://127.0.0.1:8000/play/www/../../outside.txt", std::nullopt},
        {u"http://127.0.0.1:8000/play/%2e%2e/outside.txt", std::nullopt},
        {u"http://127.0.0.1:8000/play/www/%00", std::nullopt},
        {u"http://127.0.0.1:8000/PLAY/www/index.html", std::nullopt},  // another path, not the site
        {u"http://127.0.0.2:8000/play/www/index.html", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.url));
        EXPECT_EQ(files.pathFromURL(c.url), c.path);
    }
}

TEST_F(Served, AnAddressOpensOnlyARegularFileInsideItsFolder) {
    // Escapes are decoded once and before the check, so %2F separates folders like a plain slash,
    // while %252e%252e is merely an odd name that does not exist. A way through an outside folder
    // is refused even if it ends inside: up/www/data.txt leaves game by "up" and comes back.
    // Folders and unknown served names count as missing; another host or scheme is refused.
    struct Case {
        const char* url;
        const char* expect;  // the contents; "missing"; or "refused: <reason>"
    } cases[] = {
        {"pelmo://app/game/index.html", "<html></html>"},
        {"pelmo://app/game/sub/a%20b.js", "script"},
        {"pelmo://app/game/data.txt?x=1#y", "data"},
        {"PELMO://APP/game/data.txt", "data"},
        {"pelmo://app/game/in.txt", "data"},              // a link that stays inside
        {"pelmo://app/game/self/self/data.txt", "data"},  // a loop inside the folder
        {"pelmo://app/docs/note.html", "<script>1</script>"},
        {"pelmo://app/game/../data/corlithb.token", "refused: it leads outside its folder"},
        {"pelmo://app/game/%2e%2e/corlithb.token", "refused: it leads outside its folder"},
        {"pelmo://app/game/%2E%2E%2Fcorlithb.token", "refused: it leads outside its folder"},
        {"pelmo://app/game/sub/..%2F..%2F..%2Foutside.txt", "refused: it leads outside its folder"},
        {"pelmo://app/docs/..%2fwww%2findex.html", "refused: it leads outside its folder"},
        {"pelmo://app/game/%00index.html", "refused: a bad or NUL escape"},
        {"pelmo://app/game/index.html%00", "refused: a bad or NUL escape"},
        {"pelmo://app/game/%zz", "refused: a bad or NUL escape"},
        {"pelmo://app/game/out.txt", "refused: a link leads out of its folder"},
        {"pelmo://app/game/token", "refused: a link leads out of its folder"},
        {"pelmo://app/game/up/corlithb.token", "refused: a link leads out of its folder"},
        {"pelmo://app/game/up/www/data.txt", "refused: a link leads out of its folder"},
        {"pelmo://app/game/etc/hostname", "refused: a link leads out of its folder"},
        {"pelmo://app/game/self/up/outside.txt", "refused: a link leads out of its folder"},
        {"pelmo://app/game/zero", "refused: a link leads out of its folder"},
        {"pelmo://app/game/pipe", "refused: not a regular file"},
        {"pelmo://app/game/%2fetc%2fhostname", "refused: a link leads out of its folder"},  // game/etc
        {"pelmo://app/game/%252e%252e/data.txt", "missing"},  // a folder named "%2e%2e"
        {"pelmo://app/game/", "missing"},
        {"pelmo://app/game/sub", "missing"},
        {"pelmo://app/storage/corlithb.token", "missing"},
        {"pelmo://app//etc/hostname", "missing"},
        {"pelmo://other/game/data.txt", "refused: not an address of a served folder"},
        {"file:///etc/hostname", "refused: not an address of a served folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto f = files.openServed(rt::fromUtf8(c.url));
        // A descriptor of 0 or more means the file is open. Otherwise the missing flag is asked
        // first, and the reason in error is used only when it is not set.
        std::string got = f.fd >= 0 ? contents(f.fd) : f.missing ? "missing" : "refused: " + f.error;
        EXPECT_EQ(got, c.expect);
    }
    // The kind belongs to the folder, not to the extension: an .html file in docs is Data, and a
    // .txt file in game is Pages.
    EXPECT_EQ(files.openServed(u"pelmo://app/docs/note.html").as, Files::Served::Data);
    EXPECT_EQ(files.openServed(u"pelmo://app/game/data.txt").as, Files::Served::Pages);
}

TEST_F(Served, PagesOfPagesFoldersCarryWhatPutInPagesGaveAsTheyAreServed) {
    put(game / "p.html", "<script>var t = 'PH';</script>PH");
    put(game / "sub" / "p.HTM", "PH");
    put(game / "p.svg", "PH");
    put(game / "p.js", "PH");
    put(game / "p.css", "PH");
    put(docs / "p.html", "PH");
    // The files are on disk with PH in them before the replacement is set, so the changed text
    // below can only come from opening them.
    ASSERT_TRUE(files.putInPages("PH", "secret-of-the-run"));
    struct Case {
        const char* url;
        const char* expect;
    } cases[] = {
        {"pelmo://app/game/p.html", "<script>var t = 'secret-of-the-run';</script>secret-of-the-run"},
        {"pelmo://app/game/sub/p.HTM", "secret-of-the-run"},
        {"pelmo://app/game/p.svg", "secret-of-the-run"},
        // What pages of other origins may include, and the documents, which are data: as they are.
        {"pelmo://app/game/p.js", "PH"},
        {"pelmo://app/game/p.css", "PH"},
        {"pelmo://app/docs/p.html", "PH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto f = files.openServed(rt::fromUtf8(c.url));
        ASSERT_TRUE(f.found());
        // A page with the replacement made arrives as text in memory; a file served as it is has
        // no text and is read through its descriptor.
        EXPECT_EQ(f.text ? *f.text : contents(f.fd), c.expect);
    }
    // The same replacement for text that is not in a file, again at each place where PH stands.
    EXPECT_EQ(files.pageText("<head>PH PH"), "<head>secret-of-the-run secret-of-the-run");
    EXPECT_EQ(files.pageOrigin(), "pelmo://app");

    // Without the scheme the web view loads files as they are: the caller must put the text in itself.
    rt::common::RealFiles plain({base, base, base, base});
    // The false result is how the caller learns this, and pageText then gives the placeholder back
    // unchanged.
    EXPECT_FALSE(plain.putInPages("PH", "secret-of-the-run"));
    EXPECT_EQ(plain.pageText("PH"), "PH");
}

TEST(FileModes, EverythingWrittenIsPrivateToTheUser) {
    rt::sim::SimPlatform sim;
    auto& files = sim.files();
    const fs::path dir = sim.root() / "modes";
    // With this mask the usual creation modes would end up as 0755 for folders and 0644 for files,
    // so the 0700 and 0600 expected below must come from the service. The mask belongs to the
    // whole process, so the old one is put back afterwards.
    const mode_t old = ::umask(022);  // as a user's shell would leave it
    ASSERT_TRUE(support::succeeded(files.writeBytes(dir / "a" / "b.txt", "x")));
    ASSERT_TRUE(support::succeeded(files.writeText(dir / "c.txt", u"x")));
    ASSERT_TRUE(support::succeeded(files.writeUTF(dir / "d.init", u"1.0")));
    ASSERT_TRUE(support::succeeded(files.createDirectories(dir / "e" / "f")));
    // Copying a folder takes its contents along and creates the missing parent g, so the modes of
    // g, g/h and g/h/b.txt are all checked.
    ASSERT_TRUE(support::succeeded(files.copy(dir / "a", dir / "g" / "h")));
    ::umask(old);
    struct Case {
        const char* rel;
        mode_t mode;
    } cases[] = {{"", 0700},  {"a", 0700},   {"a/b.txt", 0600}, {"c.txt", 0600}, {"d.init", 0600},
                 {"e", 0700}, {"e/f", 0700}, {"g", 0700},       {"g/h", 0700},   {"g/h/b.txt", 0600}};
    for (const auto& c : cases) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / c.rel).c_str(), &st), 0) << c.rel;
        // The mask drops the file type bits that st_mode also holds, leaving the permissions to
        // compare.
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.rel;
    }
}

TEST_F(Disk, PreparationCopiesFilesAndFoldersOnlyAndSkipsLinksWithALogLine) {
    put("index.html", "<head>");
    put("sub/a.js", "a");
    // An empty file has to arrive in the working folder too.
    put("secret.txt", "");
    const fs::path www = install() / "www";
    // Followed, this link and the one in sub would lead back into the same folder again and again.
    fs::create_symlink(".", www / "self");
    fs::create_symlink(".", www / "sub" / "self");
    fs::create_symlink("..", www / "sub" / "up");
    fs::create_symlink("/etc", www / "etc");
    // Even a link to a plain file in the same folder is skipped, so same.html does not appear in
    // the prepared tree.
    fs::create_symlink("index.html", www / "same.html");
    fs::create_symlink("/dev/zero", www / "zero.js");
    ASSERT_EQ(::mkfifo((www / "pipe.html").c_str(), 0600), 0);

    start();

    EXPECT_EQ(notices, (std::vector<std::string>{"START_DISK_PARSING", "END_DISK_PARSING"}));
    EXPECT_EQ(tree(working()), (std::vector<std::string>{"index.html", "secret.txt", "sub/", "sub/a.js"}));
    std::size_t skipped = 0;
    for (const auto& line : sim.logLines())
        if (line.find("CorlithDisk: skipped the ") != std::string::npos) ++skipped;
    // Six links and the pipe, one line each. Had a link to a folder been followed, entries behind
    // it would have been met again and the count would be higher.
    EXPECT_EQ(skipped, 7u);
    EXPECT_TRUE(sim.logContains("skipped the special file"));
}
