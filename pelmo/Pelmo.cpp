#include "pelmo/Pelmo.h"

#include "pelmo/UIComponent.h"
#include "pelmo/artwork/Artwork.h"
#include "pelmo/bridge/CorlithBridgeEvent.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/bridge/CorlithDiskEvent.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/util/DebugTraceTextField.h"
#include "pelmo/lib/util/TraceUtil.h"
#include "pelmo/main/LoginModel.h"
#include "pelmo/main/MsgManager.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/phoneUtil/CheckFileVersion.h"
#include "pelmo/phoneUtil/LocalNotifyManage.h"
#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/phoneUtil/PhoneMain.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "runtime/display/stage.h"

namespace pelmo {

std::shared_ptr<Pelmo> Pelmo::create(const std::function<void(std::shared_ptr<Pelmo>)>& made) {
    auto p = std::make_shared<Pelmo>();
    rt::platform().stage().addChild(p);
    if (made) made(p);
    p->construct();
    return p;
}

void Pelmo::construct() {
    auto& stage = rt::platform().stage();
    stage.setAlign(rt::StageAlign::TOP_LEFT);
    stage.setScaleMode(rt::StageScaleMode::NO_SCALE);

    GameConfig::isDebug = false;
    GameConfig::isTrace = true;

    GameManager::stage = &stage;
    UIComponent::stage = &stage;
    GameManager::container = this;
    UIComponent::container = this;

    stage.setDisplayState(rt::StageDisplayState::FULL_SCREEN_INTERACTIVE);
    layout();
    Artwork::registerAll();

    onUncaught_ = rt::listener([this](rt::Event& e) { uncaughtErrorHandler(e); });
    rt::platform().app().addEventListener(rt::UncaughtErrorEvent::UNCAUGHT_ERROR, onUncaught_);

    showBg();
    start();
}

void Pelmo::layout() {
    auto& stage = rt::platform().stage();
    double rx = stage.fullScreenWidth() / 640.0;
    double ry = stage.fullScreenHeight() / 960.0;
    double s = rx < ry ? rx : ry;
    if (rx > ry) s = rx;  // always the width ratio: the design surface fits the screen's width
    setScaleX(s);
    setScaleY(s);
    PhoneConfig::scale = s;
    GameManager::uiConWidth = std::int32_t(stage.fullScreenWidth() / s);
    GameManager::uiConHeight = std::int32_t(stage.fullScreenHeight() / s);
}

void Pelmo::showBg() {
    bg = std::make_shared<LoadingBg>();
    bg->txt()->setText(u"正在初始化游戏，请稍候...");
    bg->setX(0);
    bg->setY(GameManager::uiConHeight - bg->artworkHeight());
    addChild(bg);
}

void Pelmo::start() {
    PhoneMain::getInstance();
    QQSdkManage::getInstance()->init();
    if (PhoneConfig::isAir() && !PhoneConfig::isWindows() && !PhoneConfig::isOpenNet)
        MsgManager::show(u"当前网络不可用，建议连接网络进行游戏");
    if (GameConfig::isDebug || !PhoneConfig::isOpenNet) {
        start2();
        return;
    }
    CheckFileVersion::instance.checkVersion([this] { checkVersionOk(); });
}

void Pelmo::checkVersionOk() { start2(); }

void Pelmo::start2() {
    LoginModel::e.isTempUser = true;
    showWebPage();
}

void Pelmo::showWebPage() {
    onInit_ = rt::listener([this](rt::Event& e) { onInit(e); });
    CorlithDisk::addEventListener(CorlithDiskEvent::END_DISK_PARSING, onInit_);
    CorlithDisk::setDebugMode(true);
    CorlithDisk::initialize(&rt::platform().stage());
}

void Pelmo::onInit(rt::Event&) {
    auto& stage = rt::platform().stage();
    webView = std::make_shared<CorlithBridge>(0, 0, unsigned(stage.fullScreenWidth()),
                                              unsigned(stage.fullScreenHeight()));
    onDeviceReady_ = rt::listener([this](rt::Event& e) { onDeviceReady(e); });
    webView->addEventListener(CorlithBridgeEvent::DEVICE_READY, onDeviceReady_);
    webView->loadLocalURL(u"applink:/index.html");
}

void Pelmo::onDeviceReady(rt::Event&) {
    webView->removeEventListener(CorlithBridgeEvent::DEVICE_READY, onDeviceReady_);

    auto host = [this](rt::Value (Pelmo::*fn)(const rt::List&)) {
        return [this, fn](const rt::List& args) { return (this->*fn)(args); };
    };
    webView->addCallback(u"asVibrate", host(&Pelmo::vibrate));
    webView->addCallback(u"asShare", host(&Pelmo::share));
    webView->addCallback(u"asRemoveValue", host(&Pelmo::removeValue));
    webView->addCallback(u"asSetValue", host(&Pelmo::setValue));
    webView->addCallback(u"asTrace", host(&Pelmo::traceString));
    webView->addCallback(u"asNotify", host(&Pelmo::notify));
    webView->addCallback(u"asPlaySound", host(&Pelmo::playSound));
    webView->addCallback(u"asIsConnectNet", host(&Pelmo::isConnectNet));

    checkUserLogin();

    auto& app = rt::platform().app();
    onActivate_ = rt::listener([this](rt::Event& e) { onActivate(e); });
    app.addEventListener(rt::Event::ACTIVATE, onActivate_);
    onNetWorkChange_ = rt::listener([this](rt::Event& e) { onNetWorkChange(e); });
    app.addEventListener(rt::Event::NETWORK_CHANGE, onNetWorkChange_);

    addChild(webView);
    rt::platform().clock().setTimeout(2000, [this] { showPage(); });
}

void Pelmo::showPage() {
    if (bg && bg->parent()) bg->parent()->removeChild(*bg);
}

void Pelmo::uncaughtErrorHandler(rt::Event& e) {
    auto* u = dynamic_cast<rt::UncaughtErrorEvent*>(&e);
    DebugTraceTextField::instance.show(rt::Value(u ? u->text() : e.toString()));
    if (webView) webView->setVisible(false);
}

// ---- host functions --------------------------------------------------------------------------------

namespace {

// A host function is called with exactly the page's arguments; a missing one is the caller's error.
const rt::Value& arg(const rt::List& args, std::size_t i, const char* function) {
    if (i >= args.size())
        throw rt::Error(std::string("Argument count mismatch on Pelmo/") + function + "(). Expected " +
                            std::to_string(i + 1) + ", got " + std::to_string(args.size()) + ".",
                        "ArgumentError");
    return args[i];
}

}  // namespace

rt::Value Pelmo::vibrate(const rt::List&) { return {}; }

rt::Value Pelmo::share(const rt::List&) { return {}; }

rt::Value Pelmo::removeValue(const rt::List&) { return {}; }

rt::Value Pelmo::setValue(const rt::List&) { return {}; }

rt::Value Pelmo::traceString(const rt::List& args) {
    TraceUtil::traces(arg(args, 0, "traceString"));
    return {};
}

// Every request replaces the whole schedule: clear, then one notification per entry, all titled "Brimsy".
rt::Value Pelmo::notify(const rt::List& args) {
    const rt::Value& entries = arg(args, 0, "notify");
    auto* manager = LocalNotifyManage::getInstance();
    manager->clearAllNotify();
    for (const auto& entry : entries.asList())
        manager->addNotify(u"Brimsy", entry.get(u"content").toString(), entry.get(u"time").toNumber());
    return {};
}

rt::Value Pelmo::playSound(const rt::List&) { return {}; }

rt::Value Pelmo::isConnectNet(const rt::List&) { return PhoneConfig::isOpenNet; }

void Pelmo::checkUserLogin() {}

void Pelmo::onActivate(rt::Event&) { webView->call(u"onActivate"); }

void Pelmo::onNetWorkChange(rt::Event&) {
    webView->call(u"setNetState", nullptr, rt::List{rt::Value(PhoneConfig::isOpenNet ? u"true" : u"false")});
}

}  // namespace pelmo
