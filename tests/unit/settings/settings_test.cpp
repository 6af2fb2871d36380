#include "pelmo/settings/Settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "pelmo/config/ClientConfig.h"

using pelmo::Settings;

namespace {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("pelmo-settings-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

}  // namespace

TEST(Settings, OverrideFileReplacesThePackageKeyByKey) {
    TempDir dir;
    dir.write("settings.json", R"({"qqAppId":"1001","refererUrl":"http://pkg.test/","future":3})");
    const auto override =
        dir.write("deploy.json", R"({"refererUrl":"http://deploy.test/","qqShowUrl":"http://show.test/"})");

    Settings s;
    ASSERT_EQ(Settings::load(dir.path(), override, s), "");
    EXPECT_EQ(s.qqAppId, u"1001");
    EXPECT_EQ(s.refererUrl, u"http://deploy.test/");
    EXPECT_EQ(s.qqShowUrl, u"http://show.test/");
    EXPECT_EQ(s.remoteConfigUrl, u"");
    EXPECT_EQ(s.wxAppId, u"");

    Settings::install(s);
    EXPECT_EQ(Settings::current().refererUrl, u"http://deploy.test/");
    EXPECT_EQ(pelmo::ClientConfig::qqShowUrl, u"http://show.test/");
}

TEST(Settings, MissingFiles) {
    TempDir dir;
    Settings s;
    EXPECT_EQ(Settings::load(dir.path(), std::nullopt, s), "");  // the package file is optional
    EXPECT_EQ(s.qqAppId, u"");
    for (const auto& bad : {dir.path() / "absent.json", dir.path()}) {
        const std::string err = Settings::load(dir.path(), bad, s);
        EXPECT_NE(err.find("cannot read settings file " + bad.string()), std::string::npos) << err;
    }
}

TEST(Settings, ByteOrderMarkIsAccepted) {
    TempDir dir;
    dir.write("settings.json", "\xEF\xBB\xBF{\"wxAppId\":\"wx1\"}");
    Settings s;
    ASSERT_EQ(Settings::load(dir.path(), std::nullopt, s), "");
    EXPECT_EQ(s.wxAppId, u"wx1");
}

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
        const std::string err = s.merge(c.json, "deploy.json");
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(err.rfind("deploy.json: ", 0), 0u) << err;
        EXPECT_EQ(s.qqAppId, u"kept");
    }

    TempDir dir;
    dir.write("settings.json", "{oops}");
    Settings s;
    s.qqAppId = u"kept";
    const std::string err = Settings::load(dir.path(), std::nullopt, s);
    EXPECT_NE(err.find("settings.json"), std::string::npos) << err;
    EXPECT_EQ(s.qqAppId, u"kept");
}
