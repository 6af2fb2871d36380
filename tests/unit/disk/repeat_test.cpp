// A preparation after an earlier one leaves alone each file delivered as it was then, prepared by the same
// rewrite: what a repeat start serves after a change to one file, to none, and after a run killed half-way.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/unit/disk/disk_fixture.h"

namespace disktest {
namespace {

using pelmo::CorlithDisk;

struct Repeat : Disk {
    // The device's clock at the real time, a little on: files written by the test are seconds old.
    Repeat() {
        const auto real = std::chrono::system_clock::now() + std::chrono::seconds(10);
        sim.clock().setNow(
            double(std::chrono::duration_cast<std::chrono::milliseconds>(real.time_since_epoch()).count()));
    }
    // A delivered file as a game's files are: written a while ago.
    void settled(const fs::path& rel, std::string_view bytes) {
        put(rel, bytes);
        fs::last_write_time(install() / "www" / rel,
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // What a preparation wrote of the game's files ("write"/"copy" below the working folder).
    std::vector<std::string> written() const {
        std::vector<std::string> out;
        for (const auto& op : const_cast<DiskSim&>(sim).files().ops)
            if ((op.starts_with("write storage/wwwSource/") || op.starts_with("copy storage/wwwSource/")))
                out.push_back(op.substr(op.find("wwwSource/") + 10));
        return out;
    }
    // A start that prepares: a phone prepares after every change of version.
    void next() {
        sim.app().setVersion(u"2.0." + rt::numberToString(++version_));
        start();
    }
    int version_ = 0;
    void game() {
        settled("index.html", "<head>v1");
        settled("js/main.js", "var a = 'appfile:/img/bg.png';");
        settled("img/bg.png", "png v1");
    }
};

TEST_F(Repeat, OnlyWhatChangedSinceTheLastPreparationIsPreparedAgain) {
    game();
    next();
    EXPECT_EQ(written(), (std::vector<std::string>{"img/bg.png", "index.html", "js/main.js"}));

    next();
    EXPECT_EQ(written(), std::vector<std::string>{}) << "nothing changed";
    EXPECT_EQ(notices, (std::vector<std::string>{"START_DISK_PARSING", "END_DISK_PARSING"}));
    EXPECT_TRUE(fs::exists(storage() / "corlithb.init"));

    settled("img/bg.png", "png version two");  // a copied file
    settled("index.html", "<head>v2");         // a rewritten page
    next();
    EXPECT_EQ(written(), (std::vector<std::string>{"img/bg.png", "index.html"}));
    EXPECT_EQ(read(working() / "img/bg.png"), "png version two");
    EXPECT_EQ(read(working() / "index.html"), "<head>" + script() + "v2");

    // A prepared file gone from the working folder is prepared again.
    fs::remove(working() / "js/main.js");
    next();
    EXPECT_EQ(written(), std::vector<std::string>{"js/main.js"});
}

TEST_F(Repeat, AnotherRewriteOrAReplacedFilePreparesItAgain) {
    game();
    next();
    // A new page token is another bridge script: every rewritten file again, the copied ones stay.
    fs::remove(storage() / "corlithb.token");
    next();
    EXPECT_EQ(written(), (std::vector<std::string>{"index.html", "js/main.js"}));

    // Same size and time, but another file put in its place (as an editor's save does).
    const fs::path page = install() / "www" / "img/bg.png";
    const auto when = fs::last_write_time(page);
    fs::remove(page);
    put("img/bg.png", "png v2");
    fs::last_write_time(page, when);
    next();
    EXPECT_EQ(written(), std::vector<std::string>{"img/bg.png"});
    EXPECT_EQ(read(working() / "img/bg.png"), "png v2");
}

TEST_F(Repeat, AFileChangedJustNowIsPreparedAgainAtTheNextStart) {
    game();
    next();
    // Written just now, for the clock: its time may not move at the next write.
    put("js/main.js", "var b = 1;");
    sim.clock().setNow(sim.clock().now() - 9000);
    next();
    EXPECT_EQ(written(), std::vector<std::string>{"js/main.js"});
    sim.clock().setNow(sim.clock().now() + 9000);
    next();
    EXPECT_EQ(written(), std::vector<std::string>{"js/main.js"});
}

TEST_F(Repeat, ARunKilledHalfWayLeavesTheNextStartToFinishIt) {
    game();
    next();
    settled("img/bg.png", "png v2");
    settled("js/main.js", "var a = 2;");
    sim.files().failWrite = "storage/wwwSource/js/main.js";  // the run ends there, as a kill would
    EXPECT_THROW(next(), rt::Error);
    EXPECT_FALSE(fs::exists(storage() / "corlithb.init"));
    sim.files().failWrite.clear();

    next();
    EXPECT_EQ(read(working() / "img/bg.png"), "png v2");
    EXPECT_EQ(read(working() / "js/main.js"), "var a = 2;");
    EXPECT_TRUE(fs::exists(storage() / "corlithb.init"));
}

TEST_F(Repeat, APageWithoutHeadIsStillNamedWhenItIsLeftAsItIs) {
    settled("index.html", "<p>no head");
    next();
    next();
    EXPECT_EQ(written(), std::vector<std::string>{});
    int named = 0;
    for (const auto& line : sim.logLines())
        named += line.find("index.html has no <head>") != std::string::npos;
    EXPECT_EQ(named, 2) << "once at each start";
}

}  // namespace
}  // namespace disktest
