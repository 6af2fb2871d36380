#include "platform/desktop/page_scheme.h"

#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cstring>
#include <string>
#include <utility>

namespace rt::desktop {

namespace {

// Outside text in one log line.
std::string printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

// WebKit takes a scheme once per context and keeps its handler for the life of the process, while a
// process may make one platform after another (tests do): the handler serves from the files of the
// platform that registered last, and from none between platforms.
const common::RealFiles* g_served = nullptr;
WebKitWebContext* g_registeredOn = nullptr;
std::function<void(std::string_view)> g_log;

// A page may ask as fast as it likes: each refusal names at most 512 characters of its address, and the
// same refusal again is counted, the count written with the next other refusal or a second later.
constexpr std::size_t kLoggedAddress = 512;
struct Repeats {
    std::string line;
    unsigned count = 0;
    guint timer = 0;
} g_repeats;

void writeRepeats() {
    if (g_repeats.count > 0 && g_log)
        g_log("web view: the same refusal came " + std::to_string(g_repeats.count) + " more times");
    g_repeats.count = 0;
    if (g_repeats.timer) g_source_remove(std::exchange(g_repeats.timer, 0));
}

void logRefusal(std::string_view uri, std::string_view why) {
    std::string line = "web view: refused " + printable(std::string(uri.substr(0, kLoggedAddress)));
    if (uri.size() > kLoggedAddress) line += "…";
    line += ": ";
    line += why;
    if (line == g_repeats.line) {
        ++g_repeats.count;
        if (!g_repeats.timer)
            g_repeats.timer = g_timeout_add(
                1000,
                +[](gpointer) -> gboolean {
                    g_repeats.timer = 0;
                    writeRepeats();
                    return G_SOURCE_REMOVE;
                },
                nullptr);
        return;
    }
    writeRepeats();
    g_repeats.line = std::move(line);
    if (g_log) g_log(g_repeats.line);
}

void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* why) {
    GError* error = g_error_new(G_IO_ERROR, code, "%s", why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void onRequest(WebKitURISchemeRequest* request, gpointer) {
    const char* raw = webkit_uri_scheme_request_get_uri(request);
    const std::string_view uri = raw ? raw : "";
    if (!g_served) return refuse(request, G_IO_ERROR_NOT_FOUND, "not found");
    // The files are the application's own: a request of any other origin (a frame of an advert, a page
    // reached in the top view, a sandboxed document) is refused. WebKit sends the origin with every
    // request whose answer a page of another origin could read, and hands a synchronous XHR of any
    // origin our file whatever our headers say: this check is what keeps them out.
    SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = asked ? soup_message_headers_get_one(asked, "Origin") : nullptr;
    if (origin && g_served->pageOrigin() != origin) {
        logRefusal(uri, "asked by another origin (" + printable(std::string(origin).substr(0, 200)) + ")");
        return refuse(request, G_IO_ERROR_PERMISSION_DENIED, "asked by another origin");
    }
    common::ServedFile file = g_served->openServed(fromUtf8(uri));
    if (!file.found()) {
        if (file.missing) return refuse(request, G_IO_ERROR_NOT_FOUND, "not found");
        logRefusal(uri, file.error);
        return refuse(request, G_IO_ERROR_PERMISSION_DENIED, file.error.c_str());
    }
    GInputStream* stream = nullptr;
    gint64 size = 0;
    if (file.text) {
        size = gint64(file.text->size());
        auto* text = new std::string(std::move(*file.text));
        GBytes* bytes = g_bytes_new_with_free_func(
            text->data(), text->size(), +[](gpointer t) { delete static_cast<std::string*>(t); }, text);
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    } else {
        struct stat st {};
        ::fstat(file.fd, &st);
        size = st.st_size;
        // Reads go to blocking mode again; the descriptor was opened non-blocking only so that opening
        // could never wait.
        stream = g_unix_input_stream_new(file.fd, TRUE);
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, servedContentType(file.path, file.as));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", servedContentType(file.path, file.as));
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (file.as == Files::Served::Data)
        soup_message_headers_append(headers, "Content-Security-Policy", "sandbox");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

const char* servedContentType(const std::filesystem::path& file, Files::Served as) {
    struct Type {
        const char* ext;
        const char* type;
        bool active;  // runs as a page or script where it is loaded
    };
    static const Type kTypes[] = {
        {".html", "text/html; charset=utf-8", true},
        {".htm", "text/html; charset=utf-8", true},
        {".xhtml", "application/xhtml+xml", true},
        {".svg", "image/svg+xml", true},
        {".xml", "application/xml", true},
        {".js", "text/javascript; charset=utf-8", true},
        {".mjs", "text/javascript; charset=utf-8", true},
        {".css", "text/css; charset=utf-8", false},
        {".json", "application/json", false},
        {".txt", "text/plain; charset=utf-8", false},
        {".png", "image/png", false},
        {".jpg", "image/jpeg", false},
        {".jpeg", "image/jpeg", false},
        {".gif", "image/gif", false},
        {".webp", "image/webp", false},
        {".ico", "image/x-icon", false},
        {".wav", "audio/wav", false},
        {".mp3", "audio/mpeg", false},
        {".ogg", "audio/ogg", false},
        {".m4a", "audio/mp4", false},
        {".mp4", "video/mp4", false},
        {".webm", "video/webm", false},
        {".woff", "font/woff", false},
        {".woff2", "font/woff2", false},
        {".ttf", "font/ttf", false},
        {".wasm", "application/wasm", false},
    };
    const std::string ext = rt::asciiLowered(file.extension().string());
    for (const auto& t : kTypes)
        if (ext == t.ext) return as == Files::Served::Data && t.active ? "text/plain; charset=utf-8" : t.type;
    return "application/octet-stream";
}

void registerPageScheme(WebKitWebContext* context, const common::RealFiles& files,
                        std::function<void(std::string_view)> log) {
    g_served = &files;
    g_log = std::move(log);
    if (g_registeredOn == context) return;
    g_registeredOn = context;
    webkit_web_context_register_uri_scheme(context, kPageScheme, &onRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // A secure context like https (fetch, storage and media work), reachable by fetch and XHR.
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

void releasePageScheme(const common::RealFiles& files) {
    if (g_served != &files) return;
    writeRepeats();
    g_repeats.line.clear();
    g_served = nullptr;
    g_log = nullptr;
}

}  // namespace rt::desktop
