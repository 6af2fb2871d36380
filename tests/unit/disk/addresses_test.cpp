// Local addresses, pages written by the service, the temporary folder's life and the device flags.
#include "runtime/events/keyboard_event.h"
#include "tests/unit/disk/disk_fixture.h"

using namespace disktest;
using pelmo::CorlithDisk;

namespace {

// Compared whole with the thrown message, so a change of wording in the service has to be made
// here too.
const std::string kProtocolError =
    "CorlithDisk.getFilePath( url ) :: You mus provide a valid protocol applink:/ or doclink:/";
// The refused address follows this prefix in the message; the first test also uses the prefix to
// tell which cases must leave a line in the log.
const std::string kOutside = "CorlithDisk.getFilePath( url ) :: The address leads outside its folder: ";

// The result, or "error: <message>".
template <class F>
std::string outcome(F&& f) {
    // Turning a thrown rt::Error into text lets one table hold successes and refusals side by
    // side. Another kind of exception is not caught here and fails the test.
    try {
        return f();
    } catch (const rt::Error& e) {
        return "error: " + e.message();
    }
}

}  // namespace

TEST_F(Disk, GetFilePathResolvesWithinItsFolderOnly) {
    // The fixture describes an Android phone, so working() is the wwwSource folder below the
    // storage folder.
    start();
    struct Case {
        std::u16string url;
        std::string want;  // "{work}" or "{docs}" prefix, or "error: …"
    };
    // Dot segments are resolved before the folder check: "a/./b/../c.html" loses "b" and becomes
    // "a/c.html". Climbing above the folder is refused even when the path comes back:
    // "a/../../wwwSource/x" steps out to the storage folder and names wwwSource again, yet it is
    // an error. The last case gives its length, 9 characters of "applink:/" plus 3, because the
    // text would otherwise end at its null character; the message shows that character as "?".
    const Case cases[] = {
        {u"applink:/index.html", "{work}/index.html"},
        {u"doclink:/a/b.txt", "{docs}/a/b.txt"},
        {u"x:applink:/a/b.html", "{work}/a/b.html"},  // the part after the first occurrence
        {u"applink:/a/./b/../c.html", "{work}/a/c.html"},
        {u"applink:/%2e%2e/x", "{work}/%2e%2e/x"},  // no escape is decoded: a folder of that name
        {u"applink:/", "{work}"},
        {u"file:///x.html", "error: " + kProtocolError},
        {u"applink:index.html", "error: " + kProtocolError},
        {u"", "error: " + kProtocolError},
        {u"applink:/../x", "error: " + kOutside + "applink:/../x"},
        {u"applink:/a/../../wwwSource/x", "error: " + kOutside + "applink:/a/../../wwwSource/x"},
        {u"doclink:/../../etc/passwd", "error: " + kOutside + "doclink:/../../etc/passwd"},
        // Empty leading segments drop out: the page asked for a file of its own folder.
        {u"applink://other.html", "{work}/other.html"},
        {u"applink:///a//b.html", "{work}/a/b.html"},
        {u"applink://etc/passwd", "{work}/etc/passwd"},
        {u"doclink://notes.txt", "{docs}/notes.txt"},
        {u"applink://../x", "error: " + kOutside + "applink://../x"},
        {std::u16string(u"applink:/a\0b", 12), "error: " + kOutside + "applink:/a?b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.url));
        // A refusal logged by an earlier case would otherwise satisfy the log check of this one.
        sim.clearLog();
        std::string want = expand(c.want, {{"{work}", working().string()}, {"{docs}", documents().string()}});
        EXPECT_EQ(outcome([&] { return CorlithDisk::getFilePath(c.url); }), want);
        // Must hold both ways: an address that leads outside is logged as refused, while a good
        // address or a wrong protocol leaves no such line.
        EXPECT_EQ(sim.logContains("CorlithDisk: refused"), want.starts_with("error: " + kOutside));
    }
}

TEST_F(Disk, CreateFileWritesIntoTheWorkingFolderOnly) {
    start();
    struct Case {
        std::u16string name;
        std::string want;
    };
    // Unlike getFilePath, which accepts text before the protocol, a name has to start with it. A
    // name with nothing after the protocol is refused too, since it would stand for the folder
    // itself.
    const Case cases[] = {
        {u"appfile:/extra/page.html", "{work}/extra/page.html"},
        {u"appfile:/extra/../top.html", "{work}/top.html"},
        {u"appfile:/../x.html",
         "error: CorlithDisk.createFile( fileName ) :: The address leads outside its "
         "folder: appfile:/../x.html"},
        {u"appfile://tmp/x.html", "{work}/tmp/x.html"},  // never the root's /tmp
        {u"appfile://../x.html",
         "error: CorlithDisk.createFile( fileName ) :: The address leads outside its "
         "folder: appfile://../x.html"},
        {u"extra/page.html",
         "error: CorlithDisk.createFile( fileName ) :: The name must begin with appfile:/: extra/page.html"},
        {u"appfile:/", "error: CorlithDisk.createFile( fileName ) :: The name names no file: appfile:/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.name));
        std::string want = expand(c.want, {{"{work}", working().string()}});
        // The path is made a string inside the lambda so that results and error texts compare as
        // one type. The content has no head and the last argument is false, so no script is
        // expected in the file.
        EXPECT_EQ(outcome([&] { return CorlithDisk::createFile(c.name, u"docfile:/a", false).string(); }),
                  want);
        if (!want.starts_with("error")) {
            // read() gives "<missing>" for an absent file, so this proves both that the file was
            // written where the path says and that "docfile:/" became the address of the documents
            // folder.
            EXPECT_EQ(read(want), url8(documents()) + "/a");
        }
    }
}

TEST_F(Disk, TemporaryPagesAreNumberedInTheTemporaryFolder) {
    start();
    const fs::path temp = storage() / "CorlithBTmp";
    // One counter serves all extensions: html, htm and txt take 0, 1 and 2 in turn.
    EXPECT_EQ(CorlithDisk::createTempFile(u"a"), temp / "0.html");
    EXPECT_EQ(CorlithDisk::createTempFile(u"b", true, u"htm"), temp / "1.htm");
    EXPECT_EQ(CorlithDisk::createTempFile(u"<head>docfile:/c", false, u"txt"), temp / "2.txt");
    EXPECT_EQ(read(temp / "0.html"), script() + "a");  // a page without a head: the bridge on top
    // With a head present the script goes right after it even though the argument is false, and
    // the address is rewritten in a .txt file as well.
    EXPECT_EQ(read(temp / "2.txt"), "<head>" + script() + url8(documents()) + "/c");
    EXPECT_EQ(
        outcome([] { return CorlithDisk::createTempFile(u"x", true, u"/../../x").string(); }),
        "error: CorlithDisk.createTempFile( contents ) :: The extension must not hold a \"/\": /../../x");
    EXPECT_EQ(CorlithDisk::createTempFile(u"d"), temp / "3.html");  // a refused one takes no number

    start();  // a new run: the folder is gone and the numbers start again
    // Checked on 1.htm because the next line writes 0.html again, which would hide a leftover of
    // that name.
    EXPECT_FALSE(fs::exists(temp / "1.htm"));
    EXPECT_EQ(CorlithDisk::createTempFile(u"a"), temp / "0.html");
}

TEST(DiskTemp, TemporaryFolderGoesWhenTheApplicationLeavesOrQuits) {
    enum Action { Deactivate, Exiting, Back };
    struct Case {
        const char* what;
        const char16_t* os;
        const char16_t* runtime;
        Action action;
        bool deleted;
    };
    // Going to the background and quitting delete the folder on each device; the Back key does so
    // on Android alone.
    const Case cases[] = {
        {"android, background", u"Linux Android", u"AND 32,0", Deactivate, true},
        {"android, quitting", u"Linux Android", u"AND 32,0", Exiting, true},
        {"android, Back key", u"Linux Android", u"AND 32,0", Back, true},
        {"iphone, background", u"iPhone OS 17.2", u"IOS 32,0", Deactivate, true},
        {"iphone, quitting", u"iPhone OS 17.2", u"IOS 32,0", Exiting, true},
        {"iphone, Back key", u"iPhone OS 17.2", u"IOS 32,0", Back, false},
        {"desktop, background", u"Linux 6.1.0", u"LNX 32,0", Deactivate, true},
        {"desktop, quitting", u"Linux 6.1.0", u"LNX 32,0", Exiting, true},
        {"desktop, Back key", u"Linux 6.1.0", u"LNX 32,0", Back, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiskSim sim;  // a device per case: quitting is for good
        sim.device().setOS(c.os);
        sim.device().setVersion(c.runtime);
        // The service's state is static and outlives the simulated device, so each case clears it
        // before initializing with its own stage.
        CorlithDisk::reset();
        CorlithDisk::initialize(&sim.stage());
        const fs::path page = CorlithDisk::createTempFile(u"page");
        // Without a page on disk to begin with, the later check that the folder is gone would pass
        // for nothing.
        ASSERT_TRUE(fs::exists(page));

        int laterListener = 0;  // the application's own Back handling, added after the disk's
        auto onKey = rt::listenerFor<rt::KeyboardEvent>([&](rt::KeyboardEvent&) { ++laterListener; });
        // Registered after initialize, so it runs behind the disk's own listener and shows that
        // the disk lets the key through.
        sim.app().addEventListener(rt::KeyboardEvent::KEY_DOWN, onKey);
        switch (c.action) {
            case Deactivate:
                sim.app().deactivate();
                break;
            case Exiting:
                sim.app().exiting();
                break;
            case Back:
                EXPECT_TRUE(sim.app().back());  // not prevented: the key goes on
                EXPECT_EQ(laterListener, 1);
                break;
        }
        // Looks at the folder, not the page: deleting just the page would not be enough.
        EXPECT_EQ(fs::exists(page.parent_path()), !c.deleted);

        // Pages made after a deletion go into the folder made again.
        sim.app().activate();
        EXPECT_TRUE(fs::exists(CorlithDisk::createTempFile(u"again")));
        // Done while this case's device still exists, because the service was given its stage.
        CorlithDisk::reset();
    }
}

TEST(DiskFlags, DeviceDescriptionsGiveThePlatformAndTheSendingPrefix) {
    struct Case {
        const char16_t* os;
        const char16_t* runtime;
        bool iphone, android, desktop;
        const char16_t* sending;
        const char* working;  // out of debug mode
    };
    // The iPhone flag follows the system text, with exact case; the Android flag follows the
    // runtime text; desktop means neither. The two texts are judged apart, so the last row sets
    // both phone flags. The sending prefix depends on the iPhone flag alone, the folder name on
    // the desktop flag.
    const Case cases[] = {
        {u"Linux 6.1.0", u"LNX 1,0,0,0", false, false, true, u"tuoba:", "www"},
        {u"Linux 5.10 Android", u"AND 1,0", false, true, false, u"tuoba:", "wwwSource"},
        {u"Linux 5.10 Android", u"LNX 1,0", false, false, true, u"tuoba:",
         "www"},  // the runtime text decides
        {u"iPhone OS 17.2", u"IOS 1,0", true, false, false, u"about:", "wwwSource"},
        {u"iphone os 17.2", u"IOS 1,0", false, false, true, u"tuoba:", "www"},
        {u"iPad OS 17.2", u"IOS 1,0", false, false, true, u"tuoba:", "www"},
        {u"iPhone OS 17.2", u"AND 1,0", true, true, false, u"about:", "wwwSource"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.os) + " / " + rt::toUtf8(c.runtime));
        DiskSim sim;
        sim.device().setOS(c.os);
        sim.device().setVersion(c.runtime);
        // There is no initialize here: the flags, the prefix and the folder name have to come from
        // the device description alone.
        CorlithDisk::reset();
        EXPECT_EQ(CorlithDisk::isIPHONE(), c.iphone);
        EXPECT_EQ(CorlithDisk::isANDROID(), c.android);
        EXPECT_EQ(CorlithDisk::isDESKTOP(), c.desktop);
        EXPECT_EQ(CorlithDisk::SENDING_PROTOCOL(), c.sending);
        EXPECT_EQ(rt::toUtf8(CorlithDisk::getWorkingDir()), c.working);
    }
    CorlithDisk::reset();
}

TEST(DiskNotices, ChannelExistsFromTheFirstListener) {
    rt::sim::SimPlatform sim;
    // Drops listeners an earlier test may have left, so that the first dispatch really finds
    // nobody.
    CorlithDisk::reset();
    pelmo::CorlithDiskEvent e(pelmo::CorlithDiskEvent::END_DISK_PARSING);
    EXPECT_FALSE(e.bubbles());
    EXPECT_FALSE(e.cancelable());
    EXPECT_TRUE(CorlithDisk::dispatchEvent(e));  // nobody to tell yet
    int heard = 0;
    auto l = rt::listener([&](rt::Event&) { ++heard; });
    // Removing a listener before one was ever added must be harmless.
    CorlithDisk::removeEventListener(pelmo::CorlithDiskEvent::END_DISK_PARSING, l);
    CorlithDisk::addEventListener(pelmo::CorlithDiskEvent::END_DISK_PARSING, l);
    CorlithDisk::dispatchEvent(e);
    CorlithDisk::removeEventListener(pelmo::CorlithDiskEvent::END_DISK_PARSING, l);
    CorlithDisk::dispatchEvent(e);
    // Of three dispatches, the first comes before the listener is added and the last after it is
    // removed, so just the middle one counts.
    EXPECT_EQ(heard, 1);
    CorlithDisk::reset();
}
