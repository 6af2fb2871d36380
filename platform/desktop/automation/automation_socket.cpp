#include "platform/desktop/automation/automation_socket.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rt::desktop {

namespace {

// A request is small; a line beyond this ends the connection rather than the memory.
constexpr gsize kMaxLine = 16 * 1024 * 1024;

// One client. Shared ownership keeps it alive while a read is pending and while an answer is owed
// (eval and screenshot answer later).
struct Connection : std::enable_shared_from_this<Connection> {
    Automation* automation = nullptr;
    GSocketConnection* conn = nullptr;
    GDataInputStream* in = nullptr;
    GOutputStream* out = nullptr;
    bool closed = false;

    ~Connection() {
        if (in) g_object_unref(in);
        if (conn) g_object_unref(conn);
    }

    void write(const std::string& answer) {
        if (closed) return;
        std::string line = answer + "\n";
        if (!g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr))
            closed = true;
    }

    void readNext() {
        if (closed) return;
        g_data_input_stream_read_line_async(in, G_PRIORITY_DEFAULT, nullptr, &Connection::onLine,
                                            new std::shared_ptr<Connection>(shared_from_this()));
    }

    static void onLine(GObject* source, GAsyncResult* res, gpointer data) {
        std::shared_ptr<Connection> c = std::move(*static_cast<std::shared_ptr<Connection>*>(data));
        delete static_cast<std::shared_ptr<Connection>*>(data);
        gsize len = 0;
        GError* err = nullptr;
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), res, &len, &err);
        if (!line) {
            if (err) g_error_free(err);
            c->closed = true;
            return;
        }
        std::string request(line, len);
        g_free(line);
        if (len > kMaxLine) {
            c->closed = true;
            return;
        }
        if (!request.empty() && request.back() == '\r') request.pop_back();
        if (!request.empty()) {
            if (!g_utf8_validate(request.data(), gssize(request.size()), nullptr))
                c->write(R"({"ok":false,"error":"request is not UTF-8"})");
            else
                c->automation->handle(request, [c](std::string answer) { c->write(answer); });
        }
        c->readNext();
    }
};

gboolean onIncoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
    auto c = std::make_shared<Connection>();
    c->automation = static_cast<Automation*>(data);
    c->conn = G_SOCKET_CONNECTION(g_object_ref(conn));
    c->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)));
    g_data_input_stream_set_newline_type(c->in, G_DATA_STREAM_NEWLINE_TYPE_LF);
    c->out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
    c->readNext();
    return TRUE;
}

}  // namespace

struct AutomationSocket::Impl {
    Automation& automation;
    std::string path;
    GSocketService* service = nullptr;
};

AutomationSocket::AutomationSocket(Automation& automation, std::string path)
    : impl_(new Impl{automation, std::move(path)}) {}

AutomationSocket::~AutomationSocket() {
    if (impl_->service) {
        g_socket_service_stop(impl_->service);
        g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
        g_object_unref(impl_->service);
        ::unlink(impl_->path.c_str());
    }
}

std::string AutomationSocket::open() {
    const std::string& path = impl_->path;
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) return "automation socket path too long: " + path;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // Replace a stale socket from an earlier run, never any other kind of file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return "automation socket path exists and is not a socket: " + path;
        ::unlink(path.c_str());
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("automation socket: ") + std::strerror(errno);
    // Created owner-only from the start: no window in which another user could connect.
    mode_t old = ::umask(0077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int bindErr = errno;
    ::umask(old);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return "automation socket " + path + ": " + std::strerror(rc != 0 ? bindErr : errno);
    }
    ::chmod(path.c_str(), 0600);

    GError* err = nullptr;
    GSocket* sock = g_socket_new_from_fd(fd, &err);
    if (!sock) {
        std::string msg = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        ::close(fd);
        return "automation socket " + path + ": " + msg;
    }
    impl_->service = g_socket_service_new();
    if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(impl_->service), sock, nullptr, &err)) {
        std::string msg = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        g_object_unref(sock);
        return "automation socket " + path + ": " + msg;
    }
    g_object_unref(sock);
    g_signal_connect(impl_->service, "incoming", G_CALLBACK(onIncoming), &impl_->automation);
    g_socket_service_start(impl_->service);
    return {};
}

}  // namespace rt::desktop
