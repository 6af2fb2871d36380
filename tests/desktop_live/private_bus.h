// A private D-Bus session for one test, optionally with the test notification service on it. The
// process's DBUS_SESSION_BUS_ADDRESS points at it from construction on (before GIO first asks for a bus).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace live {

class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& dir, bool withNotificationService = true)
        : notified_(dir / "notified.jsonl") {
        daemon_ = spawnReadingLine({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, address_);
        if (address_.empty()) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        if (withNotificationService) {
            std::string ready;
            server_ = spawnReadingLine({PELMO_NOTIFY_SERVER, notified_.string()}, ready);
            if (ready != "ready") address_.clear();
        }
    }
    ~PrivateBus() {
        for (pid_t pid : {server_, daemon_})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
    }
    bool ok() const { return !address_.empty(); }

    // The Notify calls the service got, one JSON line each.
    std::vector<std::string> notified() const {
        std::vector<std::string> out;
        std::ifstream in(notified_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    // Starts argv with stdout on a pipe and reads its first line.
    static pid_t spawnReadingLine(std::vector<std::string> argv, std::string& line) {
        int fds[2];
        if (::pipe(fds) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        line.clear();
        char c;
        while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        return pid;
    }

    std::filesystem::path notified_;
    std::string address_;
    pid_t daemon_ = -1, server_ = -1;
};

}  // namespace live
