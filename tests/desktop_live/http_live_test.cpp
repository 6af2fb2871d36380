// The desktop's HTTP service against loopback servers in this process: form requests with their method,
// text bodies, error statuses, refused and untrusted TLS connections, and the streaming body limit.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "live_fixture.h"

namespace {

// A self-signed certificate for 127.0.0.1 that no certificate store trusts; made for this test only.
constexpr const char* kUntrustedPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBkDCCATagAwIBAgIUVlHUwGWpCT/jljiKqjEN//kdaLgwCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIyNTAwNDk1MFoYDzIxMjYxMjAx\n"
    "MDA0OTUwWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
    "PQMBBwNCAARHOSQizl4sEQ4xAzr8LzSU+29zJJY10YVIEV6Tpx+7BOkFwybEjCLz\n"
    "FUU6p/8LJTGm7Nra+QLk3nWahpXfoVeco2QwYjAdBgNVHQ4EFgQUoRf/V0E4Yfei\n"
    "bcQ3DXLHJPRf2D8wHwYDVR0jBBgwFoAUoRf/V0E4YfeibcQ3DXLHJPRf2D8wDwYD\n"
    "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC\n"
    "IQD5A9a4TqQ8NBtBFj1IB2Pw2k6yV6MqJLWSpvvyL4m9VQIgJb7CkBEJB5M/yEeQ\n"
    "2/ny2UNViUkXw/flrWr1FEDmaH4=\n"
    "-----END CERTIFICATE-----\n"
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgsuWQBuby+6STzues\n"
    "srGj7AGpBtFtqcHBaRcydZ+00oihRANCAARHOSQizl4sEQ4xAzr8LzSU+29zJJY1\n"
    "0YVIEV6Tpx+7BOkFwybEjCLzFUU6p/8LJTGm7Nra+QLk3nWahpXfoVec\n"
    "-----END PRIVATE KEY-----\n";

// A server on 127.0.0.1 answering each connection on its own thread: `reply` gets the socket and the
// request (head and body; nothing is read first when readFirst is false) and writes what it likes; the
// connection is closed afterwards.
class Loopback {
public:
    using Reply = std::function<void(int fd, const std::string& request)>;
    explicit Loopback(Reply reply, bool readFirst = true) : reply_(std::move(reply)), readFirst_(readFirst) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 8) != 0)
            throw std::runtime_error("cannot listen on the loopback");
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Loopback() {
        ::shutdown(listen_, SHUT_RDWR);  // wakes accept()
        thread_.join();
        ::close(listen_);
        for (auto& t : connections_) t.join();
    }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }

    static bool writeAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }

private:
    void serve() {
        for (;;) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            connections_.emplace_back([this, fd] {
                std::string req = readFirst_ ? readRequest(fd) : std::string();
                {
                    std::lock_guard<std::mutex> l(m_);
                    requests_.push_back(req);
                }
                reply_(fd, req);
                ::close(fd);
            });
        }
    }
    static std::string readRequest(int fd) {
        std::string in;
        char buf[4096];
        std::size_t want = std::string::npos;
        while (want == std::string::npos || in.size() < want) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, std::size_t(n));
            auto head = in.find("\r\n\r\n");
            if (want == std::string::npos && head != std::string::npos) {
                std::string lower = rt::asciiLowered(in.substr(0, head));
                auto cl = lower.find("content-length:");
                want = head + 4 + (cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 15)));
            }
        }
        return in;
    }

    Reply reply_;
    bool readFirst_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::thread> connections_;
    std::mutex m_;
    std::vector<std::string> requests_;
};

std::string response(int status, const std::string& body, bool declareLength = true) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + (status < 400 ? " OK" : " Failed") +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n";
    if (declareLength) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

class LiveHttp : public live::LiveDesktop {
protected:
    rt::HttpResult fetch(rt::HttpRequest req) {
        std::optional<rt::HttpResult> got;
        platform->http().send(req, [&](const rt::HttpResult& r) { got = r; });
        EXPECT_TRUE(spinUntil([&] { return got.has_value(); }, 20000)) << rt::toUtf8(req.url);
        return got.value_or(rt::HttpResult{});
    }
};

using Outcome = rt::HttpResult::Outcome;

}  // namespace

TEST_F(LiveHttp, FormRequestsTextBodiesAndErrorStatuses) {
    Loopback server([](int fd, const std::string& req) {
        if (req.rfind("GET /fail", 0) == 0)
            Loopback::writeAll(fd, response(500, "oops"));
        else
            Loopback::writeAll(fd, response(200, "\xEF\xBB\xBF<doc>\xE4\xB8\xAD</doc>"));
    });
    const std::vector<std::pair<rt::String, rt::String>> form = {{u"a", u"1"}, {u"b", u"x y&\u4e2d"}};
    struct Case {
        const char* what;
        rt::HttpRequest req;
        Outcome outcome;
        int status;
        rt::String body;
        std::string head;  // how the request began on the wire
        std::string sentBody;
    } cases[] = {
        {"GET with the form in the query",
         {.url = rt::fromUtf8(server.url("http", "/doc?k=v#top")), .method = u"get", .form = form},
         Outcome::Complete,
         200,
         u"<doc>\u4e2d</doc>",
         "GET /doc?k=v&a=1&b=x%20y%26%E4%B8%AD HTTP/1.1",
         ""},
        {"POST with the form as the body",
         {.url = rt::fromUtf8(server.url("http", "/form")), .method = u"POST", .form = form},
         Outcome::Complete,
         200,
         u"<doc>\u4e2d</doc>",
         "POST /form HTTP/1.1",
         "a=1&b=x%20y%26%E4%B8%AD"},
        {"an error status keeps status and body",
         {.url = rt::fromUtf8(server.url("http", "/fail"))},
         Outcome::IOError,
         500,
         u"oops",
         "GET /fail HTTP/1.1",
         ""},
    };
    for (const auto& c : cases) {
        auto before = server.requests().size();
        rt::HttpResult r = fetch(c.req);
        EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.error;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        auto seen = server.requests();
        ASSERT_EQ(seen.size(), before + 1) << c.what;
        EXPECT_EQ(seen.back().rfind(c.head + "\r\n", 0), 0u) << c.what << ":\n" << seen.back();
        if (!c.sentBody.empty()) {
            EXPECT_NE(rt::asciiLowered(seen.back()).find("content-type: application/x-www-form-urlencoded"),
                      std::string::npos)
                << c.what;
            EXPECT_EQ(seen.back().substr(seen.back().size() - c.sentBody.size()), c.sentBody) << c.what;
        }
    }
    EXPECT_EQ(fetch({.url = rt::fromUtf8(server.url("http", "/fail"))}).error.rfind("HTTP 500", 0), 0u);
}

TEST_F(LiveHttp, RefusedAndUntrustedConnections) {
    // Nothing listens on a port just closed.
    std::string closed;
    {
        Loopback gone([](int, const std::string&) {});
        closed = gone.url("http", "/");
    }
    rt::HttpResult r = fetch({.url = rt::fromUtf8(closed)});
    EXPECT_EQ(r.outcome, Outcome::IOError) << r.error;

    // A plain HTTP server spoken to over https: the handshake fails.
    Loopback plain([](int fd, const std::string&) { Loopback::writeAll(fd, response(400, "not tls")); },
                   false);
    r = fetch({.url = rt::fromUtf8(plain.url("https", "/"))});
    EXPECT_EQ(r.outcome, Outcome::SecurityError) << r.error;

    // A TLS server whose certificate nobody signed: the system's store refuses it.
    GError* raw = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(kUntrustedPem, -1, &raw);
    ASSERT_NE(cert, nullptr) << (raw ? raw->message : "");
    Loopback tls(
        [&](int fd, const std::string&) {
            GSocket* socket = g_socket_new_from_fd(::dup(fd), nullptr);
            GSocketConnection* conn = g_socket_connection_factory_create_connection(socket);
            GIOStream* server = g_tls_server_connection_new(G_IO_STREAM(conn), cert, nullptr);
            if (server) {
                g_tls_connection_handshake(G_TLS_CONNECTION(server), nullptr, nullptr);
                g_object_unref(server);
            }
            g_object_unref(conn);
            g_object_unref(socket);
        },
        false);
    r = fetch({.url = rt::fromUtf8(tls.url("https", "/config.xml"))});
    EXPECT_EQ(r.outcome, Outcome::SecurityError) << r.error;
    g_object_unref(cert);
}

TEST_F(LiveHttp, BodiesPastTheLimitAreCutOffWhileTheyStream) {
    constexpr std::size_t kLimit = 1024 * 1024;
    constexpr std::size_t kCap = 512 * 1024 * 1024;
    std::atomic<std::size_t> streamed{0};
    std::atomic<bool> hungUp{false};
    Loopback server([&](int fd, const std::string& req) {
        if (req.rfind("GET /endless", 0) == 0) {
            Loopback::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n");
            const std::string piece(64 * 1024, 'x');
            while (streamed < kCap && Loopback::writeAll(fd, piece)) streamed += piece.size();
            hungUp = true;
        } else if (req.rfind("GET /declared", 0) == 0) {
            Loopback::writeAll(fd, response(200, std::string(kLimit + 1, 'x')));
        } else if (req.rfind("GET /exact-undeclared", 0) == 0) {
            Loopback::writeAll(fd, response(200, std::string(kLimit, 'x'), false));
        } else {
            Loopback::writeAll(fd, response(200, std::string(kLimit, 'x')));
        }
    });
    auto bigFile = [&](const char* name, std::size_t size) {
        auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        GFile* f = g_file_new_for_path(path.c_str());
        char* uri = g_file_get_uri(f);
        std::string u = uri;
        g_free(uri);
        g_object_unref(f);
        return u;
    };
    const std::string over = "the body is larger than 1048576 bytes: the transfer is cancelled";
    struct Case {
        const char* what;
        std::string url;
        bool cut;
    } cases[] = {
        {"an endless body", server.url("http", "/endless?token=secret"), true},
        {"a declared length past the limit", server.url("http", "/declared"), true},
        {"exactly the limit, declared", server.url("http", "/exact"), false},
        {"exactly the limit, until the close", server.url("http", "/exact-undeclared"), false},
        {"a file past the limit", bigFile("over.xml", kLimit + 1), true},
        {"a file of exactly the limit", bigFile("exact.xml", kLimit), false},
    };
    for (const auto& c : cases) {
        rt::HttpResult r = fetch({.url = rt::fromUtf8(c.url), .maxBodyBytes = kLimit});
        if (c.cut) {
            EXPECT_EQ(r.outcome, Outcome::IOError) << c.what;
            EXPECT_EQ(r.error, over) << c.what;
            EXPECT_TRUE(logContains("HTTP " + c.url.substr(0, c.url.find('?')) + ": " + over)) << c.what;
        } else {
            EXPECT_EQ(r.outcome, Outcome::Complete) << c.what << ": " << r.error;
            EXPECT_EQ(r.body.size(), kLimit) << c.what;
        }
    }
    EXPECT_FALSE(logContains("secret"));  // the query stays out of the log
    // The endless server saw the shell hang up long before its own end.
    EXPECT_TRUE(spinUntil([&] { return hungUp.load(); }, 20000));
    EXPECT_LT(streamed.load(), 64u * 1024 * 1024);
    // Without a limit the same service reads the whole body.
    rt::HttpResult whole = fetch({.url = rt::fromUtf8(server.url("http", "/declared"))});
    EXPECT_EQ(whole.outcome, Outcome::Complete);
    EXPECT_EQ(whole.body.size(), kLimit + 1);
}
