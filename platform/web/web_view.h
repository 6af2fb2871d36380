// The web view as a same-origin frame above the canvas, at its viewport. Navigations of the page in the
// frame come through the Navigation API's `navigate` event: LOCATION_CHANGING before each, which a
// listener may cancel (the event is then cancelled in the frame); the host's own loads are not reported,
// as a device's web view tells its host of the page's navigations only.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::web {

class FrameView : public WebView, public std::enable_shared_from_this<FrameView> {
public:
    static std::shared_ptr<FrameView> make();  // a new frame, known to the notices of the page
    static std::vector<FrameView*> live();     // the views not disposed, oldest first
    FrameView();
    ~FrameView() override;

    Rect viewport() const override { return viewport_; }
    void setViewport(const Rect& screenPixels) override;
    bool attached() const override { return attached_; }
    void attach() override;
    void detach() override;
    void loadString(const String& text, const String& mimeType) override;
    String location() const override;
    String title() const override;
    bool historyBack() override;
    bool historyForward() override;
    bool historyBackEnabled() const override;
    bool historyForwardEnabled() const override;
    void assignFocus(const String& direction) override;
    void reload() override;
    void stop() override;
    // The browser gives a page no picture of a frame: the callback gets nullptr.
    void snapshot(std::function<void(std::shared_ptr<BitmapData>)> done) override;
    void evaluate(const String& script, std::function<void(ScriptResult)> done) override;
    void dispose() override;

    int id() const { return id_; }
    // What the frame reports (the bindings call these).
    static bool navigating(int id, const std::string& to, const std::string& from, bool sameDocument);
    static void committed(int id, const std::string& location);
    static void loaded(int id);
    // A message of the page channel from the page in frame `id`; `reply` names its way back.
    static void pageMessage(int id, const std::string& text, int reply);

protected:
    void loadAddress(const String& url) override;
    // The page runs the script as its own, as a browser does with such an address.
    void runAddressScript(const String& script, const String& url) override;
    // The site's prepared pages carry the page side from their preparation (web_prepare_site), with the
    // channel's script that speaks to the hosting page.
    bool installPageChannel(const String& script) override;
    void postToPage(const String& text, std::function<void(bool)> delivered) override;

private:
    ScriptResult run(const std::string& script) const;

    int id_;
    bool disposed_ = false;
    Rect viewport_;
    bool attached_ = false;
    std::deque<std::string> hostLoads_;  // addresses the host loaded itself, not yet seen navigating
    std::string lastLocation_;
};

}  // namespace rt::web
