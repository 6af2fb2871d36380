/*
 * Ties one long-lived object to the device, the application and PhoneDispatcher, and turns their
 * events into shared flags: PhoneConfig::isOpenNet for connectivity, GameManager::isActivate for
 * the foreground. The constructor subscribes everything, so the first getInstance() starts the
 * service. Connectivity comes either from the device's interface list or, where that is not
 * supported, from a PhoneMainIOS that is started and stopped with the foreground. Back asks
 * through the QQ adapter and quits only after the answer.
 */
#include "pelmo/phoneUtil/PhoneMain.h"

#include <vector>

#include "pelmo/config/ClientConfig.h"
#include "pelmo/extensions/TencentOpenExtension.h"
#include "pelmo/lib/util/Holders.h"
#include "pelmo/main/MsgTips.h"
#include "pelmo/main/SoundManage.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/phoneUtil/PhoneDispatcher.h"
#include "pelmo/phoneUtil/PhonePublic.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "pelmo/settings/Branding.h"
#include "runtime/events/keyboard_event.h"
#include "runtime/platform/platform.h"

namespace pelmo {

namespace {

PhoneMain* current = nullptr;
// Retired instances stay reachable: the listeners they left on a platform can still run, and do nothing.
// The list is never destroyed either, so they are still reachable when the process ends.
std::vector<PhoneMain*>& retired = *new std::vector<PhoneMain*>();

// Runs while statics are initialised and stores only the lambda, so PhonePublic can find the class
// by path before an instance exists; the instance is made when the lambda is called.
const bool registered = [] {
    PhonePublic::registerClass(PhonePublic::kPhoneMainPath, [] { return PhoneMain::getInstance(); });
    return true;
}();

}  // namespace

PhoneMain* PhoneMain::getInstance() {
    if (!current) current = new PhoneMain();  // lives until the process ends
    return current;
}

// The object is retired, not deleted, because its listeners hold a bare pointer to it. Dropping
// phoneMainIos ends its part at once, and the next getInstance() subscribes a fresh object.
void PhoneMain::reset() {
    if (!current) return;
    current->retired_ = true;
    current->phoneMainIos.reset();
    retired.push_back(current);
    current = nullptr;
}
PELMO_SERVICE_RESET(PhoneMain::reset);

PhoneMain::PhoneMain() {
    (void)registered;
    auto& app = rt::platform().app();
    auto& device = rt::platform().device();
    // Wraps each handler so that it tests retired_ at the moment the event arrives. A new
    // subscription should go through it too, or it would go on acting after reset().
    auto guard = [this](auto fn) {
        return rt::listener([this, fn](rt::Event& e) {
            if (!retired_) fn(e);
        });
    };

    onKey_ = guard([this](rt::Event& e) { onKey(e); });
    app.addEventListener(rt::KeyboardEvent::KEY_DOWN, onKey_);

    if (device.networkInfoSupported()) {
        onNetworkChange_ = guard([this](rt::Event&) { checkNet(true); });
        device.addEventListener(rt::Event::NETWORK_CHANGE, onNetworkChange_);
        // The starting check sets the flag without sending the application-wide NETWORK_CHANGE.
        checkNet(false);
    } else {
        phoneMainIos = std::make_unique<PhoneMainIOS>(true);
    }

    onExiting_ = guard([](rt::Event&) {});
    app.addEventListener(rt::Event::EXITING, onExiting_);
    onActivate_ = guard([this](rt::Event&) { onActivate(); });
    app.addEventListener(rt::Event::ACTIVATE, onActivate_);
    onDeactivate_ = guard([this](rt::Event&) { onDeactivate(); });
    app.addEventListener(rt::Event::DEACTIVATE, onDeactivate_);

    onKeepAwake_ = guard([this](rt::Event&) { keepAwake(true); });
    PhoneDispatcher::instance.addEventListener(PhoneDispatcher::KEEP_AWAKE, onKeepAwake_);
    onDisKeepAwake_ = guard([this](rt::Event&) { keepAwake(false); });
    PhoneDispatcher::instance.addEventListener(PhoneDispatcher::DIS_KEEP_AWAKE, onDisKeepAwake_);

    // Comes after the first check and so overrides its result on Windows; a later network change
    // can still set the flag to false.
    if (PhoneConfig::isWindows()) PhoneConfig::isOpenNet = true;
}

// The first active interface with a known name decides, so list order matters. With an inactive
// "wifi" followed by an active "Mobile", the first is skipped, the second matches in lower case,
// and the result is online with the mobile-data tip. If no name matches, the result is offline.
void PhoneMain::checkNet(bool announce) {
    bool online = false;
    for (const auto& i : rt::platform().device().networkInterfaces()) {
        if (!i.active) continue;
        auto name = rt::asciiLowered(i.name);
        if (name == u"wifi") {
            online = true;
            break;
        }
        if (name == u"mobile") {
            online = true;
            MsgTips::show(u"当前网络是移动网络，建议切换到wifi环境下玩。");
            break;
        }
    }
    // Set before the notice goes out, so that its listeners read the new value.
    PhoneConfig::isOpenNet = online;
    if (announce) {
        // The device's notice fed this check; the application-wide one tells listeners the flag is new.
        rt::Event again(rt::Event::NETWORK_CHANGE);
        rt::platform().app().dispatchEvent(again);
    }
}

void PhoneMain::updateIOSNet() {
    if (phoneMainIos) phoneMainIos->updateNet();
}

rt::String PhoneMain::version() const { return rt::platform().app().version(); }

rt::String PhoneMain::applicationName() const { return rt::platform().app().name(); }

void PhoneMain::onKey(rt::Event& e) {
    auto* key = dynamic_cast<rt::KeyboardEvent*>(&e);
    if (!key) return;
    if (key->keyCode == rt::Keyboard::BACK) {
        // Done before the adapter is looked up, so without an adapter Back neither asks nor
        // closes.
        e.preventDefault();  // the application does not close by itself
        auto* adapter = QQSdkManage::getInstance()->getExtensionObject();
        if (!adapter) return;
        // The answer can come after this call has returned. The callback therefore tests the weak
        // pointer first and reads retired_ through this only if the object still exists.
        std::weak_ptr<bool> alive = alive_;
        const Branding& b = Branding::current();
        // A package's own buttons travel with the question; without them the device's dialog has its own.
        const bool buttons = b.ownExitButtons();
        adapter->backBtn(
            [this, alive](const rt::Value& confirmed) {
                if (alive.lock() && !retired_) onBackBtn(confirmed);
            },
            b.exitTitle.empty() ? applicationName() : b.exitTitle, b.exitQuestion, buttons ? b.exitYes : u"",
            buttons ? b.exitNo : u"");
    } else if (key->keyCode == rt::Keyboard::MENU) {
        ++times;
        // The fifth Menu press turns webDebug on; later presses leave it on.
        if (times >= 5) ClientConfig::webDebug = true;
    }
}

void PhoneMain::onBackBtn(const rt::Value& confirmed) {
    // Only a real yes quits: another request's late report (a login record) reaching this callback does not.
    if (!confirmed.isBool() || !confirmed.asBool()) return;
    auto& app = rt::platform().app();
    rt::Event exiting(rt::Event::EXITING, false, true);
    // Dispatched by hand ahead of exit(0), so that EXITING listeners run before the process is
    // told to end.
    app.dispatchEvent(exiting);
    app.exit(0);
}

void PhoneMain::onActivate() {
    isActive = true;
    GameManager::isActivate = true;
    PhoneDispatcher::instance.clearTimer();
    SoundManage::e.pauseMusic(true);
    if (phoneMainIos) phoneMainIos->startCheckNet();
}

// Mirrors onActivate(): both flags change first, then sound and network polling follow, so no
// polling goes on in the background.
void PhoneMain::onDeactivate() {
    isActive = false;
    GameManager::isActivate = false;
    PhoneDispatcher::instance.clearGameRunData();
    SoundManage::e.pauseMusic(false);
    if (phoneMainIos) phoneMainIos->stopCheckNet();
}

}  // namespace pelmo
