// The device services on the real desktop platform: the music pauses with the application and resumes
// where it stopped; the installation key in the session's Secret Service.
#include <gst/gst.h>

#include <cstdlib>

#include "pelmo/main/SoundManage.h"
#include "pelmo/phoneUtil/PhoneMain.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "platform/desktop/secrets.h"
#include "tests/desktop_live/live_fixture.h"
#include "tests/desktop_live/tone.h"

namespace {

class DeviceServices : public live::LiveDesktop {
protected:
    void SetUp() override {
        resetHolders();
        LiveDesktop::SetUp();
    }
    void TearDown() override {
        resetHolders();
        LiveDesktop::TearDown();
    }
    static void resetHolders() {
        pelmo::PhoneMain::reset();
        pelmo::QQSdkManage::reset();
        pelmo::SoundManage::reset();
    }
};

}  // namespace

TEST_F(DeviceServices, TheMusicPausesInTheBackgroundAndResumesWhereItStopped) {
    ASSERT_TRUE(tone::write(dir.path() / "app" / "www" / "music.wav", 430));  // ten seconds
    pelmo::PhoneMain::getInstance();
    auto& sm = pelmo::SoundManage::e;
    sm.playLocalBackSound(rt::Value::record({{u"url", u"www/music.wav"}, {u"loop", 99999}}));
    auto item = sm.bgSoundItem;
    ASSERT_TRUE(item && item->musicChannel);
    spinUntil([&] { return item->musicChannel->position() > 600; });

    EXPECT_EQ(request(R"({"cmd":"lifecycle","state":"deactivate"})"), R"({"ok":true,"result":true})");
    auto paused = item->musicChannel;
    double at = paused->position();
    EXPECT_GT(at, 500);
    spinUntil([] { return false; }, 400);
    EXPECT_DOUBLE_EQ(paused->position(), at);  // stopped, its position kept

    request(R"({"cmd":"lifecycle","state":"activate"})");
    auto resumed = item->musicChannel;
    ASSERT_NE(resumed, paused);
    spinUntil([] { return false; }, 150);
    double now = resumed->position();
    EXPECT_GT(now, at);         // from where it stopped,
    EXPECT_LT(now, at + 1000);  // not from where it would be had it played on
}

TEST_F(DeviceServices, WithoutAKeyringNothingIsSealedAndTheReasonIsLogged) {
    if (std::getenv("PELMO_TEST_KEYRING")) GTEST_SKIP() << "a keyring answers in this session";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string saved = bus ? bus : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
    rt::desktop::DesktopSecretStore store("pelmo.test", (dir.path() / "data").string());
    EXPECT_EQ(store.seal("secret"), std::nullopt);
    EXPECT_EQ(store.unseal("anything"), std::nullopt);
    if (bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_TRUE(logContains("secrets: no secret store answers"));
}

// Runs in a private D-Bus session with gnome-keyring (its own CTest entry sets PELMO_TEST_KEYRING).
TEST_F(DeviceServices, TheInstallationKeyLivesInTheKeyringAndOpensOnlyItsOwnSeals) {
    if (!std::getenv("PELMO_TEST_KEYRING")) GTEST_SKIP() << "needs a private session with a keyring";
    std::string installation = (dir.path() / "data").string();
    std::string box;
    {
        rt::desktop::DesktopSecretStore store("pelmo.test", installation);
        auto sealed = store.seal("CANARY-token");
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->find("CANARY"), std::string::npos);
        box = *sealed;
        EXPECT_EQ(store.unseal(box), "CANARY-token");
        auto changed = box;
        changed[changed.size() / 2] ^= 1;
        EXPECT_EQ(store.unseal(changed), std::nullopt);
    }
    // A later run of the same installation finds its key; another installation has its own.
    rt::desktop::DesktopSecretStore later("pelmo.test", installation);
    EXPECT_EQ(later.unseal(box), "CANARY-token");
    rt::desktop::DesktopSecretStore other("pelmo.test", installation + "-other");
    EXPECT_EQ(other.unseal(box), std::nullopt);
}
