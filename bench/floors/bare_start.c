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
#include <string.h>
#include <webkit/webkit.h>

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
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || strncmp(uri, "tuoba:", 6) != 0) return FALSE;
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
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), g_width, g_height);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        "document.addEventListener('DOMContentLoaded', function () {"
        " location.href = 'tuoba:[CorlithData]' + "
        "btoa('{\"method\":\"___onDomReady\",\"arguments\":[null]}');"
        "});",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide), NULL);
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_url);
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    g_url = argv[1];
    g_width = atoi(argv[2]);
    g_height = atoi(argv[3]);
    g_trips = argc > 4 ? atoi(argv[4]) : 0;
    /* The record the shell's round trip carries each way: 1 KB of text in a call record, Base64 as the
     * page's encoder writes it. */
    GString* record = g_string_new("{\"method\":\"benchEcho\",\"arguments\":[{\"text\":\"");
    for (int i = 0; i < 1024; ++i) g_string_append_c(record, (char)('a' + i % 26));
    g_string_append(record, "\"}]}");
    gchar* encoded = g_base64_encode((const guchar*)record->str, record->len);
    g_script = g_strdup_printf("location.href = 'tuoba:[CorlithData]%s';", encoded);
    g_free(encoded);
    g_string_free(record, TRUE);
    GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
    char* args[] = {argv[0], NULL};
    int code = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    g_free(g_script);
    return code;
}
