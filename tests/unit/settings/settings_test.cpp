/*
 * Checks how JSON files on disk become deployment settings, an application descriptor and its
 * branding, and which error comes back when they cannot. The file tests write into a temporary
 * folder, give its path to a reader, and look at the value or the error of the result. Settings
 * are built in layers, the package's file first and an override on top, and take effect when
 * installed. The descriptor is read in one step and its picture looked for in a second, so both
 * are needed to learn of every fault. Errors are matched by fragments of their wording, usually
 * with the file's name.
 */
#include "pelmo/settings/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <random>

#include "pelmo/config/ClientConfig.h"
#include "pelmo/settings/Descriptor.h"
#include "tests/support/result.h"

using pelmo::Settings;

namespace {

// Owns a folder for the length of a test. The files go with it when the object leaves its scope,
// also when an ASSERT returns early.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // The random number keeps test processes that run side by side out of each other's
        // folders.
        path_ = std::filesystem::temp_directory_path() / ("pelmo-settings-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    // Symbolic links are removed as links, without following them, so the tests may point one at
    // /dev/zero.
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    // Gives back the full path for use as an override. A folder within the name must exist
    // already, because opening the stream does not create it.
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        // Binary mode keeps the bytes as given, which the byte order mark and the size test count
        // on. The stream is a temporary and closes at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(path_ / name, std::ios::binary) << text;
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

}  // namespace

// refererUrl stands in both files and the override wins; qqAppId stands only in the package and
// survives. The unknown key "future" is passed over although its value is a number, so the demand
// for texts applies to known keys.
TEST(Settings, OverrideFileReplacesThePackageKeyByKey) {
    TempDir dir;
    dir.write("settings.json", R"({"qqAppId":"1001","refererUrl":"http://pkg.test/","future":3})");
    const auto override =
        dir.write("deploy.json", R"({"refererUrl":"http://deploy.test/","qqShowUrl":"http://show.test/"})");

    auto loaded = Settings::load(dir.path(), override);
    ASSERT_TRUE(support::succeeded(loaded));
    const Settings& s = *loaded;
    EXPECT_EQ(s.qqAppId, u"1001");
    EXPECT_EQ(s.refererUrl, u"http://deploy.test/");
    EXPECT_EQ(s.qqShowUrl, u"http://show.test/");
    EXPECT_EQ(s.remoteConfigUrl, u"");
    EXPECT_EQ(s.wxAppId, u"");

    Settings::install(s);
    EXPECT_EQ(Settings::current().refererUrl, u"http://deploy.test/");
    // Installing also hands the address on to ClientConfig, which keeps a value of its own.
    EXPECT_EQ(pelmo::ClientConfig::qqShowUrl, u"http://show.test/");
}

// A package without settings.json is fine and yields empty values. An override was asked for by
// name, so its absence is an error.
TEST(Settings, MissingFiles) {
    TempDir dir;
    auto loaded = Settings::load(dir.path(), std::nullopt);
    ASSERT_TRUE(support::succeeded(loaded));  // the package file is optional
    EXPECT_EQ(loaded->qqAppId, u"");
    // The second path is the folder itself: it exists, but must fail with the same message as a
    // missing file.
    for (const auto& bad : {dir.path() / "absent.json", dir.path()}) {
        auto failed = Settings::load(dir.path(), bad);
        EXPECT_FALSE(failed.ok());
        EXPECT_NE(failed.error().find("cannot read settings file " + bad.string()), std::string::npos)
            << failed.error();
    }
}

TEST(Settings, ByteOrderMarkIsAccepted) {
    TempDir dir;
    // The last hex escape ends at the brace, which is no hex digit, so exactly three mark bytes
    // come before the JSON.
    dir.write("settings.json", "\xEF\xBB\xBF{\"wxAppId\":\"wx1\"}");
    auto loaded = Settings::load(dir.path(), std::nullopt);
    ASSERT_TRUE(support::succeeded(loaded));
    EXPECT_EQ(loaded->wxAppId, u"wx1");
}

// A merge is all or nothing. In the last row qqAppId is valid and only iosStoreUrl is wrong, yet
// "kept" must remain, so values may not be stored while later keys are still unchecked.
TEST(Settings, BadTextIsReportedAndChangesNothing) {
    struct Case {
        const char* json;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"qqAppId": "1", )", "JSON parse error"},
        {"", "JSON parse error"},
        {R"(["qqAppId"])", "must be a JSON object"},
        {R"("text")", "must be a JSON object"},
        {"null", "must be a JSON object"},
        {R"({"wxAppId": 5})", "\"wxAppId\" must be a text"},
        {R"({"qqAppId": "ok", "iosStoreUrl": null})", "\"iosStoreUrl\" must be a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Settings s;
        s.qqAppId = u"kept";
        auto merged = s.merge(c.json, "deploy.json");
        EXPECT_FALSE(merged.ok());
        const std::string& err = merged.error();
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        // A result of 0 means the message begins with the label given to merge, which tells the
        // reader which file is at fault.
        EXPECT_EQ(err.rfind("deploy.json: ", 0), 0u) << err;
        EXPECT_EQ(s.qqAppId, u"kept");
    }

    TempDir dir;
    dir.write("settings.json", "{oops}");
    auto failed = Settings::load(dir.path(), std::nullopt);
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("settings.json"), std::string::npos) << failed.error();
}

// Reading a pipe with no writer could wait for ever and /dev/zero has no end, so the kind of file
// matters before its content does. A link is judged by its target: link.json is read, zero.json is
// refused.
TEST(Settings, ConfigurationFilesAreRegularFilesOfBoundedSize) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.json");
    std::filesystem::create_directory(dir.path() / "folder.json");
    // One byte over the limit, the smallest file that must be refused.
    dir.write("big.json", std::string(Settings::kMaxConfigBytes + 1, ' '));
    dir.write("ok.json", R"({"qqAppId":"1"})");
    std::filesystem::create_symlink(dir.path() / "ok.json", dir.path() / "link.json");
    struct Case {
        const char* name;
        const char* reason;  // empty: read
    } cases[] = {
        {"fifo.json", "not a regular file"},
        {"zero.json", "not a regular file"},
        {"folder.json", "not a regular file"},
        {"big.json", "larger than 1048576 bytes"},
        {"missing.json", "No such file"},
        {"ok.json", ""},
        {"link.json", ""},
    };
    for (const auto& c : cases) {
        auto bytes = Settings::readConfigFile(dir.path() / c.name);
        const std::string& err = bytes.error();
        // An empty reason marks a file that must be read. For the others the message has to carry
        // both the reason and the file's name.
        if (*c.reason) {
            EXPECT_FALSE(bytes) << c.name;
            EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
            EXPECT_NE(err.find(c.name), std::string::npos) << err;
        } else {
            ASSERT_TRUE(support::succeeded(bytes)) << c.name;
            EXPECT_EQ(*bytes, R"({"qqAppId":"1"})");
        }
    }
    // The loader passes the reason on, for the package's file and for an override.
    std::filesystem::rename(fifo, dir.path() / "settings.json");
    // The package's file may be missing, but a pipe in its place is an error and must not pass for
    // a missing file.
    EXPECT_NE(Settings::load(dir.path(), std::nullopt).error().find("not a regular file"), std::string::npos);
    std::filesystem::remove(dir.path() / "settings.json");
    EXPECT_NE(Settings::load(dir.path(), dir.path() / "zero.json").error().find("not a regular file"),
              std::string::npos);
}

// The id, name and version must each be present, be texts and not be empty. Further keys such as
// "extra" do no harm.
TEST(Descriptor, ReadsThePackagesThreeTextsOrSaysWhatIsWrong) {
    struct Case {
        const char* what;
        const char* json;    // nullptr: no application.json at all
        const char* reason;  // empty: read
    } cases[] = {
        {"complete", R"({"id":"net.game","name":"游戏","version":"1.0.5","extra":1})", ""},
        {"missing", nullptr, "No such file"},
        {"not JSON", R"({"id": )", "is not valid JSON"},
        {"not an object", R"(["net.game"])", "is not a JSON object"},
        {"no id", R"({"name":"n","version":"1"})", "\"id\" must be a non-empty text"},
        {"empty name", R"({"id":"i","name":"","version":"1"})", "\"name\" must be a non-empty text"},
        {"version a number", R"({"id":"i","name":"n","version":1})", "\"version\" must be a non-empty text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A null text leaves the folder empty, which is how the "missing" row differs from a file
        // with bad content.
        if (c.json) dir.write("application.json", c.json);
        auto d = pelmo::Descriptor::read(dir.path());
        if (!*c.reason) {
            ASSERT_TRUE(support::succeeded(d));
            EXPECT_EQ(d->id, "net.game");
            EXPECT_EQ(d->name, "游戏");
            EXPECT_EQ(d->version, "1.0.5");
            continue;
        }
        EXPECT_FALSE(d.ok());
        EXPECT_NE(d.error().find(c.reason), std::string::npos) << d.error();
        EXPECT_NE(d.error().find("application.json"), std::string::npos) << d.error();
        EXPECT_EQ(d.error().find('\n'), std::string::npos) << "one line";
    }
}

// Covers both places where branding can fail: texts of the wrong kind while the descriptor is
// read, and a picture that cannot be used.
TEST(Branding, ThePackagesOwnPictureAndTextsOrWhatIsWrongWithThem) {
    struct Case {
        const char* what;
        const char* extra;   // keys after id, name and version
        const char* reason;  // empty: read
        // Has an empty default so that rows expecting an error can leave it out. A row with an
        // empty reason must supply one, since calling an empty std::function throws.
        std::function<void(const pelmo::Branding&)> check = {};
    } cases[] = {
        {"none: the shell's own", "", "",
         [](const pelmo::Branding& b) {
             EXPECT_TRUE(b.loading.empty());
             EXPECT_EQ(b.loadingText, u"正在初始化游戏，请稍候...");
             EXPECT_EQ(b.exitQuestion, u"确定退出吗？");
             EXPECT_TRUE(b.exitTitle.empty() && b.notificationTitle.empty());
             EXPECT_FALSE(b.ownExitButtons());
             EXPECT_TRUE(b.notes.empty());
         }},
        {"a picture and every text",
         R"(,"loading":"art/./splash.png","texts":{"loading":"L","exitTitle":"T","exitQuestion":"Q",)"
         R"("exitYes":"Y","exitNo":"N","offline":"O","upgradeCheckFailed":"F",)"
         R"("upgradeForced":"U","upgradeSuggested":"S","notificationTitle":"P"})",
         "",
         [](const pelmo::Branding& b) {
             // Paths compare element by element, so this holds only if the "." in
             // "art/./splash.png" has been dropped.
             EXPECT_EQ(b.loading, std::filesystem::path("art/splash.png"));
             // Paired by index with the wanted texts below. Each text has a letter of its own, so
             // two swapped fields would show.
             const rt::String got[] = {
                 b.loadingText,      b.exitTitle,        b.exitQuestion,       b.exitYes,
                 b.exitNo,           b.offline,          b.upgradeCheckFailed, b.upgradeForced,
                 b.upgradeSuggested, b.notificationTitle};
             const rt::String want[] = {u"L", u"T", u"Q", u"Y", u"N", u"O", u"F", u"U", u"S", u"P"};
             for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << i;
             EXPECT_TRUE(b.ownExitButtons());
         }},
        {"one button of its own", R"(,"texts":{"exitNo":"Stay"})", "",
         [](const pelmo::Branding& b) {
             // One text is enough to count as having own buttons; the other button keeps the
             // shell's wording.
             EXPECT_TRUE(b.ownExitButtons());
             EXPECT_EQ(b.exitYes, u"确定");
         }},
        {"a text the shell does not show is named and left out", R"(,"texts":{"exitQustion":"Q"})", "",
         [](const pelmo::Branding& b) {
             // A misspelt key does not fail the reading. It is named in the notes and the shell's
             // own question stays.
             ASSERT_EQ(b.notes.size(), 1u);
             EXPECT_NE(b.notes[0].find("\"exitQustion\""), std::string::npos) << b.notes[0];
             EXPECT_EQ(b.exitQuestion, u"确定退出吗？");
         }},
        {"texts not a record", R"(,"texts":["Q"])", "\"texts\" must be a record of texts"},
        {"a text that is a number", R"(,"texts":{"offline":1})", "\"offline\" must be a non-empty text"},
        {"an empty text", R"(,"texts":{"exitYes":""})", "\"exitYes\" must be a non-empty text"},
        {"a picture that is not there", R"(,"loading":"missing.png")", "\"loading\" names no file"},
        {"a picture outside the package", R"(,"loading":"../splash.png")",
         "must be a path inside the package"},
        {"an absolute picture", R"(,"loading":"/etc/hostname")", "must be a path inside the package"},
        {"a picture that is a link", R"(,"loading":"link.png")", "is a link"},
        {"a picture that is a folder", R"(,"loading":"art")", "names no file"},
        {"a picture that is no text", R"(,"loading":true)", "must name a picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Comes before the write into it, and also serves as the folder that the "loading":"art"
        // row names in place of a file.
        std::filesystem::create_directories(dir.path() / "art");
        dir.write("art/splash.png", "png");
        dir.write("splash.png", "png");
        // The target is relative to the link's own folder and does exist, so the row is refused
        // for being a link and not for a missing file.
        std::filesystem::create_symlink("splash.png", dir.path() / "link.png");
        // The extra keys begin with their own comma and follow the version directly; the closing
        // brace is added after them.
        dir.write("application.json", std::string(R"({"id":"i","name":"n","version":"1")") + c.extra + "}");
        // The descriptor's reading, then the look for the picture that a start and a site build make.
        auto d = pelmo::Descriptor::read(dir.path());
        std::string error = d.ok() ? "" : d.error();
        // The picture is looked for only when the descriptor could be read, so error holds the
        // first failure of the two steps, or stays empty.
        if (d.ok())
            if (auto found = d->branding.checkLoading(dir.path(), "application.json"); !found)
                error = found.error();
        if (!*c.reason) {
            // Stops the test on an error, before the descriptor is used below.
            ASSERT_EQ(error, "");
            c.check(d->branding);
            continue;
        }
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Holds for both steps: the look for the picture is given the file's name to put in its
        // message.
        EXPECT_NE(error.find("application.json"), std::string::npos) << error;
    }
}
