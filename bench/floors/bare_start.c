/* The floor of the start, memory and round-trip benches: a bare GTK 4 window with one WebKitGTK view of a
 * page, and a script at document start that navigates to the reserved address at DOMContentLoaded; the
 * program intercepts that navigation.
 *   bare_start URL WIDTH HEIGHT [ROUND_TRIPS]
 * Prints "intercept" at the first interception. With ROUND_TRIPS it then evaluates, that many times, a script
 * that navigates to the reserved address carrying a 1 KB record, intercepts it and starts the next one,
 * printing "round trip <microseconds>" for each. It runs until terminated. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit/webkit.h>

#include "bare_window.h"

static const char* g_url;
static int g_width, g_height, g_trips;
static int g_intercepts;
static gint64 g_sent;
static char* g_script;

static void next_trip(WebKitWebView* view) {
    g_sent = g_get_monotonic_time();
    webkit_web_view_evaluate_javascript(view, g_script, -1, NULL, NULL, NULL, NULL, NULL);
}

static gboolean decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
    (void)data;
    if (!bare_navigation_to(decision, type, "tuoba:")) return FALSE;
    webkit_policy_decision_ignore(decision);
    gint64 now = g_get_monotonic_time();
    if (g_intercepts++ == 0)
        printf("intercept\n");
    else
        printf("round trip %lld\n", (long long)(now - g_sent));
    fflush(stdout);
    if (g_intercepts <= g_trips) next_trip(view);
    return TRUE;
}

static void activate(GtkApplication* app, gpointer data) {
    (void)data;
    bare_window_open(app, g_width, g_height,
                     "document.addEventListener('DOMContentLoaded', function () {"
                     " location.href = 'tuoba:[CorlithData]' + "
                     "btoa('{\"method\":\"___onDomReady\",\"arguments\":[null]}');"
                     "});",
                     G_CALLBACK(decide), g_url);
}

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    g_url = argv[1];
    g_width = atoi(argv[2]);
    g_height = atoi(argv[3]);
    g_trips = argc > 4 ? atoi(argv[4]) : 0;
    gchar* encoded = bare_record_base64("}");
    g_script = g_strdup_printf("location.href = 'tuoba:[CorlithData]%s';", encoded);
    g_free(encoded);
    int code = bare_app_run(argv[0], G_CALLBACK(activate));
    g_free(g_script);
    return code;
}
