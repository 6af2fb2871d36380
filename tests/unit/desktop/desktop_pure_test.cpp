// The desktop platform's decisions that need no display: profiles, screen sizes, interface kinds, key
// codes, sound addresses, form encoding and the folders of a run.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/keys.h"
#include "platform/desktop/network.h"
#include "platform/desktop/profiles.h"
#include "platform/desktop/sound.h"

using namespace rt;
using namespace rt::desktop;

// Each row pairs a profile name with the answers that substring tests on its fields must give, so
// rewording a profile's os, runtimeVersion, manufacturer or userAgent can change which platform it
// passes for.
TEST(DesktopProfiles, ReportWhatTheSystemTellsDevicesApartBy) {
    struct Case {
        const char* name;
        // The underscore in linux_ is needed because GCC's GNU dialects predefine plain linux as a
        // macro for 1, which would break the declaration.
        bool linux_, windows, ios, android, iosMaker, networkInfo;
        const char* uaMark;
    };
    // isAndroid: OS has "Linux"; isWindows: "Windows"; isIOS: "iPhone OS" or "iPad"; the disk's Android flag:
    // runtime version has "AND"; the iOS adapters: manufacturer has "iOS".
    const Case cases[] = {
        {"desktop", false, false, false, false, false, true, ""},  // a desktop, never an Android device
        {"android", true, false, false, true, false, true, "Android"},
        {"iphone", false, false, true, false, true, false, "iPhone"},
        {"ipad", false, false, true, false, true, false, "iPad"},
        {"windows", false, true, false, false, false, true, "Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = findProfile(c.name);
        // An assertion rather than an expectation, since p is dereferenced from here on and an
        // unknown name yields an empty result.
        ASSERT_TRUE(p);
        auto has = [](const std::string& s, const char* part) { return s.find(part) != std::string::npos; };
        EXPECT_EQ(has(p->os, "Linux"), c.linux_);
        EXPECT_EQ(has(p->os, "Windows"), c.windows);
        EXPECT_EQ(has(p->os, "iPhone OS") || has(p->os, "iPad"), c.ios);
        EXPECT_EQ(has(p->runtimeVersion, "AND"), c.android);
        EXPECT_EQ(has(p->manufacturer, "iOS"), c.iosMaker);
        EXPECT_EQ(p->networkInfo, c.networkInfo);
        // An empty mark is skipped because find("") succeeds on every string, so the check would
        // prove nothing for "desktop".
        if (*c.uaMark) {
            EXPECT_TRUE(has(p->userAgent, c.uaMark)) << p->userAgent;
        }
        EXPECT_GT(p->screen.width, 0);
        EXPECT_GT(p->screen.height, 0);
    }
    // Both sides of the bridge pick the sending prefix: the page from its user agent, the host from the OS.
    for (const auto& name : profileNames()) {
        auto p = findProfile(name);
        bool pageSaysApple = p->userAgent.find("iPhone") != std::string::npos ||
                             p->userAgent.find("iPod") != std::string::npos ||
                             p->userAgent.find("iPad") != std::string::npos;
        // Stricter than the iOS check in the table: an "iPad" in the user agent makes the page
        // count as Apple's, yet here the os must contain "iPhone"; "iPad" alone in the os would
        // not do.
        EXPECT_EQ(pageSaysApple, p->os.find("iPhone") != std::string::npos) << name;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test; "LNX " further
    // along in the version would fail.
    EXPECT_EQ(findProfile("desktop")->runtimeVersion.rfind("LNX ", 0), 0u);
    EXPECT_FALSE(findProfile("symbian"));
    EXPECT_FALSE(findProfile(""));
}

// The whole text must be two plain decimal numbers joined by one x of either case. The width's
// limits are pinned from both sides: 1 and 16384 pass, 0 and 16385 do not. Signs, spaces,
// exponents and trailing characters give nullopt instead of a partly read size.
TEST(DesktopProfiles, ScreenSizeText) {
    struct Case {
        const char* text;
        std::optional<ScreenSize> want;
    };
    const Case cases[] = {
        {"640x960", ScreenSize{640, 960}},
        {"1080X1920", ScreenSize{1080, 1920}},
        {"1x1", ScreenSize{1, 1}},
        {"16384x16384", ScreenSize{16384, 16384}},
        {"16385x10", std::nullopt},
        {"0x10", std::nullopt},
        {"-5x10", std::nullopt},
        {"x10", std::nullopt},
        {"10x", std::nullopt},
        {"10x10x", std::nullopt},
        {" 10x10", std::nullopt},
        {"10*10", std::nullopt},
        {"", std::nullopt},
        {"1e3x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseScreenSize(c.text), c.want) << c.text;
}

// The scale is the smaller of the two ratios of 90% of the monitor to the screen, and never above
// 1. For 640x960 on 1920x1200 the height would allow 0.9 * 1200 / 960 = 1.125, which is capped to
// 1.0; on 1280x1024 the height limits it to 0.96. In the third case the width decides, at about
// 0.70. A 0x0 monitor must not lead to a scale of 0.
TEST(DesktopProfiles, WindowScaleFitsTheMonitor) {
    EXPECT_DOUBLE_EQ(windowScale({640, 960}, {1920, 1200}), 1.0);
    EXPECT_DOUBLE_EQ(windowScale({640, 960}, {1280, 1024}), 0.9 * 1024 / 960);
    EXPECT_DOUBLE_EQ(windowScale({1280, 720}, {1000, 2000}), 0.9 * 1000 / 1280);
    EXPECT_DOUBLE_EQ(windowScale({1080, 1920}, {0, 0}), 1.0);  // monitor unknown
}

TEST(DesktopNetwork, InterfacesByKind) {
    // Builds a link that is usable unless told otherwise; the kind flags are set afterwards on the
    // few that need them.
    auto os = [](const char* name, bool up = true, bool running = true, bool withAddress = true) {
        OsInterface i;
        i.name = name;
        i.up = up;
        i.running = running;
        if (withAddress) i.addresses.push_back({u"10.0.0.2", u"IPv4"});
        return i;
    };
    OsInterface lo = os("lo");
    lo.loopback = true;
    OsInterface wlan = os("wlp3s0");
    wlan.wireless = true;
    OsInterface ppp = os("ppp0");
    ppp.pointToPoint = true;
    std::vector<OsInterface> list = {lo,
                                     os("eth0"),
                                     wlan,
                                     os("wwan0"),
                                     ppp,
                                     os("rmnet_data0"),
                                     os("enp1s0", true, false),
                                     os("eno1", false, false),
                                     os("usb0", true, true, false)};
    auto out = classifyInterfaces(list, false);
    // The loop below indexes want by out's size, so a wrong count has to stop the test here. Nine
    // links go in and eight come out.
    ASSERT_EQ(out.size(), list.size() - 1);  // no loopback
    struct Want {
        const char16_t* name;
        const char16_t* displayName;
        bool active;
    };
    // Rows follow the input order. Wired links count as "wifi" too, and wwan0 and rmnet_data0
    // carry no flag, so their names alone must make them mobile. A link is active only when it is
    // up, running and has an address: enp1s0, eno1 and usb0 each lack at least one of these.
    const Want want[] = {{u"wifi", u"eth0", true},          {u"wifi", u"wlp3s0", true},
                         {u"mobile", u"wwan0", true},       {u"mobile", u"ppp0", true},
                         {u"mobile", u"rmnet_data0", true}, {u"wifi", u"enp1s0", false},
                         {u"wifi", u"eno1", false},         {u"wifi", u"usb0", false}};
    for (std::size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].name, want[k].name) << k;
        EXPECT_EQ(out[k].displayName, want[k].displayName) << k;
        EXPECT_EQ(out[k].active, want[k].active) << k;
    }
    // A metered connection makes every link a mobile one.
    for (const auto& i : classifyInterfaces({os("eth0"), wlan}, true)) EXPECT_EQ(i.name, u"mobile");
    EXPECT_TRUE(sameInterfaces(out, classifyInterfaces(list, false)));
    // Only the metered argument differs, but it turns eth0 from "wifi" into "mobile", which has to
    // count as a change.
    EXPECT_FALSE(sameInterfaces(out, classifyInterfaces(list, true)));
}

TEST(DesktopKeys, DeviceKeysAndCodes) {
    EXPECT_EQ(deviceKeyOf(GDK_KEY_Escape), DeviceKey::Back);
    EXPECT_EQ(deviceKeyOf(GDK_KEY_Back), DeviceKey::Back);
    EXPECT_EQ(deviceKeyOf(GDK_KEY_F10), DeviceKey::Menu);
    EXPECT_EQ(deviceKeyOf(GDK_KEY_Menu), DeviceKey::Menu);
    EXPECT_FALSE(deviceKeyOf(GDK_KEY_F9));
    EXPECT_FALSE(deviceKeyOf(GDK_KEY_a));
    // Letters give the code of their capital, so GDK_KEY_a (97) becomes 65. The keypad's 5 has its
    // own code, 101, apart from the main row's digits, and a key with no code gives 0.
    const std::pair<guint, unsigned> codes[] = {
        {GDK_KEY_a, 65},        {GDK_KEY_Z, 90},        {GDK_KEY_0, 48},    {GDK_KEY_Return, 13},
        {GDK_KEY_BackSpace, 8}, {GDK_KEY_space, 32},    {GDK_KEY_Left, 37}, {GDK_KEY_F1, 112},
        {GDK_KEY_KP_5, 101},    {GDK_KEY_dead_acute, 0}};
    for (auto [keyval, code] : codes) EXPECT_EQ(keyCodeOf(keyval), code) << keyval;
}

// Plain paths are taken literally and escaped, so "b c" becomes "b%20c", while an app: address is
// already escaped and its %20 must not turn into %2520. Dot segments are resolved before the check
// against the install folder: "www/../www" stays inside and passes, whereas "%2E%2E" counts as
// ".." and is refused. A refusal is an empty string.
TEST(DesktopSound, AddressesOfSounds) {
    std::filesystem::path inst = "/opt/game";
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"www/a.mp3", "file:///opt/game/www/a.mp3"},
        {u"www/../www/b c.mp3", "file:///opt/game/www/b%20c.mp3"},
        {u"app:/www/a%20b.mp3", "file:///opt/game/www/a%20b.mp3"},
        {u"/tmp/x.wav", "file:///tmp/x.wav"},
        {u"file:///tmp/x.wav", "file:///tmp/x.wav"},
        {u"https://example.com/m.mp3", "https://example.com/m.mp3"},
        {u"ftp://example.com/m.mp3", ""},
        {u"www/../../etc/passwd", ""},
        {u"app:/../secret.mp3", ""},
        {u"app:/%2E%2E/secret.mp3", ""},
        {u"", ""},
    };
    for (auto [url, want] : cases) EXPECT_EQ(soundUri(url, inst), want) << toUtf8(url);
}

// Pairs stay in the order given, b before a. A space becomes %20, not +, and the & and = inside
// values are escaped so they can't be read as separators. Other text is escaped byte by byte in
// UTF-8, which makes three escapes of 中.
TEST(DesktopHttp, FormEncodingKeepsOrderAndEscapes) {
    EXPECT_EQ(SoupHttp::encodeForm({{u"b", u"2"}, {u"a", u"x y&z"}, {u"中", u"="}}),
              "b=2&a=x%20y%26z&%E4%B8%AD=%3D");
    EXPECT_EQ(SoupHttp::encodeForm({}), "");
}

TEST(DesktopFolders, RootsOfARun) {
    DesktopOptions o;
    o.appDir = "/opt/game";
    o.dataDir = "/var/tmp/run1";
    auto r = desktopRoots(o);
    EXPECT_EQ(r.install, "/opt/game");
    EXPECT_EQ(r.storage, "/var/tmp/run1/storage");
    EXPECT_EQ(r.documents, "/var/tmp/run1/documents");
    EXPECT_EQ(r.temp, "/var/tmp/run1/tmp");
    // Without a data folder the descriptor's id names the folders; it cannot climb out of them.
    o.dataDir.clear();
    // dataDir had to be cleared first, as it takes precedence over the id. Each slash in the id
    // becomes an underscore, so "../../etc" turns into the single folder name ".._.._etc".
    o.descriptorId = "../../etc";
    r = desktopRoots(o);
    EXPECT_EQ(r.storage.filename(), ".._.._etc");
    // The parent check shows that the dots had no effect as path steps: the folder sits directly
    // in GLib's user data folder, which is asked for at run time because it depends on the
    // environment.
    EXPECT_EQ(r.storage.parent_path(), std::filesystem::path(g_get_user_data_dir()));
}
