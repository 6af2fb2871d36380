/*
 * Serves a request handler on a Unix domain socket through GLib's main loop. open() claims the
 * path, binds and listens, then gives the socket to a GSocketService, which makes one Connection
 * for each client. A Connection cuts the incoming bytes into lines, passes each request to the
 * handler, and queues the answers so that one write runs at a time. Each pending read or write
 * carries a heap-allocated shared pointer to its Connection, which its completion callback takes
 * back and frees. Closing a client cancels its pending work, and those callbacks then end without
 * starting more.
 */
#include "platform/desktop/automation/automation_socket.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "runtime/platform/platform.h"

namespace rt::desktop {

namespace {

// Lines are dropped when no platform is installed, so this can be called before there is one.
void logLine(const std::string& line) {
    if (rt::Platform::installed()) rt::platform().debugLog(line);
}

// One client. Reads and writes are asynchronous, so a client that stops reading or never ends its line
// costs a bounded amount of memory and never stalls the loop. Shared ownership keeps it alive while a
// read or a write is pending and while an answer is owed (eval and screenshot answer later).
struct Connection : std::enable_shared_from_this<Connection> {
    const AutomationHandler* handler = nullptr;
    AutomationLimits limits;
    GSocketConnection* conn = nullptr;
    GInputStream* in = nullptr;
    GOutputStream* out = nullptr;
    GCancellable* cancel = g_cancellable_new();
    bool closed = false;
    // True from the start of an asynchronous write until its callback; a GIO stream allows only
    // one outstanding write.
    bool writing = false;
    std::string partial;  // the line read so far
    // GIO fills this buffer while a read is pending, so the next read may start only after its
    // bytes have been used.
    char chunk[64 * 1024];
    std::deque<std::string> queue;  // answers not yet written, front first
    std::size_t queued = 0;         // their bytes
    std::size_t frontDone = 0;      // bytes of the front answer already written

    // Only the connection is released here: the two streams belong to it and were borrowed without
    // a reference.
    ~Connection() {
        g_object_unref(cancel);
        if (conn) g_object_unref(conn);
    }

    // Later calls do nothing, so callbacks may close freely. An empty reason marks an ordinary end
    // or an I/O failure and is not logged.
    void close(const std::string& why) {
        if (closed) return;
        closed = true;
        if (!why.empty()) logLine("automation: client disconnected: " + why);
        g_cancellable_cancel(cancel);
        queue.clear();
        queued = 0;
        g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
    }

    void write(const std::string& answer) {
        if (closed) return;
        // The extra 1 is the line feed. With a limit of 100 bytes and 90 queued, a 9-byte answer
        // just fits and a 10-byte one disconnects the client.
        if (queue.size() >= limits.maxQueuedAnswers || queued + answer.size() + 1 > limits.maxQueuedBytes)
            return close("it does not read its answers (" + std::to_string(queue.size()) + " answers, " +
                         std::to_string(queued) + " bytes unread)");
        queue.push_back(answer + "\n");
        queued += answer.size() + 1;
        flush();
    }

    void flush() {
        if (closed || writing || queue.empty()) return;
        writing = true;
        // GIO does not copy the bytes it is given. Appending to a deque leaves its existing
        // elements in place, so answers can be queued while this one is being written.
        const std::string& front = queue.front();
        g_output_stream_write_async(out, front.data() + frontDone, front.size() - frontDone,
                                    G_PRIORITY_DEFAULT, cancel, &Connection::onWritten,
                                    new std::shared_ptr<Connection>(shared_from_this()));
    }

    static void onWritten(GObject* source, GAsyncResult* res, gpointer data) {
        // Takes over the reference made in flush(), which keeps the connection alive until this
        // callback returns.
        std::shared_ptr<Connection> c = std::move(*static_cast<std::shared_ptr<Connection>*>(data));
        delete static_cast<std::shared_ptr<Connection>*>(data);
        c->writing = false;
        GError* err = nullptr;
        gssize n = g_output_stream_write_finish(G_OUTPUT_STREAM(source), res, &err);
        if (n < 0) {
            if (err) g_error_free(err);
            return c->close("");
        }
        // close() has emptied the queue by the time a cancelled or late write reports back, so
        // there may be no front answer to account for.
        if (c->closed || c->queue.empty()) return;
        // A write may take only part of the answer. If 4 of 11 bytes went out, the next write
        // starts at offset 4 with 7 left; the answer leaves the queue and the byte count only once
        // all 11 are written.
        c->frontDone += std::size_t(n);
        if (c->frontDone == c->queue.front().size()) {
            c->queued -= c->queue.front().size();
            c->queue.pop_front();
            c->frontDone = 0;
        }
        c->flush();
    }

    void readNext() {
        if (closed) return;
        g_input_stream_read_async(in, chunk, sizeof chunk, G_PRIORITY_DEFAULT, cancel, &Connection::onRead,
                                  new std::shared_ptr<Connection>(shared_from_this()));
    }

    static void onRead(GObject* source, GAsyncResult* res, gpointer data) {
        std::shared_ptr<Connection> c = std::move(*static_cast<std::shared_ptr<Connection>*>(data));
        delete static_cast<std::shared_ptr<Connection>*>(data);
        GError* err = nullptr;
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), res, &err);
        // Zero is the end of the stream and a negative count an error or cancellation; either way
        // an unfinished line and any unsent answers are dropped.
        if (n <= 0) {
            if (err) g_error_free(err);
            return c->close("");
        }
        if (c->closed) return;
        std::string_view got(c->chunk, std::size_t(n));
        // One chunk may hold several lines or part of one: after "ab", the chunk "c\nde" handles
        // "abc" and keeps "de". The condition is tested each time because a handler that answers
        // at once can close the client through write().
        while (!c->closed) {
            auto nl = got.find('\n');
            if (nl == std::string_view::npos) break;
            c->partial.append(got.substr(0, nl));
            got.remove_prefix(nl + 1);
            std::string line = std::move(c->partial);
            // A moved-from string has no specified content, so it is cleared before it collects
            // the next line.
            c->partial.clear();
            if (line.size() > c->limits.maxLine) return c->close(lineTooLong(c->limits));
            c->handle(std::move(line));
        }
        if (c->closed) return;
        // The limit holds while a line is still arriving, not only once it ends.
        if (c->partial.size() + got.size() > c->limits.maxLine) return c->close(lineTooLong(c->limits));
        c->partial.append(got);
        // Reading resumes only after the lines of this chunk have been handed over, which also
        // keeps a single read pending.
        c->readNext();
    }

    static std::string lineTooLong(const AutomationLimits& l) {
        return "a request line is longer than " + std::to_string(l.maxLine) + " bytes";
    }

    void handle(std::string request) {
        // Clients may end lines with CR LF. Blank lines are skipped without an answer.
        if (!request.empty() && request.back() == '\r') request.pop_back();
        if (request.empty()) return;
        // With an explicit length, the check also refuses a request that contains a NUL byte.
        if (!g_utf8_validate(request.data(), gssize(request.size()), nullptr))
            return write(R"({"ok":false,"error":"request is not UTF-8"})");
        // The handler may keep the callback for a long time; a weak pointer lets the connection go
        // once its client has left, and a late answer is then discarded.
        std::weak_ptr<Connection> weak = shared_from_this();
        (*handler)(request, [weak](std::string answer) {
            if (auto c = weak.lock()) c->write(answer);
        });
    }
};

struct Listening {
    AutomationHandler handler;
    AutomationLimits limits;
};

// The signal only lends the connection, hence the extra reference. The read started here holds the
// shared pointer that keeps the new Connection alive after this function returns.
gboolean onIncoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
    auto* l = static_cast<Listening*>(data);
    auto c = std::make_shared<Connection>();
    c->handler = &l->handler;
    c->limits = l->limits;
    c->conn = G_SOCKET_CONNECTION(g_object_ref(conn));
    c->in = g_io_stream_get_input_stream(G_IO_STREAM(conn));
    c->out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
    c->readNext();
    return TRUE;
}

// True when something accepts connections at the path now.
bool answers(const sockaddr_un& addr) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file whose process has ended refuses the connection, which tells a leftover from
    // one in use.
    bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return live;
}

}  // namespace

struct AutomationSocket::Impl {
    Listening listening;
    std::string path;
    // Null until open() has a listening socket to hand over; the destructor takes null to mean
    // there is nothing to undo.
    GSocketService* service = nullptr;
    dev_t dev = 0;  // the socket file this instance made: only that one is ever removed
    ino_t ino = 0;
};

AutomationSocket::AutomationSocket(AutomationHandler handler, std::string path, AutomationLimits limits)
    : impl_(new Impl{{std::move(handler), limits}, std::move(path)}) {}

// Stops accepting before the file is removed. The device and inode are compared because another
// instance may have put its own socket at the path since, and that one must stay.
AutomationSocket::~AutomationSocket() {
    if (!impl_->service) return;
    g_socket_service_stop(impl_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
    g_object_unref(impl_->service);
    struct stat st {};
    if (::lstat(impl_->path.c_str(), &st) == 0 && st.st_dev == impl_->dev && st.st_ino == impl_->ino)
        ::unlink(impl_->path.c_str());
}

Result<> AutomationSocket::open() {
    const std::string& path = impl_->path;
    sockaddr_un addr{};
    // The path needs room for its terminating NUL, so a length equal to the array size is already
    // too long.
    if (path.size() >= sizeof(addr.sun_path)) return failure("automation socket path too long: " + path);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // A socket left by an earlier run is replaced; one that another running instance serves is not, and
    // neither is any other kind of file.
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the path is refused as not being a
    // socket, even if it points to one.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return failure("automation socket path exists and is not a socket: " + path);
        if (answers(addr))
            return failure("automation socket " + path + " is in use by another running instance");
        ::unlink(path.c_str());
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failure(std::string("automation socket: ") + std::strerror(errno));
    // Created owner-only from the start: no window in which another user could connect.
    mode_t old = ::umask(0077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // Kept at once, since the calls that follow may overwrite errno.
    int bindErr = errno;
    ::umask(old);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return failure("automation socket " + path + ": " + std::strerror(rc != 0 ? bindErr : errno));
    }
    ::chmod(path.c_str(), 0600);
    if (::lstat(path.c_str(), &st) == 0) {
        impl_->dev = st.st_dev;
        impl_->ino = st.st_ino;
    }

    GError* err = nullptr;
    // On success the GSocket owns the descriptor; on failure it is still ours to close.
    GSocket* sock = g_socket_new_from_fd(fd, &err);
    if (!sock) {
        std::string msg = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        ::close(fd);
        ::unlink(path.c_str());
        return failure("automation socket " + path + ": " + msg);
    }
    impl_->service = g_socket_service_new();
    if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(impl_->service), sock, nullptr, &err)) {
        std::string msg = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        g_object_unref(sock);
        // The service is already set here, so the destructor does the remaining cleanup, including
        // the socket file.
        return failure("automation socket " + path + ": " + msg);
    }
    // The listener holds its own reference to the socket, so ours can go.
    g_object_unref(sock);
    // The signal keeps a raw pointer into Impl, which therefore has to stay at the same address
    // while the service runs.
    g_signal_connect(impl_->service, "incoming", G_CALLBACK(onIncoming), &impl_->listening);
    g_socket_service_start(impl_->service);
    return {};
}

}  // namespace rt::desktop
