#include "platform/desktop/window.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/desktop/compat.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/keys.h"
#include "platform/desktop/web_view.h"
#include "platform/render/renderer.h"
#include "runtime/display/frame.h"
#include "runtime/display/stacking.h"
#include "runtime/display/stage.h"
#include "runtime/events/keyboard_event.h"

// The upper layer's widget: a drawing area that is there for picking only where the tree draws above the
// page, so a press elsewhere reaches the page under it.
struct PelmoAboveLayer {
    GtkDrawingArea parent;
    rt::desktop::DesktopWindow* window;
};
struct PelmoAboveLayerClass {
    GtkDrawingAreaClass parent;
};
G_DEFINE_TYPE(PelmoAboveLayer, pelmo_above_layer, GTK_TYPE_DRAWING_AREA)

static gboolean pelmo_above_layer_contains(GtkWidget* widget, double x, double y) {
    auto* self = reinterpret_cast<PelmoAboveLayer*>(widget);
    return self->window && self->window->treeAbovePageAt(x, y);
}
static void pelmo_above_layer_class_init(PelmoAboveLayerClass* c) {
    GTK_WIDGET_CLASS(c)->contains = pelmo_above_layer_contains;
}
static void pelmo_above_layer_init(PelmoAboveLayer* self) { self->window = nullptr; }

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
    above_ = GTK_WIDGET(g_object_new(pelmo_above_layer_get_type(), nullptr));
    reinterpret_cast<PelmoAboveLayer*>(above_)->window = this;
    gtk_widget_set_focusable(above_, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(above_), &DesktopWindow::drawAbove, this, nullptr);
    gtk_widget_set_visible(above_, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), above_);
    g_signal_connect(overlay_, "get-child-position", G_CALLBACK(&DesktopWindow::onChildPosition), this);
    gtk_window_set_child(GTK_WINDOW(window_), overlay_);
    background_ = gtk_css_provider_new();
    compat::addStyleProvider(window_, GTK_STYLE_PROVIDER(background_));
    updateBackground();

    for (GtkWidget* layer : {area_, above_}) {
        GtkEventController* pointer = gtk_event_controller_legacy_new();
        g_signal_connect(pointer, "event", G_CALLBACK(&DesktopWindow::onPointer), this);
        gtk_widget_add_controller(layer, pointer);
    }

    // The mouse's Back button is the device's Back key wherever the pointer is: taken in the capture phase,
    // before the page's web view under the pointer gets the press.
    GtkEventController* back = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(back, GTK_PHASE_CAPTURE);
    g_signal_connect(back, "event", G_CALLBACK(&DesktopWindow::onBackButton), this);
    gtk_widget_add_controller(window_, back);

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

    // Frames run from a plain timer, not from a tick callback of the frame clock: a tick callback keeps GTK's
    // whole frame cycle running on every refresh even when nothing is to be drawn, which costs an idle
    // shell a good part of a core. The window draws when the tree changed (frame() queues it). The timer
    // itself stops while frames have nothing to do, and starts again when they have (startFrames).
    startFrames();
}

void DesktopWindow::startFrames() {
    frameWake_ = 0;
    if (!backupSource_) backupSource_ = g_timeout_add(16, &DesktopWindow::onBackupTick, this);
    // The frame that was asked for runs now, not a timer period later.
    if (!wakeSource_)
        wakeSource_ = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* self = static_cast<DesktopWindow*>(data);
                self->wakeSource_ = 0;
                self->frame(g_get_monotonic_time());
                return G_SOURCE_REMOVE;
            },
            this);
}

DesktopWindow::~DesktopWindow() {
    cancelFrameWake(frameWake_);
    if (backupSource_) g_source_remove(backupSource_);
    if (wakeSource_) g_source_remove(wakeSource_);
    for (auto& shot : shots_) abandonShot(*shot);
    shots_.clear();
    if (tickId_) gtk_widget_remove_tick_callback(area_, tickId_);
    if (surface_ && surfaceHandler_) g_signal_handler_disconnect(surface_, surfaceHandler_);
    for (auto* v : views_) v->windowGone();
    views_.clear();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(overlay_, this);
    g_signal_handlers_disconnect_by_data(area_, this);
    g_signal_handlers_disconnect_by_data(above_, this);
    reinterpret_cast<PelmoAboveLayer*>(above_)->window = nullptr;
    gtk_window_destroy(GTK_WINDOW(window_));
    g_object_unref(window_);
    g_object_unref(background_);
}

void DesktopWindow::present() { gtk_window_present(GTK_WINDOW(window_)); }

void DesktopWindow::setFrameRate(double fps) {
    if (std::isfinite(fps) && fps > 0) frameIntervalUs_ = 1e6 / std::clamp(fps, 0.01, 1000.0);
}

// ---- drawing and frames ----------------------------------------------------------------------------

void DesktopWindow::draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    self->paint(cr, self->scale_, self->origin_);
    self->drawnRevision_ = DisplayObject::revision();
}

void DesktopWindow::drawAbove(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    if (auto at = self->pageStandIn()) self->paintTree(cr, self->scale_, self->origin_, {at.get(), true});
}

void DesktopWindow::paint(cairo_t* cr, double scale, Point origin) {
    std::uint32_t c = stage_.color();
    // The stage's colour also fills what the window shows beyond the stage (a window of another shape,
    // the fraction of a pixel that the scale leaves at the edges).
    cairo_save(cr);
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_restore(cr);
    auto at = pageStandIn();
    paintTree(cr, scale, origin, {at.get(), false});
}

void DesktopWindow::paintTree(cairo_t* cr, double scale, Point origin, const render::Split& split) {
    cairo_save(cr);
    cairo_translate(cr, origin.x, origin.y);
    cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, 0, 0, stageSize_.width, stageSize_.height);
    cairo_clip(cr);
    // The renderer sets absolute matrices, so it is given the whole transform to the device.
    cairo_matrix_t cm;
    cairo_get_matrix(cr, &cm);
    Matrix base{cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
    rt::guarded([&] { render::drawTree(cr, stage_, base, split); });
    cairo_restore(cr);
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
    relayout();  // also decides again whether a page covers the window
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
    // Nothing listens for frames and nothing changed: no timer until that changes.
    if (!self->wakeSource_ && !self->frameWake_)
        self->frameWake_ = sleepFramesIfIdle([self] { self->startFrames(); });
    if (!self->frameWake_) return G_SOURCE_CONTINUE;
    self->backupSource_ = 0;
    return G_SOURCE_REMOVE;
}

void DesktopWindow::frame(gint64 nowUs) {
    // The display refreshes at its own rate; frames run at the stage's rate, never faster.
    if (double(nowUs - lastFrameUs_) < frameIntervalUs_ * 0.75) return;
    lastFrameUs_ = nowUs;
    runFrame();
    if (DisplayObject::revision() != drawnRevision_) {
        updateBackground();
        gtk_widget_queue_draw(area_);
        updateAbove();
    }
}

std::shared_ptr<const DisplayObject> DesktopWindow::pageStandIn() const {
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        DesktopWebView* v = *it;
        if (!v->attached() || v->disposed() || v->viewport().isEmpty()) continue;
        auto at = v->standIn();
        return at && at->stage() == &stage_ ? at : nullptr;
    }
    return nullptr;
}

bool DesktopWindow::treeAbovePageAt(double x, double y) const {
    auto at = pageStandIn();
    return at && drawnAboveAt(*at, toStage(x, y));
}

void DesktopWindow::updateAbove() {
    auto at = pageStandIn();
    bool shown = at && drawnAbove(*at);
    if (shown != aboveShown_) {
        aboveShown_ = shown;
        gtk_widget_set_visible(above_, shown);
    }
    if (shown) gtk_widget_queue_draw(above_);
}

// The window's own background is the stage colour: where a page covers the stage and the stage layer is
// left out, it fills what the window shows beyond the stage, as the stage layer would.
void DesktopWindow::updateBackground() {
    std::uint32_t c = stage_.color();
    if (c == backgroundColor_) return;
    backgroundColor_ = c;
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%06x; }", unsigned(c));
    compat::loadStyle(background_, css);
}

void DesktopWindow::runFrame() {
    ++framesRun_;
    setFrameRate(stage_.frameRate());
    rt::guarded([&] { rt::runFrame(stage_); });
}

// ---- web views -------------------------------------------------------------------------------------

void DesktopWindow::addWebView(DesktopWebView* view) {
    views_.push_back(view);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), view->widget());
    gtk_widget_insert_before(view->widget(), overlay_, above_);  // under the tree's upper layer
    gtk_overlay_set_clip_overlay(GTK_OVERLAY(overlay_), view->widget(), TRUE);
}

void DesktopWindow::removeWebView(DesktopWebView* view) {
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return;
    views_.erase(it);
    if (view->widget()) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), view->widget());
}

void DesktopWindow::relayout() {
    gtk_widget_queue_allocate(overlay_);
    updateCover();
    updateAbove();
}

// Where an attached page covers the stage, the stage layer under it is never seen: it is left out of the
// window's drawing (no redraw, no texture to composite) until the page no longer covers it. What the window
// shows beyond the stage (another shape, the fraction of a pixel the scale leaves at the edges) is then the
// window's background, which has the stage colour.
void DesktopWindow::updateCover() {
    int w = gtk_widget_get_width(overlay_), h = gtk_widget_get_height(overlay_);
    GdkRectangle shown =
        placement({0, 0, double(stageSize_.width), double(stageSize_.height)}, scale_, origin_);
    bool covered = false;
    for (auto* v : views_) {
        if (!v->attached() || v->disposed() || w <= 0 || h <= 0) continue;
        GdkRectangle r = placement(v->viewport(), scale_, origin_);
        if (r.x <= shown.x && r.y <= shown.y && r.x + r.width >= shown.x + shown.width &&
            r.y + r.height >= shown.y + shown.height)
            covered = true;
    }
    if (covered == stageCovered_) return;
    stageCovered_ = covered;
    gtk_widget_set_child_visible(area_, !covered);
    if (!covered) gtk_widget_queue_draw(area_);
}

GdkRectangle DesktopWindow::placement(const Rect& r, double s, Point origin) {
    int x0 = int(std::lround(origin.x + r.x * s)), y0 = int(std::lround(origin.y + r.y * s));
    int x1 = int(std::lround(origin.x + r.right() * s)), y1 = int(std::lround(origin.y + r.bottom() * s));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

gboolean DesktopWindow::onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* out, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    for (auto* v : self->views_) {
        if (v->widget() != child) continue;
        *out = placement(v->viewport(), self->scale_, self->origin_);
        return TRUE;
    }
    return FALSE;
}

// ---- input -----------------------------------------------------------------------------------------

gboolean DesktopWindow::onPointer(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    GtkWidget* layer = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));  // one of two
    GdkEventType type = gdk_event_get_event_type(event);
    double wx = 0, wy = 0;
    bool hasPoint = compat::eventPosition(layer, event, wx, wy);
    Point p = self->toStage(wx, wy);
    Stage& stage = self->stage_;
    switch (type) {
        case GDK_BUTTON_PRESS: {
            if (gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY || !hasPoint) return FALSE;
            gtk_widget_grab_focus(layer);  // keys go to the stage again, not the page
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

gboolean DesktopWindow::onBackButton(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    GdkEventType type = gdk_event_get_event_type(event);
    if ((type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE) || gdk_button_event_get_button(event) != 8)
        return FALSE;
    if (type == GDK_BUTTON_PRESS) static_cast<DesktopWindow*>(data)->platform_.pressKey(Keyboard::BACK);
    return TRUE;  // its release too: nothing below sees half a click
}

gboolean DesktopWindow::onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                     gpointer data) {
    return static_cast<DesktopWindow*>(data)->key(keyval, state, true);
}

void DesktopWindow::onKeyReleased(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                  gpointer data) {
    static_cast<DesktopWindow*>(data)->key(keyval, state, false);
}

bool DesktopWindow::key(guint keyval, GdkModifierType state, bool down) {
    if (auto device = deviceKeyOf(keyval)) {
        // The press and its release, as a device key gives them.
        if (down) platform_.pressKey(*device == DeviceKey::Back ? Keyboard::BACK : Keyboard::MENU);
        return true;
    }
    // Other keys belong to the page while it has the keyboard focus.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
    for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w))
        if (WEBKIT_IS_WEB_VIEW(w)) return false;
    unsigned keyCode = keyCodeOf(keyval), charCode = gdk_keyval_to_unicode(keyval);
    if (!keyCode && !charCode) return false;
    KeyboardEvent e(down ? KeyboardEvent::KEY_DOWN : KeyboardEvent::KEY_UP, keyCode, charCode);
    e.ctrlKey = state & GDK_CONTROL_MASK;
    e.altKey = state & GDK_ALT_MASK;
    e.shiftKey = state & GDK_SHIFT_MASK;
    platform_.deliverKey(e);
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
    if (!everShown_) {
        // The application starts in the foreground; the first showing of the window is no change.
        everShown_ = now;
        return;
    }
    platform_.setActive(now);
}

// ---- screenshot ------------------------------------------------------------------------------------
// A copy of the window's own last frame (gtk_widget_paintable) is no use here: GTK drops a widget's frame
// as soon as a redraw is queued, which an animated page or a changed tree does all the time, and it then
// yields nothing at all. So the tree is drawn again as the window draws it, and each web view's pixels
// come from WebKit itself, painted where the overlay places the view.

struct DesktopWindow::Shot {
    DesktopWindow* window = nullptr;  // null once the answer is no longer wanted
    std::filesystem::path file;
    std::function<void(std::string)> done;
    cairo_surface_t* surface = nullptr;
    cairo_surface_t* above = nullptr;  // the tree above the page, put over the pages' pixels
    struct Layer {
        GdkRectangle place;
        GdkTexture* texture = nullptr;
        bool answered = false;
    };
    std::vector<Layer> layers;  // bottom to top, as the overlay stacks the views
    int pending = 0;
    std::string error;
    guint timeout = 0;
    ~Shot() {
        for (auto& l : layers)
            if (l.texture) g_object_unref(l.texture);
        if (surface) cairo_surface_destroy(surface);
        if (above) cairo_surface_destroy(above);
    }
};

namespace {
// WebKit answers in a few milliseconds; a page whose process hangs must not keep the answer forever.
constexpr guint kShotWaitMs = 5000;
}  // namespace

void DesktopWindow::screenshot(const std::filesystem::path& file, std::function<void(std::string)> done) {
    auto shot = std::make_shared<Shot>();
    shot->window = this;
    shot->file = file;
    shot->done = std::move(done);
    int w = gtk_widget_get_width(overlay_), h = gtk_widget_get_height(overlay_);
    double s = scale_;
    Point o = origin_;
    if (w <= 0 || h <= 0) {  // never laid out: the stage at its own size
        w = stageSize_.width;
        h = stageSize_.height;
        s = 1;
        o = {};
    }
    shot->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(shot->surface);
    paint(cr, s, o);
    cairo_destroy(cr);
    if (auto at = pageStandIn(); at && drawnAbove(*at)) {
        shot->above = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* ca = cairo_create(shot->above);
        paintTree(ca, s, o, {at.get(), true});
        cairo_destroy(ca);
    }

    for (auto* v : views_)
        if (v->attached() && !v->disposed() && !v->viewport().isEmpty())
            shot->layers.push_back({placement(v->viewport(), s, o)});
    shots_.push_back(shot);
    if (shot->layers.empty()) {
        // Answered from the loop as when there are views, never from inside the request.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer d) -> gboolean {
                auto* sp = static_cast<std::shared_ptr<Shot>*>(d);
                finishShot(*sp);
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Shot>(shot),
            [](gpointer d) { delete static_cast<std::shared_ptr<Shot>*>(d); });
        return;
    }
    shot->pending = int(shot->layers.size());
    shot->timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kShotWaitMs,
        [](gpointer d) -> gboolean {
            auto& sp = *static_cast<std::shared_ptr<Shot>*>(d);
            sp->timeout = 0;
            if (sp->error.empty()) sp->error = "the web view sent no picture in time";
            finishShot(sp);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Shot>(shot), [](gpointer d) { delete static_cast<std::shared_ptr<Shot>*>(d); });
    std::size_t index = 0;
    for (auto* v : views_) {
        if (!(v->attached() && !v->disposed() && !v->viewport().isEmpty())) continue;
        std::size_t layer = index++;
        v->visiblePixels([shot, layer](GdkTexture* texture, const std::string& error) {
            if (!shot->window) return;
            auto& l = shot->layers[layer];
            if (l.answered) return;
            l.answered = true;
            if (texture) l.texture = GDK_TEXTURE(g_object_ref(texture));
            // A view disposed meanwhile is simply not there any more; a failed picture is an error.
            if (!error.empty() && shot->error.empty()) shot->error = "web view picture: " + error;
            if (--shot->pending == 0) finishShot(shot);
        });
    }
}

void DesktopWindow::finishShot(const std::shared_ptr<Shot>& shot) {
    DesktopWindow* self = shot->window;
    if (!self) return;
    if (shot->timeout) g_source_remove(shot->timeout);
    shot->timeout = 0;
    cairo_t* cr = cairo_create(shot->surface);
    for (auto& l : shot->layers) {
        if (!l.texture || l.place.width <= 0 || l.place.height <= 0) continue;
        int tw = 0, th = 0;
        auto pixels = compat::downloadTexture(l.texture, tw, th);
        if (tw <= 0 || th <= 0) continue;
        cairo_surface_t* src =
            cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, tw, th, tw * 4);
        cairo_save(cr);
        cairo_rectangle(cr, l.place.x, l.place.y, l.place.width, l.place.height);
        cairo_clip(cr);
        cairo_translate(cr, l.place.x, l.place.y);
        // Device pixels of the view (more than the window's when the display scales) to window pixels.
        cairo_scale(cr, double(l.place.width) / tw, double(l.place.height) / th);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);  // over the tree: where the page is transparent the tree shows, as on screen
        cairo_restore(cr);
        cairo_surface_destroy(src);
    }
    if (shot->above) {
        cairo_set_source_surface(cr, shot->above, 0, 0);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(shot->surface);
    cairo_status_t st = cairo_surface_write_to_png(shot->surface, shot->file.c_str());
    std::string error = st == CAIRO_STATUS_SUCCESS
                            ? shot->error
                            : "cannot write " + shot->file.string() + ": " + cairo_status_to_string(st);
    auto done = std::move(shot->done);
    abandonShot(*shot);
    auto& list = self->shots_;
    list.erase(std::remove(list.begin(), list.end(), shot), list.end());
    if (done) rt::guarded([&] { done(error); });
}

void DesktopWindow::abandonShot(Shot& shot) {
    shot.window = nullptr;
    if (shot.timeout) g_source_remove(shot.timeout);
    shot.timeout = 0;
}

}  // namespace rt::desktop
