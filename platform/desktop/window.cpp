#include "platform/desktop/window.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>

#include "platform/desktop/compat.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/keys.h"
#include "platform/desktop/web_view.h"
#include "platform/render/renderer.h"
#include "runtime/display/stage.h"

namespace rt::desktop {

DesktopWindow::DesktopWindow(DesktopPlatform& platform, Stage& stage, ScreenSize stageSize,
                             const std::string& title)
    : platform_(platform), stage_(stage), stageSize_(stageSize) {
    window_ = gtk_window_new();
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());

    int mw = 0, mh = 0;
    compat::monitorSize(mw, mh);
    double s = windowScale(stageSize_, {mw, mh});
    scale_ = s;
    gtk_window_set_default_size(GTK_WINDOW(window_), int(std::lround(stageSize_.width * s)),
                                int(std::lround(stageSize_.height * s)));

    overlay_ = gtk_overlay_new();
    area_ = gtk_drawing_area_new();
    gtk_widget_set_focusable(area_, TRUE);
    gtk_widget_set_hexpand(area_, TRUE);
    gtk_widget_set_vexpand(area_, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), &DesktopWindow::draw, this, nullptr);
    g_signal_connect(area_, "resize", G_CALLBACK(&DesktopWindow::onResize), this);
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), area_);
    g_signal_connect(overlay_, "get-child-position", G_CALLBACK(&DesktopWindow::onChildPosition), this);
    gtk_window_set_child(GTK_WINDOW(window_), overlay_);

    GtkEventController* pointer = gtk_event_controller_legacy_new();
    g_signal_connect(pointer, "event", G_CALLBACK(&DesktopWindow::onPointer), this);
    gtk_widget_add_controller(area_, pointer);

    // Capture phase: the device keys reach the platform even while the page has the keyboard focus.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&DesktopWindow::onKeyPressed), this);
    g_signal_connect(keys, "key-released", G_CALLBACK(&DesktopWindow::onKeyReleased), this);
    gtk_widget_add_controller(window_, keys);

    g_signal_connect(window_, "close-request", G_CALLBACK(&DesktopWindow::onCloseRequest), this);
    g_signal_connect(window_, "map", G_CALLBACK(&DesktopWindow::onMapChanged), this);
    g_signal_connect(window_, "unmap", G_CALLBACK(&DesktopWindow::onMapChanged), this);
    g_signal_connect(window_, "realize", G_CALLBACK(&DesktopWindow::onRealize), this);

    tickId_ = gtk_widget_add_tick_callback(area_, &DesktopWindow::onTick, this, nullptr);
    // The frame clock stops while the window is not shown; frames go on from a plain timer then.
    backupSource_ = g_timeout_add(16, &DesktopWindow::onBackupTick, this);
}

DesktopWindow::~DesktopWindow() {
    if (backupSource_) g_source_remove(backupSource_);
    if (shotTimeout_) g_source_remove(shotTimeout_);
    if (shotIdle_) g_source_remove(shotIdle_);
    if (frameClock_ && paintHandler_) g_signal_handler_disconnect(frameClock_, paintHandler_);
    if (tickId_) gtk_widget_remove_tick_callback(area_, tickId_);
    if (surface_ && surfaceHandler_) g_signal_handler_disconnect(surface_, surfaceHandler_);
    for (auto* v : views_) v->windowGone();
    views_.clear();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(overlay_, this);
    g_signal_handlers_disconnect_by_data(area_, this);
    gtk_window_destroy(GTK_WINDOW(window_));
    g_object_unref(window_);
}

void DesktopWindow::present() { gtk_window_present(GTK_WINDOW(window_)); }

void DesktopWindow::setFrameRate(double fps) {
    if (std::isfinite(fps) && fps > 0) frameIntervalUs_ = 1e6 / std::clamp(fps, 0.01, 1000.0);
}

// ---- drawing and frames ----------------------------------------------------------------------------

void DesktopWindow::draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    std::uint32_t c = self->stage_.color();
    // The stage's colour also fills what the window shows beyond the stage (a window of another shape,
    // the fraction of a pixel that the scale leaves at the edges).
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_save(cr);
    cairo_translate(cr, self->origin_.x, self->origin_.y);
    cairo_scale(cr, self->scale_, self->scale_);
    cairo_rectangle(cr, 0, 0, self->stageSize_.width, self->stageSize_.height);
    cairo_clip(cr);
    // The renderer sets absolute matrices, so it is given the whole transform to the device.
    cairo_matrix_t cm;
    cairo_get_matrix(cr, &cm);
    Matrix base{cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
    rt::guarded([&] { render::drawTree(cr, self->stage_, base); });
    cairo_restore(cr);
    self->drawnRevision_ = DisplayObject::revision();
}

void DesktopWindow::onResize(GtkDrawingArea*, int width, int height, gpointer data) {
    static_cast<DesktopWindow*>(data)->updateScale(width, height);
}

void DesktopWindow::updateScale(int width, int height) {
    if (width <= 0 || height <= 0) return;
    double s = std::min(double(width) / stageSize_.width, double(height) / stageSize_.height);
    Point o{(width - stageSize_.width * s) / 2, (height - stageSize_.height * s) / 2};
    if (s == scale_ && o == origin_) return;
    bool zoomChanged = s != scale_;
    scale_ = s;
    origin_ = o;
    if (zoomChanged)
        for (auto* v : views_) v->setZoom(s);
    relayout();
    gtk_widget_queue_draw(area_);
}

gboolean DesktopWindow::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    self->lastTickUs_ = g_get_monotonic_time();
    self->frame(gdk_frame_clock_get_frame_time(clock));
    return G_SOURCE_CONTINUE;
}

gboolean DesktopWindow::onBackupTick(gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    gint64 now = g_get_monotonic_time();
    if (now - self->lastTickUs_ > 100000) self->frame(now);
    return G_SOURCE_CONTINUE;
}

void DesktopWindow::frame(gint64 nowUs) {
    // The display refreshes at its own rate; frames run at the stage's rate, never faster.
    if (double(nowUs - lastFrameUs_) < frameIntervalUs_ * 0.75) return;
    lastFrameUs_ = nowUs;
    platform_.runFrame();
    if (DisplayObject::revision() != drawnRevision_) gtk_widget_queue_draw(area_);
}

// ---- web views -------------------------------------------------------------------------------------

void DesktopWindow::addWebView(DesktopWebView* view) {
    views_.push_back(view);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), view->widget());
    gtk_overlay_set_clip_overlay(GTK_OVERLAY(overlay_), view->widget(), TRUE);
}

void DesktopWindow::removeWebView(DesktopWebView* view) {
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return;
    views_.erase(it);
    if (view->widget()) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), view->widget());
}

void DesktopWindow::relayout() { gtk_widget_queue_allocate(overlay_); }

gboolean DesktopWindow::onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* out, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    for (auto* v : self->views_) {
        if (v->widget() != child) continue;
        Rect r = v->viewport();
        double s = self->scale_;
        int x0 = int(std::lround(self->origin_.x + r.x * s)),
            y0 = int(std::lround(self->origin_.y + r.y * s));
        int x1 = int(std::lround(self->origin_.x + r.right() * s)),
            y1 = int(std::lround(self->origin_.y + r.bottom() * s));
        *out = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
        return TRUE;
    }
    return FALSE;
}

// ---- input -----------------------------------------------------------------------------------------

gboolean DesktopWindow::onPointer(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    GdkEventType type = gdk_event_get_event_type(event);
    double wx = 0, wy = 0;
    bool hasPoint = compat::eventPosition(self->area_, event, wx, wy);
    Point p = self->toStage(wx, wy);
    Stage& stage = self->stage_;
    switch (type) {
        case GDK_BUTTON_PRESS: {
            guint button = gdk_button_event_get_button(event);
            if (button == 8) {  // the mouse's Back button
                self->platform_.deviceKey(DeviceKey::Back);
                return TRUE;
            }
            if (button != GDK_BUTTON_PRIMARY || !hasPoint) return FALSE;
            gtk_widget_grab_focus(self->area_);  // keys go to the stage again, not the page
            rt::guarded([&] {
                stage.pointerMove(p.x, p.y);
                stage.pointerDown(p.x, p.y);
            });
            return TRUE;
        }
        case GDK_BUTTON_RELEASE:
            if (gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY || !hasPoint) return FALSE;
            rt::guarded([&] { stage.pointerUp(p.x, p.y); });
            return TRUE;
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
            // The first finger drives the pointer; others would need multi-touch notices.
            if (!gdk_event_get_pointer_emulated(event) || !hasPoint) return FALSE;
            rt::guarded([&] {
                if (type == GDK_TOUCH_BEGIN) {
                    stage.pointerMove(p.x, p.y);
                    stage.pointerDown(p.x, p.y);
                } else if (type == GDK_TOUCH_UPDATE) {
                    stage.pointerMove(p.x, p.y);
                } else {
                    stage.pointerUp(p.x, p.y);
                }
            });
            return TRUE;
        case GDK_MOTION_NOTIFY:
            if (!hasPoint) return FALSE;
            rt::guarded([&] { stage.pointerMove(p.x, p.y); });
            return TRUE;
        case GDK_LEAVE_NOTIFY:
            rt::guarded([&] { stage.pointerLeave(); });
            return FALSE;
        case GDK_SCROLL: {
            if (!hasPoint) return FALSE;
            int delta = 0;
            switch (gdk_scroll_event_get_direction(event)) {
                case GDK_SCROLL_UP:
                    delta = 3;
                    break;
                case GDK_SCROLL_DOWN:
                    delta = -3;
                    break;
                case GDK_SCROLL_SMOOTH: {
                    double dx = 0, dy = 0;
                    gdk_scroll_event_get_deltas(event, &dx, &dy);
                    delta = int(std::lround(-dy * 3));
                    break;
                }
                default:
                    break;
            }
            if (delta) rt::guarded([&] { stage.wheel(p.x, p.y, delta); });
            return TRUE;
        }
        default:
            return FALSE;
    }
}

gboolean DesktopWindow::onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                     gpointer data) {
    return static_cast<DesktopWindow*>(data)->keyEvent(keyval, state, true);
}

void DesktopWindow::onKeyReleased(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                  gpointer data) {
    static_cast<DesktopWindow*>(data)->keyEvent(keyval, state, false);
}

bool DesktopWindow::keyEvent(guint keyval, GdkModifierType state, bool down) {
    if (auto device = deviceKeyOf(keyval)) {
        if (down) platform_.deviceKey(*device);  // the press and its release, as a device key gives them
        return true;
    }
    // Other keys belong to the page while it has the keyboard focus.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
    for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w))
        if (WEBKIT_IS_WEB_VIEW(w)) return false;
    KeyInput k;
    k.keyCode = keyCodeOf(keyval);
    k.charCode = gdk_keyval_to_unicode(keyval);
    k.ctrl = state & GDK_CONTROL_MASK;
    k.alt = state & GDK_ALT_MASK;
    k.shift = state & GDK_SHIFT_MASK;
    k.down = down;
    if (!k.keyCode && !k.charCode) return false;
    platform_.keyInput(k);
    return true;
}

// ---- lifecycle -------------------------------------------------------------------------------------

gboolean DesktopWindow::onCloseRequest(GtkWindow*, gpointer data) {
    static_cast<DesktopWindow*>(data)->platform_.requestQuit();
    return TRUE;  // the platform ends the loop; the window goes with it
}

void DesktopWindow::onRealize(GtkWidget*, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    self->surface_ = gtk_native_get_surface(GTK_NATIVE(self->window_));
    if (self->surface_)
        self->surfaceHandler_ = g_signal_connect(self->surface_, "notify::state",
                                                 G_CALLBACK(&DesktopWindow::onSurfaceState), self);
}

void DesktopWindow::onMapChanged(GtkWidget*, gpointer data) {
    static_cast<DesktopWindow*>(data)->updateShown();
}

void DesktopWindow::onSurfaceState(GObject*, GParamSpec*, gpointer data) {
    static_cast<DesktopWindow*>(data)->updateShown();
}

bool DesktopWindow::shown() const {
    return gtk_widget_get_mapped(window_) && !compat::surfaceMinimized(surface_);
}

void DesktopWindow::updateShown() {
    bool now = shown();
    if (now == shown_) return;
    shown_ = now;
    platform_.windowShown(now);
}

// ---- screenshot ------------------------------------------------------------------------------------

std::string DesktopWindow::screenshot(const std::filesystem::path& file) {
    GdkTexture* texture = compat::renderWidget(overlay_);
    if (!texture) {
        // Not on screen: the display tree alone, at stage size.
        auto bmp = render::renderStage(stage_);
        if (!bmp) return "nothing to draw";
        return render::writePNG(*bmp, file.string());
    }
    gboolean ok = gdk_texture_save_to_png(texture, file.c_str());
    g_object_unref(texture);
    return ok ? "" : "cannot write " + file.string();
}

}  // namespace rt::desktop

namespace rt::desktop {

void DesktopWindow::screenshotAfterPaint(const std::filesystem::path& file,
                                         std::function<void(std::string)> done) {
    shots_.push_back({file, std::move(done)});
    gtk_widget_queue_draw(area_);
    if (!shotTimeout_) shotTimeout_ = g_timeout_add(300, &DesktopWindow::onShotTimeout, this);
}

void DesktopWindow::onAfterPaint(GdkFrameClock*, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    if (self->shots_.empty() || self->shotIdle_) return;
    // Not inside the paint itself: rendering the window again there would nest frames.
    self->shotIdle_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            auto* w = static_cast<DesktopWindow*>(d);
            w->shotIdle_ = 0;
            w->takePendingShots();
            return G_SOURCE_REMOVE;
        },
        self, nullptr);
}

gboolean DesktopWindow::onShotTimeout(gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    self->shotTimeout_ = 0;
    self->takePendingShots();  // no paint came (hidden window): the last drawn state
    return G_SOURCE_REMOVE;
}

void DesktopWindow::takePendingShots() {
    if (shotTimeout_) g_source_remove(shotTimeout_);
    shotTimeout_ = 0;
    auto shots = std::move(shots_);
    shots_.clear();
    for (auto& s : shots) {
        std::string error = screenshot(s.file);
        if (s.done) rt::guarded([&] { s.done(error); });
    }
}

}  // namespace rt::desktop
