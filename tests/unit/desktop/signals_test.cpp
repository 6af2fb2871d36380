// Signals from outside reach the loop; a signal that a thread of the process sends to another still reaches
// the handler that was there before (as JavaScriptCore suspends its threads).
#include "platform/desktop/signals.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using rt::desktop::SignalWatch;

namespace {

std::atomic<int> earlierCalls{0};
std::atomic<int> earlierSawInfo{0};

void earlierHandler(int, siginfo_t* info, void* context) {
    ++earlierCalls;
    if (info && info->si_code == SI_TKILL && context) ++earlierSawInfo;
}

bool spinUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return done();
}

TEST(DesktopSignals, OutsideSignalsReachTheLoopAndAThreadsOwnStillReachTheHandlerFromBefore) {
    earlierCalls = 0;
    earlierSawInfo = 0;
    struct sigaction earlier {
    }, saved{};
    earlier.sa_sigaction = &earlierHandler;
    earlier.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&earlier.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &earlier, &saved), 0);
    {
        std::vector<int> got;
        SignalWatch watch({SIGUSR1, SIGUSR2}, [&](int sig) { got.push_back(sig); });

        // From another thread of this process, as JavaScriptCore does: the earlier handler, with its info.
        pthread_t main = pthread_self();
        std::thread([main] { pthread_kill(main, SIGUSR1); }).join();
        EXPECT_TRUE(spinUntil([] { return earlierCalls == 1; }));
        EXPECT_EQ(earlierSawInfo, 1);

        // From another process: the loop.
        for (int sig : {SIGUSR1, SIGUSR2}) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) _exit(::kill(::getppid(), sig) == 0 ? 0 : 1);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        EXPECT_TRUE(spinUntil([&] { return got.size() == 2; }));
        EXPECT_EQ(got, (std::vector<int>{SIGUSR1, SIGUSR2}));
        EXPECT_EQ(earlierCalls, 1) << "an outside signal never runs the earlier handler";
    }
    struct sigaction now {};
    ::sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_sigaction, &earlierHandler) << "the earlier handler is back";
    ::sigaction(SIGUSR1, &saved, nullptr);
}

}  // namespace
