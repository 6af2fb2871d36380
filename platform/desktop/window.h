// The GTK window: the display tree drawn by the Cairo renderer in a drawing area, the web views above it
// in an overlay, and above them a second drawing area with what the tree draws after the page's stand-in
// (WebView::setStandIn): a message box shown over the page is seen, and pressed, there. The person's input
// arrives here: pointer and touch go to the stage's hit testing at stage coordinates, keys become the
// runtime's key events through the platform's key path (Platform::pressKey, deliverKey), showing and hiding
// become activation (setActive), closing a normal close (requestQuit). The stage keeps the profile's full
// size; the window shows it scaled down when the monitor is smaller, and every coordinate is mapped.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/profiles.h"
#include "platform/render/renderer.h"
#include "runtime/display/geom.h"

namespace rt {
class Stage;
class DisplayObject;
}  // namespace rt

namespace rt::desktop {

class DesktopPlatform;
class DesktopWebView;

class DesktopWindow {
public:
    DesktopWindow(DesktopPlatform& platform, Stage& stage, ScreenSize stageSize, const std::string& title);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    void present();
    GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }
    // Above the display tree and the web views: where tips and other small widgets go.
    GtkOverlay* overlay() const { return GTK_OVERLAY(overlay_); }

    // Window pixels per stage pixel, and the stage's top-left corner in the drawing area.
    double scale() const { return scale_; }
    Point origin() const { return origin_; }
    Point toStage(double x, double y) const { return {(x - origin_.x) / scale_, (y - origin_.y) / scale_}; }

    // Frames run so far, and whether the frame timer runs: it stops while frames have nothing to do.
    std::uint64_t framesRun() const { return framesRun_; }
    bool frameTimerOn() const { return backupSource_ != 0; }

    void addWebView(DesktopWebView* view);
    void removeWebView(DesktopWebView* view);
    void relayout();  // a viewport or attachment changed
    const std::vector<DesktopWebView*>& webViews() const { return views_; }

    // PNG of the window as the person sees it: the display tree as the window draws it, then every attached
    // web view's current pixels at its place. Answers ("" or the reason) once WebKit has sent them all.
    void screenshot(const std::filesystem::path& file, std::function<void(std::string error)> done);

    // Seen by the person: mapped and not minimised.
    bool shown() const;
    // The display object the topmost attached page stands at in the tree, when it has one there (its
    // owner keeps it alive): what the tree draws after it is above the page.
    std::shared_ptr<const DisplayObject> pageStandIn() const;
    // Whether the tree shows something above the page at this point of the window (widget pixels): the
    // upper layer takes presses there, the page everywhere else.
    bool treeAbovePageAt(double x, double y) const;
    // Frames per second the frame loop runs at (the stage's frame rate).
    void setFrameRate(double fps);

    // A key as the window's key controller gets it. Escape/Back and F10/Menu are the device keys (one press
    // and its release on the key-down); other keys go down and up to the stage unless a page has the
    // keyboard focus. True when the key was taken from GTK.
    bool key(guint keyval, GdkModifierType state, bool down);

private:
    static void draw(GtkDrawingArea*, cairo_t*, int, int, gpointer);
    static void drawAbove(GtkDrawingArea*, cairo_t*, int, int, gpointer);
    static void onResize(GtkDrawingArea*, int, int, gpointer);
    static gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer);
    static gboolean onBackupTick(gpointer);
    static gboolean onChildPosition(GtkOverlay*, GtkWidget*, GdkRectangle*, gpointer);
    static gboolean onPointer(GtkEventControllerLegacy*, GdkEvent*, gpointer);
    static gboolean onBackButton(GtkEventControllerLegacy*, GdkEvent*, gpointer);
    static gboolean onKeyPressed(GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer);
    static void onKeyReleased(GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer);
    static gboolean onCloseRequest(GtkWindow*, gpointer);
    static void onMapChanged(GtkWidget*, gpointer);
    static void onSurfaceState(GObject*, GParamSpec*, gpointer);
    static void onRealize(GtkWidget*, gpointer);
    struct Shot;
    static void finishShot(const std::shared_ptr<Shot>& shot);
    static void abandonShot(Shot& shot);
    // The tree as the window shows it: the stage colour over the whole area, the stage scaled at origin;
    // with a page standing in the tree, only what lies under the page.
    void paint(cairo_t* cr, double scale, Point origin);
    // One side of the tree, the stage scaled at origin, nothing else.
    void paintTree(cairo_t* cr, double scale, Point origin, const render::Split& split);
    // Shows the upper layer while the tree draws something after the page's stand-in.
    void updateAbove();
    // Where a view with this viewport sits in the window.
    static GdkRectangle placement(const Rect& viewport, double scale, Point origin);
    void frame(gint64 nowUs);
    void startFrames();
    void updateShown();
    void updateScale(int width, int height);
    void updateCover();
    void runFrame();
    void updateBackground();

    DesktopPlatform& platform_;
    Stage& stage_;
    ScreenSize stageSize_;
    GtkWidget* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* above_ = nullptr;  // the tree above the page; above the web views in the overlay
    bool aboveShown_ = false;
    GtkCssProvider* background_ = nullptr;
    std::uint32_t backgroundColor_ = 0xFFFFFFFF;  // none set yet
    GdkSurface* surface_ = nullptr;
    gulong surfaceHandler_ = 0;
    guint tickId_ = 0;
    guint backupSource_ = 0;  // the frame timer, while frames have work
    guint wakeSource_ = 0;    // the frame asked for by a wake, to run at once
    std::uint64_t frameWake_ = 0;
    std::uint64_t framesRun_ = 0;
    double scale_ = 1;
    Point origin_;
    double frameIntervalUs_ = 1e6 / 60;
    gint64 lastFrameUs_ = 0;
    gint64 lastTickUs_ = 0;  // of the frame clock; it stops while the window is not shown
    std::uint64_t drawnRevision_ = 0;
    bool shown_ = false;
    bool everShown_ = false;
    bool stageCovered_ = false;  // an attached page covers the stage: the stage layer is not drawn
    std::vector<DesktopWebView*> views_;
    std::vector<std::shared_ptr<Shot>> shots_;  // waiting for web view pixels
};

}  // namespace rt::desktop
