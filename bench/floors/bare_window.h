/* What the start and round-trip floors share: their window (a bare GTK 4 window holding one WebKitGTK view
 * of a page, with a script at document start and the view's navigation decisions going to `decide`, if any),
 * the record a round trip carries, and the application around them. */
#pragma once

#include <gtk/gtk.h>
#include <string.h>
#include <webkit/webkit.h>

/* The same with the view's own user content (the window takes it). */
static void bare_window_open_with(GtkApplication* app, int width, int height, const char* script,
                                  GCallback decide, const char* url, WebKitUserContentManager* content) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    WebKitUserScript* user = webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
    g_object_unref(content);
    if (decide) g_signal_connect(view, "decide-policy", decide, NULL);
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_window_present(GTK_WINDOW(window));
}

static void bare_window_open(GtkApplication* app, int width, int height, const char* script, GCallback decide,
                             const char* url) {
    bare_window_open_with(app, width, height, script, decide, url, webkit_user_content_manager_new());
}

/* The record of the shell's round trip, Base64 as the page's encoder writes it: 1 KB of text in a call
 * record, then `tail` (the rest of the record after its arguments). Freed with g_free. */
static gchar* bare_record_base64(const char* tail) {
    GString* record = g_string_new("{\"method\":\"benchEcho\",\"arguments\":[{\"text\":\"");
    for (int i = 0; i < 1024; ++i) g_string_append_c(record, (char)('a' + i % 26));
    g_string_append(record, "\"}]");
    g_string_append(record, tail);
    gchar* encoded = g_base64_encode((const guchar*)record->str, record->len);
    g_string_free(record, TRUE);
    return encoded;
}

static int bare_app_run(char* argv0, GCallback activate) {
    GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", activate, NULL);
    char* args[] = {argv0, NULL};
    int code = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return code;
}

/* The address of a navigation that starts with `prefix`, or NULL for any other decision. */
static const char* bare_navigation_to(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      const char* prefix) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return NULL;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri && strncmp(uri, prefix, strlen(prefix)) == 0 ? uri : NULL;
}
