// The web process the platform starts at construction, before any view exists: the first view takes it
// over instead of starting one of its own, and a view made after that process ended still loads.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_live/live_fixture.h"
#include "runtime/events/event.h"

using namespace rt;

namespace {

// The processes below this one, by id with their command names, read from /proc.
std::map<int, std::string> descendants() {
    std::map<int, std::vector<int>> children;
    std::map<int, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses, so read after the last
        // ')'.
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        const int pid = std::stoi(name);
        children[ppid].push_back(pid);
        names[pid] = line.substr(open + 1, close - open - 1);
    }
    std::map<int, std::string> found;
    std::vector<int> todo{int(getpid())};
    while (!todo.empty()) {
        int pid = todo.back();
        todo.pop_back();
        for (int child : children[pid]) {
            found[child] = names[child];
            todo.push_back(child);
        }
    }
    return found;
}

struct EarlyProcess : live::LiveDesktop {
    // The platform starts in the test, once the processes left by earlier ones in this test process are
    // known (WebKit lets them go in its own time; a sandbox becomes its web process under the same id).
    void SetUp() override {
        for (const auto& [pid, name] : descendants()) before.insert(pid);
        start();
    }
    // WebKit's web processes of this test's platform (its sandbox sits between them and this process).
    std::set<int> webProcesses() {
        std::set<int> found;
        for (const auto& [pid, name] : descendants())
            if (!before.count(pid) && name.starts_with("WebKitWebProces")) found.insert(pid);
        return found;
    }
    std::set<int> earlyProcess() {
        std::set<int> found;
        EXPECT_TRUE(spinUntil([&] { return !(found = webProcesses()).empty(); }, 20000))
            << "no web process before the first view";
        return found;
    }
    std::set<int> before;

    std::filesystem::path www() { return dir.path() / "app" / "www"; }
    // A view with a page loaded; its notices in `lines`.
    std::shared_ptr<WebView> loaded(const std::string& page, std::vector<std::string>& lines) {
        std::ofstream(www() / page) << "<p>" << page;
        platform->files().serve(u"source", www(), Files::Served::Pages);
        auto view = platform->createWebView();
        for (auto kind : {Event::LOCATION_CHANGING, Event::LOCATION_CHANGE, Event::COMPLETE})
            view->on(kind, [&lines](Event& e) { lines.push_back(rt::toUtf8(e.type())); });
        view->loadURL(platform->files().fileURL(www() / page));
        EXPECT_TRUE(spinUntil([&] { return !lines.empty() && lines.back() == "complete"; }, 20000))
            << page << ": no page";
        return view;
    }
};

TEST_F(EarlyProcess, TheFirstViewTakesOverTheProcessStartedBeforeItAndALaterViewStartsItsOwn) {
    const std::set<int> early = earlyProcess();
    ASSERT_FALSE(early.empty());
    std::vector<std::string> first, second;
    auto a = loaded("a.html", first);
    EXPECT_EQ(webProcesses(), early) << "the first view's page is in the early process, alone";
    auto b = loaded("b.html", second);
    EXPECT_EQ(first, second) << "the first view tells the same as a later one";
    const std::set<int> now = webProcesses();
    EXPECT_EQ(now.size(), early.size() + 1) << "the later view has a process of its own";
    EXPECT_TRUE(std::includes(now.begin(), now.end(), early.begin(), early.end()));
    a->dispose();
    b->dispose();
}

TEST_F(EarlyProcess, AViewMadeAfterTheEarlyProcessEndedLoadsInANewOne) {
    const std::set<int> early = earlyProcess();
    ASSERT_FALSE(early.empty());
    // WebKit must have taken in the new process (it reads its id from the sandbox on the loop) before it
    // ends: an end before that stops the whole program, a case of its own.
    spinUntil([] { return false; }, 1000);
    for (int pid : early) kill(pid, SIGKILL);  // a child of this test's own platform
    ASSERT_TRUE(spinUntil([&] {
        std::set<int> now = webProcesses();
        return std::none_of(early.begin(), early.end(), [&](int pid) { return now.count(pid) > 0; });
    }));
    spinUntil([] { return false; }, 200);  // the platform hears of the end
    std::vector<std::string> lines;
    auto view = loaded("a.html", lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "complete"), 1) << "loaded once";
    view->dispose();
}

// A platform that goes at once, its data folder removed straight after, as a test's temporary folder is:
// WebKit reads the new process's id from its sandbox on the loop, and a sandbox that found its folders gone
// ends the whole program there.
TEST(EarlyProcessEnd, PlatformsDroppedAtOnceWithTheirFoldersRemovedLeaveTheProgramRunning) {
    for (int round = 0; round < 6; ++round) {
        auto dir = std::make_unique<rt::sim::TempDir>("pelmo-live-drop-");
        std::filesystem::create_directories(dir->path() / "app" / "www");
        rt::desktop::DesktopOptions o;
        o.appDir = dir->path() / "app";
        o.dataDir = dir->path() / "data";
        o.network = "none";
        o.showWindow = false;
        auto platform = std::make_unique<rt::desktop::DesktopPlatform>(o);
        platform.reset();
        dir.reset();
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
             std::chrono::steady_clock::now() < end; g_usleep(1000))
            g_main_context_iteration(nullptr, FALSE);
    }
    SUCCEED() << "still running";
}

}  // namespace
