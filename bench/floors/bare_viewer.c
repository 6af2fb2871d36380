/* The floor of the idle bench: a bare GTK 4 window holding one WebKitGTK view of a page, nothing else.
 *   bare_viewer URL WIDTH HEIGHT */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit/webkit.h>

static const char* g_url;
static int g_width, g_height;

static void activate(GtkApplication* app, gpointer data) {
    (void)data;
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), g_width, g_height);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_url);
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    g_url = argv[1];
    g_width = atoi(argv[2]);
    g_height = atoi(argv[3]);
    GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
    char* args[] = {argv[0], NULL};
    int code = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return code;
}
