// The application's main class: the root container of the display tree. Its construction prepares the
// display surface, scales the 640x960 design surface to the screen, shows the loading screen and runs the
// start sequence, which ends with the game page in a full-screen bridged web view.
#pragma once

#include <functional>
#include <memory>

#include "pelmo/artwork/LoadingBg.h"
#include "pelmo/bridge/CorlithBridge.h"
#include "runtime/display/sprite.h"
#include "runtime/platform/platform.h"

namespace pelmo {

class Pelmo : public rt::Sprite {
public:
    // Made by the platform's start; it adds itself to the stage before the start sequence runs. `made`
    // gets the object before its construction runs, so a host holds it even when the start fails.
    static std::shared_ptr<Pelmo> create(const std::function<void(std::shared_ptr<Pelmo>)>& made = {});
    const char* className() const override { return "Pelmo"; }

    std::shared_ptr<CorlithBridge> webView;
    std::shared_ptr<LoadingBg> bg;

    Pelmo() = default;
    // Takes back what it left with longer-lived objects: its listeners on the application and the disk,
    // its pending continuations.
    ~Pelmo() override;

    // The page loaded again where it is, as a maker's edit asks (dev mode): what the last page left on
    // the debug panel goes, a page hidden by an error is shown again, and its ready signal gets the start
    // record with the store as it is. One whose load never came through loads the game's first page.
    void reloadPage();

private:
    void construct();
    void layout();
    void showBg();
    void start();
    void checkVersionOk();
    void start2();
    void showWebPage();
    void onInit(rt::Event&);
    void onDeviceReady(rt::Event&);
    void showPage();
    void uncaughtErrorHandler(rt::Event&);

    // Host functions offered to the page.
    rt::Value vibrate(const rt::List& args);
    rt::Value share(const rt::List& args);
    rt::Value removeValue(const rt::List& args);
    rt::Value setValue(const rt::List& args);
    rt::Value traceString(const rt::List& args);
    rt::Value notify(const rt::List& args);
    rt::Value playSound(const rt::List& args);
    rt::Value isConnectNet(const rt::List& args);
    void checkUserLogin();
    void onActivate(rt::Event&);
    void onNetWorkChange(rt::Event&);

    rt::Listener onInit_, onDeviceReady_, onUncaught_, onActivate_, onDeactivate_, onNetWorkChange_;
    bool pageReady_ = false;  // the first ready signal came: host functions registered, page on screen
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once destroyed
};

}  // namespace pelmo
