// A small desktop notification service for tests: owns org.freedesktop.Notifications on the session bus
// and appends every Notify call to FILE as one JSON line {"app","summary","body"}. Ends on SIGTERM.
//   pelmo_notify_server FILE
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks incoming arguments against these signatures before it calls onCall, so the in
// arguments of Notify must stay in step with the format string read there, and each out list with
// the reply.
const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// The object is registered without user data, so onCall finds its state in these two globals. main
// sets the path before the loop starts.
std::string outFile;
guint32 nextId = 1;

std::string jsonText(const char* s) {
    std::string out = "\"";
    for (const char* p = s; *p; ++p) {
        // With a signed char, a UTF-8 byte such as 0xE4 would be negative, fall under 0x20 and be
        // escaped as a control character.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\')
            out += '\\', out += char(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += char(c);
    }
    return out + "\"";
}

// Each branch replies exactly once; the reply also gives up the invocation, which must not be
// touched afterwards.
void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer) {
    std::string m = method;
    if (m == "Notify") {
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        // The & forms borrow pointers from params, so nothing is freed here and the texts last
        // only as long as params. The null places skip actions, hints and timeout.
        g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr,
                      nullptr, nullptr);
        // Opened and closed for each call, so the line can be read by the time the caller has its
        // reply. If the file cannot be opened, the line is dropped and the caller still gets an
        // id.
        if (FILE* f = std::fopen(outFile.c_str(), "a")) {
            std::string line = "{\"app\":" + jsonText(app) + ",\"summary\":" + jsonText(summary) +
                               ",\"body\":" + jsonText(body) + "}\n";
            std::fputs(line.c_str(), f);
            std::fclose(f);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", nextId++));
    } else if (m == "GetCapabilities") {
        const char* caps[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "test", "pelmo", "1", "1.2"));
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmo_notify_server FILE\n");
        return 2;
    }
    outFile = argv[1];
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // Static, so that the captureless lambda below, passed as a plain C callback, can use it.
    static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
    g_bus_own_name(
        G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* bus, const char*, gpointer data) {
            // Runs once the bus is connected but before the name is requested, so the object
            // already answers when the name appears.
            g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                              static_cast<GDBusNodeInfo*>(data)->interfaces[0], &vtable,
                                              nullptr, nullptr, nullptr);
        },
        [](GDBusConnection*, const char*, gpointer) {
            // Owned: ready. Tests wait for this line.
            std::printf("ready\n");
            // Output to a pipe is buffered in blocks; without the flush a waiting test would not
            // see the line.
            std::fflush(stdout);
        },
        [](GDBusConnection*, const char*, gpointer) {
            // Also reached when there is no session bus. Exit status 1 sets this apart from wrong
            // usage (2) and a normal end (0).
            std::fprintf(stderr, "pelmo_notify_server: cannot own the name\n");
            std::exit(1);
        },
        info, nullptr);
    // GLib runs this callback from the main loop, not inside the signal handler, so it may call
    // GLib functions.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    return 0;
}
