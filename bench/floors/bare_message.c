/* The floor of the page API's round trip: a bare GTK 4 window with one WebKitGTK view of a page, a script
 * message handler with a reply (WebKit's own), and a script at document start that, once the document has
 * loaded, sends 1 KB of text with `await window.webkit.messageHandlers.bench.postMessage(text)` again and
 * again; the host answers each with the same 1 KB.
 *   bare_message URL WIDTH HEIGHT ROUND_TRIPS
 * Prints "round trip <microseconds>" ROUND_TRIPS times, then exits: the time from one message's arrival at
 * the host to the next one's, on the host's clock, as bench_page_api measures the shell. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit/webkit.h>

#include "bare_window.h"

static const char* g_url;
static int g_width, g_height, g_trips;
static int g_arrivals;
static gint64 g_last;

static gboolean on_message(WebKitUserContentManager* content, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    (void)content;
    (void)data;
    gint64 now = g_get_monotonic_time();
    if (g_arrivals++ > 0) {
        printf("round trip %lld\n", (long long)(now - g_last));
        fflush(stdout);
    }
    g_last = now;
    if (g_arrivals > g_trips) exit(0);
    char* text = jsc_value_to_string(value);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_free(text);
    return TRUE;
}

static void activate(GtkApplication* app, gpointer data) {
    (void)data;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
    gchar* script = g_strdup(
        "document.addEventListener('DOMContentLoaded', async function () {"
        " var port = window.webkit.messageHandlers.bench, text = '';"
        " for (var i = 0; i < 1024; i++) text += String.fromCharCode(97 + i % 26);"
        " for (;;) { var r = await port.postMessage(text); if (r !== text) throw new Error('answered "
        "otherwise'); }"
        "});");
    bare_window_open_with(app, g_width, g_height, script, NULL, g_url, content);
    g_free(script);
}

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    g_url = argv[1];
    g_width = atoi(argv[2]);
    g_height = atoi(argv[3]);
    g_trips = atoi(argv[4]);
    return bare_app_run(argv[0], G_CALLBACK(activate));
}
