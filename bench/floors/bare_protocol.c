/* The bridge round trip with the page's own protocol and nothing of the shell: bare_start's window and view,
 * with the page bridge script at document start (call spacing 0, a page function that answers its
 * argument), and a host that speaks the protocol the least way it can: it reads the sequence number out of
 * each message, refuses the navigation, and confirms the message with the next host call in the same
 * script, as the shell does.
 *   bare_protocol URL WIDTH HEIGHT BRIDGE_SCRIPT ROUND_TRIPS
 * Prints "ready" when the page asks for its paths (its first call after the load), then "round trip
 * <microseconds>" for each host call -> page -> answer. It runs until terminated. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit/webkit.h>

#include "bare_window.h"

static const char kMark[] = "tuoba:[CorlithData]";
static const char* g_url;
static int g_width, g_height, g_trips, g_done;
static gboolean g_started;
static gint64 g_sent;
static char* g_page_script;
static char* g_call; /* the host call of every trip: CorlithBridge.doCall('<Base64 of the record>') */

static gboolean decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
    (void)data;
    const char* uri = bare_navigation_to(decision, type, kMark);
    if (!uri) return FALSE;
    gsize n = 0;
    guchar* bytes = g_base64_decode(uri + sizeof kMark - 1, &n);
    char* text = g_strndup((const char*)bytes, n);
    g_free(bytes);
    const char* seq = strstr(text, "\"seq\":");
    long long number = seq ? atoll(seq + 6) : -1;
    gboolean answer = strstr(text, "[CorlithMethod]benchEcho") != NULL;
    gboolean paths = strstr(text, "___getFilePaths") != NULL;
    g_free(text);
    webkit_policy_decision_ignore(decision);
    if (answer) {
        printf("round trip %lld\n", (long long)(g_get_monotonic_time() - g_sent));
        fflush(stdout);
        ++g_done;
    }
    char* script;
    if ((answer && g_done < g_trips) || (paths && !g_started)) {
        if (paths) {
            g_started = TRUE;
            printf("ready\n");
            fflush(stdout);
        }
        script = g_strdup_printf("%s;CorlithBridge.___received(%lld)", g_call, number);
        g_sent = g_get_monotonic_time();
    } else {
        script = g_strdup_printf("CorlithBridge.___received(%lld)", number);
    }
    webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
    g_free(script);
    return TRUE;
}

static void activate(GtkApplication* app, gpointer data) {
    (void)data;
    bare_window_open(app, g_width, g_height, g_page_script, G_CALLBACK(decide), g_url);
}

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    g_url = argv[1];
    g_width = atoi(argv[2]);
    g_height = atoi(argv[3]);
    g_trips = atoi(argv[5]);
    gchar* bridge = NULL;
    if (!g_file_get_contents(argv[4], &bridge, NULL, NULL)) return 2;
    g_page_script = g_strdup_printf(
        "%s\nCorlithBridge.setCallDelay(0);window.benchEcho = function (record) { return record; };", bridge);
    g_free(bridge);
    /* The answer asked for under the callback mark. */
    gchar* encoded = bare_record_base64(",\"callBack\":\"[CorlithMethod]benchEcho\"}");
    g_call = g_strdup_printf("CorlithBridge.doCall('%s')", encoded);
    g_free(encoded);
    int code = bare_app_run(argv[0], G_CALLBACK(activate));
    g_free(g_call);
    g_free(g_page_script);
    return code;
}
