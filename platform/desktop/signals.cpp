/*
 * Carries signals from a handler to a function called on the GLib main loop. The handler writes
 * the signal's number as one byte into a pipe; a loop source on the read end drains it and makes
 * the calls. The write end, the earlier actions and the holder counts are shared by the whole
 * process, so watches nest: a new one takes over the write end and its destructor puts back the
 * one below.
 */
#include "platform/desktop/signals.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

namespace rt::desktop {

namespace {

// Shared with the handler, which may only read them: the receiving watch's pipe and what was there before.
std::atomic<int> writeEnd{-1};
struct sigaction before[NSIG];
int holders[NSIG];  // watches holding each signal; changed outside handlers only

bool isHandler(const struct sigaction& a) {
    return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction != nullptr
                                     : a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

void onSignal(int sig, siginfo_t* info, void* context) {
    int saved = errno;
    const struct sigaction& old = before[sig];
    // SI_TKILL with our own pid marks a signal sent by pthread_kill inside this process; kill
    // gives SI_USER instead.
    bool fromOwnThread = info && info->si_code == SI_TKILL && info->si_pid == ::getpid();
    if (fromOwnThread && isHandler(old)) {
        if (old.sa_flags & SA_SIGINFO)
            old.sa_sigaction(sig, info, context);
        else
            old.sa_handler(sig);
    } else if (int fd = writeEnd.load(); fd >= 0) {
        unsigned char byte = static_cast<unsigned char>(sig);
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // a full pipe already wakes the loop
    }
    // write may change errno, which the interrupted code may be about to read.
    errno = saved;
}

}  // namespace

SignalWatch::SignalWatch(std::vector<int> signals, Fn fn) : signals_(std::move(signals)), fn_(std::move(fn)) {
    GError* error = nullptr;
    if (!g_unix_open_pipe(pipe_, FD_CLOEXEC, &error)) {
        std::string why = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("cannot make the pipe for signals: " + why);
    }
    g_unix_set_fd_nonblocking(pipe_[0], TRUE, nullptr);
    g_unix_set_fd_nonblocking(pipe_[1], TRUE, nullptr);
    source_ = g_unix_fd_add(
        pipe_[0], G_IO_IN,
        [](int, GIOCondition, gpointer self) -> gboolean {
            static_cast<SignalWatch*>(self)->drain();
            return G_SOURCE_CONTINUE;
        },
        this);
    below_ = writeEnd.exchange(pipe_[1]);
    for (int s : signals_) {
        // A second holder must not install again: it would record onSignal as the earlier action,
        // and onSignal would then call itself.
        if (s <= 0 || s >= NSIG || holders[s]++ > 0) continue;
        struct sigaction old {};
        ::sigaction(s, nullptr, &old);
        // Filled before the handler is installed, since onSignal may read it at once.
        before[s] = old;
        struct sigaction act {};
        act.sa_sigaction = &onSignal;
        act.sa_mask = old.sa_mask;  // what a handler from before blocks, it blocks when it runs through ours
        act.sa_flags = SA_SIGINFO | SA_RESTART | (old.sa_flags & SA_ONSTACK);
        ::sigaction(s, &act, nullptr);
    }
}

SignalWatch::~SignalWatch() {
    for (int s : signals_)
        if (s > 0 && s < NSIG && --holders[s] == 0) ::sigaction(s, &before[s], nullptr);
    writeEnd.store(below_);
    g_source_remove(source_);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void SignalWatch::drain() {
    unsigned char got[64];
    ssize_t n = ::read(pipe_[0], got, sizeof got);
    for (ssize_t i = 0; i < n; ++i) fn_(got[i]);
}

}  // namespace rt::desktop
