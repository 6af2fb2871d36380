// The one place where differences between GTK 4 and WebKitGTK 6 releases are handled. Everything else in
// platform/desktop calls these wrappers instead of version-specific API.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <vector>

namespace rt::desktop::compat {

// Pixels of a texture as premultiplied B8G8R8A8 (Cairo's ARGB32 on little-endian), stride = width * 4.
// GdkTextureDownloader (4.10) lets the format be chosen; 4.8 only has the default-format download, which is
// that very layout.
inline std::vector<std::uint8_t> downloadTexture(GdkTexture* texture, int& width, int& height) {
    width = gdk_texture_get_width(texture);
    height = gdk_texture_get_height(texture);
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
#if GTK_CHECK_VERSION(4, 10, 0)
    GdkTextureDownloader* d = gdk_texture_downloader_new(texture);
    gdk_texture_downloader_set_format(d, GDK_MEMORY_DEFAULT);
    gdk_texture_downloader_download_into(d, pixels.data(), std::size_t(width) * 4);
    gdk_texture_downloader_free(d);
#else
    gdk_texture_download(texture, pixels.data(), std::size_t(width) * 4);
#endif
    return pixels;
}

// The first monitor's size in application pixels, or 0x0 when the display has none.
inline void monitorSize(int& width, int& height) {
    width = height = 0;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) return;
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    g_object_unref(monitor);
    width = geometry.width;
    height = geometry.height;
}

// Whether a toplevel surface is minimised (its window is not seen).
inline bool surfaceMinimized(GdkSurface* surface) {
    if (!surface || !GDK_IS_TOPLEVEL(surface)) return false;
    return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

// The address evaluated as a script; WebKitGTK 6 has no javascript: loads through load_uri.
// `world`: the name of a script world (nullptr: the page's own).
inline void evaluateScript(WebKitWebView* view, const char* script, gssize length, GCancellable* cancel,
                           GAsyncReadyCallback done, gpointer data, const char* world = nullptr) {
    webkit_web_view_evaluate_javascript(view, script, length, world, nullptr, cancel, done, data);
}

inline JSCValue* evaluateScriptFinish(WebKitWebView* view, GAsyncResult* result, GError** error) {
    return webkit_web_view_evaluate_javascript_finish(view, result, error);
}

// A pointer event's position in a widget's own coordinates. Events carry surface coordinates; the native
// widget may sit inside its surface (client-side decorations), so both offsets are taken out.
inline bool eventPosition(GtkWidget* widget, GdkEvent* event, double& x, double& y) {
    double sx = 0, sy = 0;
    if (!gdk_event_get_position(event, &sx, &sy)) return false;
    GtkNative* native = gtk_widget_get_native(widget);
    if (!native) return false;
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    graphene_point_t in = GRAPHENE_POINT_INIT(float(sx - nx), float(sy - ny)), out;
    if (!gtk_widget_compute_point(GTK_WIDGET(native), widget, &in, &out)) return false;
    x = out.x;
    y = out.y;
    return true;
}

// A style provider for one widget alone. Per-widget providers are deprecated from 4.10 in favour of the
// display's, which would reach every window.
inline void addStyleProvider(GtkWidget* widget, GtkStyleProvider* provider) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), provider,
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

inline void loadStyle(GtkCssProvider* provider, const char* css) {
#if GTK_CHECK_VERSION(4, 12, 0)
    gtk_css_provider_load_from_string(provider, css);
#else
    gtk_css_provider_load_from_data(provider, css, -1);
#endif
}

}  // namespace rt::desktop::compat
