// Preparing the game files at start: what reaches the working folder, when it is prepared again, the
// marker, the folders of each device, and file-system failures.
#include <sys/stat.h>

#include "pelmo/bridge/page/BridgeScript.h"
#include "tests/support/result.h"
#include "tests/unit/disk/disk_fixture.h"

using namespace disktest;
using pelmo::CorlithDisk;

namespace {

// The explicit length keeps the two zero bytes, at which a plain C string would end. The "<head>"
// and "appfile:" inside would be changed by a text rewrite, so an equal copy shows that images
// pass through byte for byte.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0<head>appfile:/x.js docfile:", 29);

}  // namespace

TEST_F(Disk, FirstStartOnAPhonePreparesEveryFileAndWritesTheMarkerLast) {
    put("index.html",
        "<html><head><title>t</title></head><body><script src=\"appfile:/js/main.js\"></script>"
        "<img src=\"appfile:/img/bg.png\"></body></html>");
    put("js/main.js", "var save = 'docfile:/save.txt';");
    put("css/game.css", "body{background:url(appfile:/img/bg.png)}");
    put("img/bg.png", kPng);
    put("a.JS", "appfile:/x.js <head>");   // the file test is exact: copied as it is
    put("bom.css", "\xEF\xBB\xBF<head>");  // written back without the byte-order mark
    put(".hidden.js", "secret");           // hidden file: left out
    put(".assets/inner.js", "<head>");     // hidden folder: entered
    // Calling RealFiles by name goes past the recording overrides, so preparing the scene is
    // neither noted in the operations nor hit by a failure set for the service.
    EXPECT_TRUE(support::succeeded(
        sim.files().RealFiles::writeBytes(storage() / "CorlithBTmp" / "0.html", "old temporary page")));

    start();

    EXPECT_EQ(notices, (std::vector<std::string>{"START_DISK_PARSING", "END_DISK_PARSING"}));
    // The whole tree is compared, so a file too many fails as well as one missing: .hidden.js must
    // not appear, while the folder .assets and its content must.
    EXPECT_EQ(tree(working()), (std::vector<std::string>{".assets/", ".assets/inner.js", "a.JS", "bom.css",
                                                         "css/", "css/game.css", "img/", "img/bg.png",
                                                         "index.html", "js/", "js/main.js"}));
    const std::string root = url8(working()), docs = url8(documents());
    // The script element goes directly after "<head>". "appfile:" gives way to the folder's
    // address and the slash after it stays, so "appfile:/js/main.js" becomes that address plus
    // "/js/main.js".
    EXPECT_EQ(read(working() / "index.html"),
              "<html><head>" + script() + "<title>t</title></head><body><script src=\"" + root +
                  "/js/main.js\"></script><img src=\"" + root + "/img/bg.png\"></body></html>");
    EXPECT_EQ(read(working() / "js/main.js"), "var save = '" + docs + "/save.txt';");
    EXPECT_EQ(read(working() / "css/game.css"), "body{background:url(" + root + "/img/bg.png)}");
    EXPECT_EQ(read(working() / "img/bg.png"), kPng);
    EXPECT_EQ(read(working() / "a.JS"), "appfile:/x.js <head>");
    EXPECT_EQ(read(working() / "bom.css"), "<head>" + script());
    EXPECT_EQ(read(working() / ".assets/inner.js"), "<head>" + script());
    EXPECT_FALSE(fs::exists(storage() / "CorlithBTmp"));

    // The marker: a 16-bit big-endian byte count, then the version's UTF-8 bytes; the last thing written.
    EXPECT_EQ(read(storage() / "corlithb.init"), std::string("\x00\x05"
                                                             "1.0.5",
                                                             7));
    const auto& ops = sim.files().ops;
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(ops.empty());
    // The order is what protects a start that is cut short: as the marker comes last, its presence
    // means that the files before it were written. Written earlier, it would vouch for a
    // half-prepared folder.
    EXPECT_EQ(ops.back(), "writeUTF storage/corlithb.init");

    EXPECT_EQ(CorlithDisk::getWorkingDir(), u"wwwSource");
    // On Android the working folder and the source root are the same place. The table of devices
    // further down has cases where they differ.
    EXPECT_EQ(CorlithDisk::getRootPath(), url(working()));
    EXPECT_EQ(CorlithDisk::getSourceRootPath(), url(working()));
    // Lower-case names, which is why a.JS above was copied unchanged although it holds an address
    // and a "<head>".
    EXPECT_EQ(CorlithDisk::getCachedExtensions(), (std::vector<rt::String>{u"html", u"htm", u"css", u"js"}));
}

TEST_F(Disk, PreparationSweepsWhatAKilledWriteLeftInTheWorkingFolder) {
    put("index.html", "<head>");
    // The fixture's storage is new, so there is no marker yet and the start below goes through a
    // full preparation, which is when leftovers are swept.
    put("js/main.js", "x");
    // A run killed between a temporary file's creation and its rename leaves it beside its target.
    const fs::path leftovers[] = {working() / ".index.html.partial-Ab12Cd",
                                  working() / "js/.main.js.partial-000000"};
    for (const auto& f : leftovers)
        EXPECT_TRUE(support::succeeded(sim.files().RealFiles::writeBytes(f, "half")));
    // Begins with a dot like a leftover but has no ".partial-" in its name, so the sweep must
    // leave it alone.
    EXPECT_TRUE(support::succeeded(sim.files().RealFiles::writeBytes(
        working() / ".keep", "the player's own")));  // not a write in progress
    EXPECT_TRUE(support::succeeded(
        sim.files().RealFiles::writeBytes(working() / "old.html", "from an earlier version")));

    start();

    // The two partial files are gone, but old.html remains: preparing writes over and adds to the
    // working folder and does not empty it first.
    EXPECT_EQ(tree(working()),
              (std::vector<std::string>{".keep", "index.html", "js/", "js/main.js", "old.html"}));
    EXPECT_EQ(read(working() / "index.html"), "<head>" + script());
}

TEST_F(Disk, AStartAfterAKilledMarkerOrTokenWriteLeavesNoTemporaryFile) {
    // The marker and the page token are written through a temporary name beside them, like every file;
    // a kill before the rename leaves that file, and no marker or no token, so the next start prepares.
    struct Case {
        const char* what;
        bool desktopDebug;  // the desktop in debug mode keeps the marker apart from the token
    };
    for (const Case& c : {Case{"phone", false}, Case{"desktop in debug mode", true}}) {
        SCOPED_TRACE(c.what);
        // Takes away the marker and token of the case before, so that both cases begin with
        // neither.
        fs::remove_all(storage());
        auto roots = sim.files().roots();
        // Set for both cases but decisive in the second, where the marker moves to this folder. On
        // the phone it stays in the storage folder.
        roots.installCache = storage() / "install";
        sim.files().setRoots(roots);
        // The fixture starts as an Android phone and nothing here switches back, so the phone case
        // has to come first in the list.
        if (c.desktopDebug) desktop();
        put("index.html", "<head>");
        // The token stays in the storage folder in both cases. With the two files apart, a sweep
        // of just one folder would miss a leftover.
        const fs::path markerFolder = c.desktopDebug ? storage() / "install" : storage();
        const fs::path leftovers[] = {markerFolder / ".corlithb.init.partial-Q1w2E3",
                                      storage() / ".corlithb.token.partial-Zz9Yy8"};
        for (const auto& f : leftovers)
            EXPECT_TRUE(support::succeeded(sim.files().RealFiles::writeBytes(f, "half")));
        // Has ".partial-" in its name but no leading dot, and belongs to neither the marker nor
        // the token, so it must survive.
        EXPECT_TRUE(support::succeeded(sim.files().RealFiles::writeBytes(storage() / "notes.partial-Q1w2E3",
                                                                         "not a write in progress")));

        start(c.desktopDebug);

        for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
        EXPECT_TRUE(fs::exists(storage() / "notes.partial-Q1w2E3"));
        EXPECT_TRUE(fs::exists(markerFolder / "corlithb.init"));
        EXPECT_TRUE(fs::exists(storage() / "corlithb.token"));
    }
}

TEST_F(Disk, MarkerDecidesWhetherALaterStartPreparesAgain) {
    struct Case {
        const char* what;
        std::u16string version;  // of the application at the second start
        std::string marker;      // replaces the marker's bytes before it, unless empty
        bool removeToken;
        bool prepared;
    };
    // The marker rows cover a well-formed text that is not the version (count 7, seven letters), a
    // single byte where the count alone takes two, and a count of 9 followed by just five bytes.
    // An unreadable marker must lead to a new preparation, not to an error.
    const Case cases[] = {
        {"same version", u"1.0.5", "", false, false},
        {"new version", u"1.0.6", "", false, true},
        {"marker of another text", u"1.0.5",
         std::string("\x00\x07"
                     "garbage",
                     9),
         false, true},
        {"marker too short", u"1.0.5", "\x01", false, true},
        {"marker announcing more than it holds", u"1.0.5",
         std::string("\x00\x09"
                     "1.0.5",
                     7),
         false, true},
        // Pages prepared before carry the old token; a new token means preparing them again.
        {"page token lost", u"1.0.5", "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(working());
        // Losing the token forces the first start to prepare. The marker from the previous case
        // may still say 1.0.5, and without this the start would skip its work and leave the
        // emptied working folder empty.
        fs::remove(storage() / "corlithb.token");
        sim.app().setVersion(u"1.0.5");
        put("index.html", "v1<head>");
        put("old.js", "only in v1");
        start();
        // Gone from the new version's install folder, so that a copy still found in the working
        // folder can come from the first start alone.
        fs::remove(install() / "www" / "old.js");
        put("index.html", "v2<head>");
        if (!c.marker.empty()) {
            EXPECT_TRUE(
                support::succeeded(sim.files().RealFiles::writeBytes(storage() / "corlithb.init", c.marker)));
        }
        if (c.removeToken) fs::remove(storage() / "corlithb.token");
        sim.app().setVersion(c.version);

        start();

        // Both notices are sent even when nothing is prepared, so a listener can wait for the end
        // notice on every start.
        EXPECT_EQ(notices, (std::vector<std::string>{"START_DISK_PARSING", "END_DISK_PARSING"}));
        if (c.prepared) {
            EXPECT_EQ(read(working() / "index.html"), "v2<head>" + script());
            EXPECT_EQ(read(working() / "old.js"), "only in v1");  // left behind by the new version
            // Both versions used in the table are five bytes long, so the count is 5 in either
            // case.
            EXPECT_EQ(read(storage() / "corlithb.init"), std::string("\x00\x05", 2) + rt::toUtf8(c.version));
        } else {
            // The whole cost of such a start, however large the game: the token, the marker, the temp folder.
            EXPECT_EQ(sim.files().ops, (std::vector<std::string>{"read storage/corlithb.token",
                                                                 "readUTF storage/corlithb.init",
                                                                 "remove storage/CorlithBTmp"}));
            // The install folder already holds v2. The recorded version decides, not the content
            // of the files, so a changed game under an unchanged version keeps its old pages.
            EXPECT_EQ(read(working() / "index.html"), "v1<head>" + script());
        }
    }
}

TEST_F(Disk, FoldersFollowTheDeviceAndDebugMode) {
    struct Case {
        const char* what;
        void (Disk::*device)();
        bool debugMode;
        std::string cache, workingName, sources, temp;  // relative to the platform's folder
        bool preparedAgain;                             // at a second start with the same version
    };
    // The iPhone keeps its copy in Library/Caches and its temporary pages in the system's
    // temporary folder, while its source root stays in the install folder. Desktop debug mode
    // moves everything listed here into the install folder and is the one row that prepares again
    // under the same version.
    const Case cases[] = {
        {"android", &Disk::android, false, "storage", "wwwSource", "storage/wwwSource", "storage/CorlithBTmp",
         false},
        {"android, debug mode", &Disk::android, true, "storage", "wwwSource", "storage/wwwSource",
         "storage/CorlithBTmp", false},
        {"iphone", &Disk::iphone, false, "Library/Caches", "wwwSource", "install/www", "temp", false},
        {"desktop", &Disk::desktop, false, "storage", "www", "install/www", "storage/CorlithBTmp", false},
        {"desktop, debug mode", &Disk::desktop, true, "install", "wwwSource", "install/wwwSource",
         "install/CorlithBTmp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A marker left by an earlier row holds the same version 1.0.5 and would make this row's
        // start skip the preparation it is meant to check.
        for (const char* p : {"storage/wwwSource", "storage/www", "storage/corlithb.init",
                              "install/wwwSource", "install/corlithb.init", "Library"})
            fs::remove_all(sim.root() / p);
        (this->*c.device)();
        put("index.html", "<head>appfile:/img/a.png");
        put("img/a.png", "png");
        const fs::path cache = sim.root() / c.cache, work = cache / c.workingName;
        // A page from an earlier run, so that the check after the start sees a folder being
        // deleted and not one that was missing all along.
        EXPECT_TRUE(
            support::succeeded(sim.files().RealFiles::writeBytes(sim.root() / c.temp / "old.html", "x")));

        start(c.debugMode);

        EXPECT_EQ(CorlithDisk::getWorkingDir(), rt::fromUtf8(c.workingName));
        EXPECT_EQ(CorlithDisk::getRootPath(), url(work));
        EXPECT_EQ(CorlithDisk::getSourceRootPath(), url(sim.root() / c.sources));
        // The literal is split because a hex escape takes in every hex digit that follows: "\x051"
        // would be read as one escape. The length of 7 is two bytes of count plus five of version,
        // and keeps the leading zero byte.
        EXPECT_EQ(read(cache / "corlithb.init"), std::string("\x00\x05"
                                                             "1.0.5",
                                                             7));
        EXPECT_FALSE(fs::exists(sim.root() / c.temp));
        // Every file of the game is found below the working folder, so any "applink:/" address resolves.
        EXPECT_EQ(read(work / "img/a.png"), "png");
        EXPECT_EQ(CorlithDisk::getFilePath(u"applink:/img/a.png"), (work / "img/a.png").string());
        const std::string leftover = c.debugMode && c.device == &Disk::desktop ? url8(install() / "www")
                                                                               : url8(sim.root() / c.sources);
        EXPECT_EQ(read(work / "index.html"), "<head>" + script() + leftover + "/img/a.png");

        put("img/a.png", "png v2");
        start(c.debugMode);
        // start() clears the record before it initializes, so a copy found here belongs to the
        // second start.
        EXPECT_EQ(did("copy"), c.preparedAgain);
        EXPECT_EQ(read(work / "img/a.png"), c.preparedAgain ? "png v2" : "png");
    }
}

TEST_F(Disk, MissingGameFolderStillWritesTheMarkerAndAnnouncesBoth) {
    // No file was put in place, so the install folder has no "www" at all. That counts as a game
    // with no files, not as a failure.
    start();
    EXPECT_EQ(notices, (std::vector<std::string>{"START_DISK_PARSING", "END_DISK_PARSING"}));
    EXPECT_EQ(read(storage() / "corlithb.init"), std::string("\x00\x05"
                                                             "1.0.5",
                                                             7));
    // tree() gives an empty list for a missing folder too, so this holds whether or not the
    // working folder was created.
    EXPECT_EQ(tree(working()), std::vector<std::string>{});
}

TEST_F(Disk, InitializeWithoutAStageFailsBeforeTouchingAnyFolder) {
    put("index.html", "<head>");
    try {
        // Called directly because the fixture's start() passes a real stage.
        CorlithDisk::initialize(nullptr);
        FAIL() << "no error";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.message(), "CorlithDisk.initialize( stage ) :: You mus provide a valid stage instance");
    }
    // An empty record shows that the stage is checked before the service so much as reads its
    // token or marker.
    EXPECT_EQ(sim.files().ops, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(storage() / "corlithb.token"));
    EXPECT_FALSE(fs::exists(storage() / "corlithb.init"));
    EXPECT_FALSE(fs::exists(working()));
}

TEST_F(Disk, FileSystemFailureNamesThePathAndLeavesNoMarker) {
    struct Case {
        const char* what;
        std::string failRead, failWrite;
        bool folderInTheWay;
        std::string path;  // the path the error must name
    };
    // The first four rows use the failures that the recording file service can be told to give.
    // The last needs none: a real folder stands where the page must go.
    const Case cases[] = {
        {"unreadable page", "install/www/js/main.js", "", false, "install/www/js/main.js"},
        {"disk full on a page", "", "storage/wwwSource/js/main.js", false, "storage/wwwSource/js/main.js"},
        {"disk full on a copy", "", "storage/wwwSource/img/a.png", false, "storage/wwwSource/img/a.png"},
        {"disk full on the marker", "", "storage/corlithb.init", false, "storage/corlithb.init"},
        {"folder where a page goes", "", "", true, "storage/wwwSource/js/main.js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(working());
        put("index.html", "<head>");
        put("js/main.js", "<head>");
        put("img/a.png", "png");
        // Differs from the 1.0.5 that the previous row leaves in the marker, so this start
        // prepares the emptied folder again. It also puts a valid marker in place, without which
        // the later check for its absence would prove little.
        sim.app().setVersion(u"1.0.4");
        start();  // an earlier version, fully prepared
        ASSERT_TRUE(fs::exists(storage() / "corlithb.init"));
        sim.app().setVersion(u"1.0.5");
        // Set after the good start, which would otherwise fail on the same file.
        sim.files().failRead = c.failRead;
        sim.files().failWrite = c.failWrite;
        if (c.folderInTheWay) {
            fs::remove(working() / "js/main.js");
            // The folder is given a content of its own, so it cannot simply be replaced as an
            // empty one might be.
            fs::create_directories(working() / "js/main.js/x");
        }

        try {
            start();
            ADD_FAILURE() << "no error";
        } catch (const rt::Error& e) {
            EXPECT_NE(e.message().find((sim.root() / c.path).string()), std::string::npos) << e.message();
        }
        // The end notice must stay away after a failure, or a listener would take the game for
        // ready.
        EXPECT_EQ(notices, std::vector<std::string>{"START_DISK_PARSING"});
        // Without a marker the next start prepares everything again.
        EXPECT_FALSE(fs::exists(storage() / "corlithb.init"));

        sim.files().failRead.clear();
        sim.files().failWrite.clear();
        // Clears the way for the retry in the last row. In the other rows it removes a page that
        // the retry has to write again.
        fs::remove_all(working() / "js/main.js");
        // The version is the same as in the failed start, so the missing marker is what makes this
        // one prepare.
        start();
        EXPECT_EQ(read(working() / "js/main.js"), "<head>" + script());
        EXPECT_EQ(read(storage() / "corlithb.init"), std::string("\x00\x05"
                                                                 "1.0.5",
                                                                 7));
    }
}

TEST_F(Disk, DesktopDebugModeNeedsAWritableInstallFolder) {
    desktop();
    put("index.html", "<head>");
    // A plain file under the working folder's name keeps that folder from being created, which
    // stands in for an install folder that cannot be written.
    EXPECT_TRUE(support::succeeded(
        sim.files().RealFiles::writeBytes(install() / "wwwSource", "a file where the working folder goes")));
    try {
        start(true);
        FAIL() << "no error";
    } catch (const rt::Error& e) {
        // The message must give both the install folder with the debug mode as the reason and the
        // exact path that failed. The path alone would not tell why the service was writing there.
        EXPECT_NE(e.message().find("in \"" + install().string() + "\" (debug mode"), std::string::npos)
            << e.message();
        EXPECT_NE(e.message().find((install() / "wwwSource").string()), std::string::npos) << e.message();
    }
    EXPECT_FALSE(fs::exists(install() / "corlithb.init"));
}

TEST_F(Disk, DesktopDebugModePreparesWhereThePlatformKeepsInstallFiles) {
    // The desktop's package is read-only: it names a folder of its storage for what a phone writes in
    // its install folder, and the package stays untouched.
    auto roots = sim.files().roots();
    // With this root set, debug mode uses it in place of the install folder for the working folder
    // and the marker. In the test before it was not set, and the same files were expected in the
    // install folder.
    roots.installCache = storage() / "install";
    sim.files().setRoots(roots);
    desktop();
    put("index.html", "<head>");
    start(true);
    EXPECT_TRUE(fs::exists(storage() / "install" / "wwwSource" / "index.html"));
    EXPECT_TRUE(fs::exists(storage() / "install" / "corlithb.init"));
    EXPECT_FALSE(fs::exists(install() / "wwwSource"));
    EXPECT_FALSE(fs::exists(install() / "corlithb.init"));
    // Addresses have to follow the moved folder too, or pages would be looked for in the untouched
    // package.
    EXPECT_EQ(CorlithDisk::getFilePath(u"applink:/index.html"),
              (storage() / "install" / "wwwSource" / "index.html").string());
}

TEST_F(Disk, PageTokenIsRandomKeptPrivateAndStable) {
    put("index.html", "<head>");
    start();
    const rt::String token = CorlithDisk::pageToken();
    ASSERT_EQ(token.size(), 32u);
    // Finding no character outside the set means that all 32 are lower-case hex digits.
    EXPECT_EQ(token.find_first_not_of(u"0123456789abcdef"), rt::String::npos);
    const fs::path file = storage() / "corlithb.token";
    // The file holds the bare text of the token, without the byte count that stands before the
    // version in the marker.
    EXPECT_EQ(read(file), rt::toUtf8(token));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Readable and writable by the owner alone, so other users of the device cannot read the token
    // from the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The injected script carries it in place of the placeholder, without line feeds or tabs.
    const rt::String& js = CorlithDisk::JSCODE;
    EXPECT_NE(js.find(token), rt::String::npos);
    EXPECT_EQ(js.find(u"__CORLITH_PAGE_TOKEN__"), rt::String::npos);
    EXPECT_EQ(js.find_first_of(u"\n\t"), rt::String::npos);
    // Prepared pages have the token written into them. That is why a lost token, as in the marker
    // test, means preparing them all again.
    EXPECT_NE(read(working() / "index.html").find(rt::toUtf8(token)), std::string::npos);

    start();
    // The second start resets the service first, so the equal value has to come from the file and
    // not from memory.
    EXPECT_EQ(CorlithDisk::pageToken(), token);

    DiskSim other;  // another installation
    CorlithDisk::reset();
    // A platform with its own storage gets a different token, so the value is made for each
    // installation and is not built into the program.
    EXPECT_NE(CorlithDisk::pageToken(), token);
}

TEST_F(Disk, WhereThePlatformPutsTheTokenInAsPagesLoadItIsOneOfEachRunAndInNoFile) {
    const std::string placeholder = rt::toUtf8(pelmo::PAGE_TOKEN_PLACEHOLDER);
    put("index.html", "<head>");
    start();  // an earlier shell: the token in the pages, kept beside them
    ASSERT_TRUE(fs::exists(storage() / "corlithb.token"));

    sim.files().setPageScheme("pelmo");  // from now on the platform puts it in
    start();
    const rt::String token = CorlithDisk::pageToken();
    ASSERT_EQ(token.size(), 32u);
    // The pages that carried the old token were prepared again; they and the script keep the
    // placeholder, and the token is in no file.
    EXPECT_FALSE(fs::exists(storage() / "corlithb.token"));
    EXPECT_EQ(CorlithDisk::JSCODE.find(token), rt::String::npos);
    const std::string page = read(working() / "index.html");
    EXPECT_EQ(page, "<head>" + script());
    EXPECT_NE(page.find(placeholder), std::string::npos);
    // Served, the page carries the token.
    auto served = sim.files().openServed(url(working() / "index.html"));
    ASSERT_TRUE(served.text);
    EXPECT_EQ(*served.text, expand(page, {{placeholder, rt::toUtf8(token)}}));

    // The next run: another token, and nothing to prepare on a phone of the same version.
    start();
    EXPECT_NE(CorlithDisk::pageToken(), token);
    EXPECT_FALSE(did("write"));
    EXPECT_FALSE(fs::exists(storage() / "corlithb.token"));
}

TEST_F(Disk, AFullOrReadOnlyDataFolderKeepsACompleteCopyAndSaysWhy) {
    put("index.html", "<head>");
    start();  // a complete copy, marked
    const std::string before = read(working() / "index.html");
    // The recorded version is still 1.0.5 after the first refused start, so the second cause meets
    // the same situation.
    sim.app().setVersion(u"1.0.6");  // the next start prepares again
    put("index.html", "<head>new");
    for (const char* cause : {"no space left: 0 bytes free", "read-only: mounted read-only"}) {
        SCOPED_TRACE(cause);
        // The text becomes the failure that roomFor() reports, and the log line expected below
        // repeats it word for word.
        sim.files().noRoom = cause;
        sim.clearLog();
        start();
        EXPECT_EQ(notices, (std::vector<std::string>{"START_DISK_PARSING", "END_DISK_PARSING"}));
        EXPECT_EQ(read(working() / "index.html"), before);  // nothing half replaced
        // did() compares the beginning of the entry, so "write" also covers writeText and
        // writeUTF.
        EXPECT_FALSE(did("write"));
        // The room has to be checked before the old marker is removed. In the other order a full
        // disk would cost the player a copy that still works.
        EXPECT_FALSE(did("remove " + sim.files().rel(storage() / "corlithb.init")));
        EXPECT_TRUE(sim.logContains(std::string(cause) + "; the game starts from the copy prepared before"));
    }
    // Without a complete copy there is nothing to start from: the cause is logged and raised.
    EXPECT_TRUE(support::succeeded(sim.files().RealFiles::removeRecursive(storage() / "corlithb.init")));
    // The pages are still in the working folder, but without their marker they do not count as a
    // complete copy, so this time the same cause ends in an error.
    sim.files().noRoom = "no space left: 0 bytes free";
    sim.clearLog();
    try {
        start();
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no space left"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(sim.logContains("CorlithDisk: cannot prepare the game files: no space left"));
}

TEST_F(Disk, AVersionTooLongForTheMarkerIsLoggedAndTheGameIsStillPrepared) {
    put("index.html", "<head>");
    // Each "9" takes one byte in UTF-8, so the text is 70000 bytes long, beyond the 65535 that the
    // marker's 16-bit count can express.
    sim.app().setVersion(rt::String(70000, u'9'));
    start();
    EXPECT_EQ(notices, (std::vector<std::string>{"START_DISK_PARSING", "END_DISK_PARSING"}));
    EXPECT_EQ(read(working() / "index.html"), "<head>" + script());
    // No marker is left rather than one with a cut-off count. A start that finds none prepares
    // again, so the price of such a version is time, not a wrong copy.
    EXPECT_FALSE(fs::exists(storage() / "corlithb.init"));
    EXPECT_TRUE(sim.logContains("the version text is too long to be recorded (70000 bytes, at most 65535)"));
}
