#include "pelmo/Pelmo.h"

#include "pelmo/UIComponent.h"
#include "pelmo/artwork/Artwork.h"
#include "pelmo/bridge/CorlithBridgeEvent.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/bridge/CorlithDiskEvent.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/extensions/HWInfo.h"
#include "pelmo/lib/util/DebugTraceTextField.h"
#include "pelmo/lib/util/TraceUtil.h"
#include "pelmo/main/LoginModel.h"
#include "pelmo/main/MsgManager.h"
#include "pelmo/main/SoundManage.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/managers/LocalStoreManager.h"
#include "pelmo/phoneUtil/CheckFileVersion.h"
#include "pelmo/phoneUtil/LocalNotifyManage.h"
#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/phoneUtil/PhoneMain.h"
#include "pelmo/phoneUtil/PhonePublic.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "pelmo/phoneUtil/ShareSdkManage.h"
#include "pelmo/settings/Branding.h"
#include "pelmo/system/util/StringUtil.h"
#include "runtime/display/stage.h"
#include "runtime/value/json.h"

namespace pelmo {

// The object is on the stage and owned by a shared pointer before construct() runs. The made
// callback comes in between, so a caller can store the pointer before start-up code runs, which
// may already call back.
std::shared_ptr<Pelmo> Pelmo::create(const std::function<void(std::shared_ptr<Pelmo>)>& made) {
    auto p = std::make_shared<Pelmo>();
    rt::platform().stage().addChild(p);
    if (made) made(p);
    p->construct();
    return p;
}

Pelmo::~Pelmo() {
    *alive_ = false;
    if (onInit_) CorlithDisk::removeEventListener(CorlithDiskEvent::END_DISK_PARSING, onInit_);
    if (!rt::Platform::installed()) return;
    auto& app = rt::platform().app();
    if (onUncaught_) app.removeEventListener(rt::UncaughtErrorEvent::UNCAUGHT_ERROR, onUncaught_);
    if (onActivate_) app.removeEventListener(rt::Event::ACTIVATE, onActivate_);
    if (onDeactivate_) app.removeEventListener(rt::Event::DEACTIVATE, onDeactivate_);
    if (onNetWorkChange_) app.removeEventListener(rt::Event::NETWORK_CHANGE, onNetWorkChange_);
}

// The order matters: the stage and container pointers are set first, layout() computes the height
// that showBg() needs, and the uncaught-error listener is in place before start() sets the
// asynchronous steps going.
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
    // The UI kit places its windows on the same visible surface: a box centred on 640x960 lies below a
    // landscape screen's 640x360.
    UIComponent::uiConWidth = GameManager::uiConWidth;
    UIComponent::uiConHeight = GameManager::uiConHeight;
}

void Pelmo::showBg() {
    bg = std::make_shared<LoadingBg>();
    bg->txt()->setText(Branding::current().loadingText);
    bg->setX(0);
    bg->setY(GameManager::uiConHeight - bg->artworkHeight());
    addChild(bg);
}

void Pelmo::start() {
    PhoneMain::getInstance();
    QQSdkManage::getInstance()->init();
    if (PhoneConfig::isAir() && !PhoneConfig::isWindows() && !PhoneConfig::isOpenNet)
        MsgManager::show(Branding::current().offline);
    if (GameConfig::isDebug || !PhoneConfig::isOpenNet) {
        start2();
        return;
    }
    CheckFileVersion::instance.checkVersion([this, alive = alive_] {
        if (*alive) checkVersionOk();
    });
}

void Pelmo::checkVersionOk() { start2(); }

void Pelmo::start2() {
    LoginModel::e.isTempUser = true;
    showWebPage();
}

void Pelmo::showWebPage() {
    // The listener is added before initialize(), so an event raised during that call is not
    // missed.
    onInit_ = rt::listener([this](rt::Event& e) { onInit(e); });
    CorlithDisk::addEventListener(CorlithDiskEvent::END_DISK_PARSING, onInit_);
    CorlithDisk::setDebugMode(true);
    CorlithDisk::initialize(&rt::platform().stage());
}

void Pelmo::onInit(rt::Event&) {
    auto& stage = rt::platform().stage();
    // The web view is sized in full-screen pixels, not in the design units of layout(). It becomes
    // a child of this object only once the page reports ready.
    webView = std::make_shared<CorlithBridge>(0, 0, unsigned(stage.fullScreenWidth()),
                                              unsigned(stage.fullScreenHeight()));
    onDeviceReady_ = rt::listener([this](rt::Event& e) { onDeviceReady(e); });
    webView->addEventListener(CorlithBridgeEvent::DEVICE_READY, onDeviceReady_);
    webView->loadLocalURL(u"applink:/index.html");
}

// Every page load that reaches the ready signal (the page's own reload, a reload after its process ended)
// starts the game from nothing, so each gets the start record with the store as it is now; a game that
// started without it would save over the stored progress. Everything else is done at the first one.
void Pelmo::onDeviceReady(rt::Event&) {
    if (pageReady_) {
        checkUserLogin();
        return;
    }
    pageReady_ = true;

    // A failing host function leaves one log line naming it; its error then goes on to the uncaught-error
    // handling like any other.
    auto host = [this](const char* page, rt::Value (Pelmo::*fn)(const rt::List&)) {
        return [this, page, fn](const rt::List& args) {
            try {
                return (this->*fn)(args);
            } catch (const rt::Error& e) {  // names the function already
                rt::platform().debugLog("host function failed: " + e.toString());
                throw;
            } catch (const std::exception& e) {
                rt::platform().debugLog(std::string("host function ") + page + " failed: " + e.what());
                throw;
            }
        };
    };
    webView->addCallback(u"asVibrate", host("asVibrate", &Pelmo::vibrate));
    webView->addCallback(u"asShare", host("asShare", &Pelmo::share));
    webView->addCallback(u"asRemoveValue", host("asRemoveValue", &Pelmo::removeValue));
    webView->addCallback(u"asSetValue", host("asSetValue", &Pelmo::setValue));
    webView->addCallback(u"asTrace", host("asTrace", &Pelmo::traceString));
    webView->addCallback(u"asNotify", host("asNotify", &Pelmo::notify));
    webView->addCallback(u"asPlaySound", host("asPlaySound", &Pelmo::playSound));
    webView->addCallback(u"asIsConnectNet", host("asIsConnectNet", &Pelmo::isConnectNet));

    checkUserLogin();

    auto& app = rt::platform().app();
    onActivate_ = rt::listener([this](rt::Event& e) { onActivate(e); });
    app.addEventListener(rt::Event::ACTIVATE, onActivate_);
    // The page API tells its pages of the background too; the bridge's pages hear of the return only.
    onDeactivate_ = rt::listener([this](rt::Event&) { webView->pageApi().activated(false); });
    app.addEventListener(rt::Event::DEACTIVATE, onDeactivate_);
    onNetWorkChange_ = rt::listener([this](rt::Event& e) { onNetWorkChange(e); });
    app.addEventListener(rt::Event::NETWORK_CHANGE, onNetWorkChange_);

    // Directly above the loading screen: a box already up (the offline warning) stays above the page.
    if (bg && bg->parent() == this)
        addChildAt(webView, getChildIndex(*bg) + 1);
    else
        addChild(webView);
    rt::platform().clock().setTimeout(2000, [this, alive = alive_] {
        if (*alive) showPage();
    });
}

void Pelmo::reloadPage() {
    if (!webView) return;
    DebugTraceTextField::instance.reset();
    webView->setVisible(true);
    const rt::String at = webView->location();
    if (at.empty() || at == u"about:blank")
        webView->loadLocalURL(u"applink:/index.html");
    else
        webView->reload();
}

void Pelmo::showPage() {
    // The parent test makes a repeated call harmless once the picture has been removed.
    if (bg && bg->parent()) bg->parent()->removeChild(*bg);
}

// An event of another type is shown by its own text. The web view is still null when an error
// comes before onInit(), so it is tested before being hidden.
void Pelmo::uncaughtErrorHandler(rt::Event& e) {
    auto* u = dynamic_cast<rt::UncaughtErrorEvent*>(&e);
    DebugTraceTextField::instance.show(rt::Value(u ? u->text() : e.toString()));
    if (webView) webView->setVisible(false);
}

// ---- host functions --------------------------------------------------------------------------------

namespace {

// A page that sends the wrong arguments gets an error where they are used: the uncaught-error handling
// hides the page, and whatever the function did before stays done.
[[noreturn]] void wrong(const char* page, const std::string& what) {
    throw rt::Error(std::string(page) + ": " + what, "TypeError");
}

// Every host function takes exactly the arguments of its signature; another count is the caller's error.
void expectCount(const rt::List& args, std::size_t n, const char* page) {
    // With n = 1 and two arguments the text reads "asShare: expected 1 argument, got 2"; a count
    // of 0 takes the plural.
    if (args.size() != n)
        throw rt::Error(std::string(page) + ": expected " + std::to_string(n) + " argument" +
                            (n == 1 ? "" : "s") + ", got " + std::to_string(args.size()),
                        "ArgumentError");
}

// Each phrase carries its article so that it fits after "got " in the messages. The switch has no
// default, which lets a compiler warn when a new value type is not handled.
std::string kind(const rt::Value& v) {
    switch (v.type()) {
        case rt::Value::Type::Undefined:
            return "nothing";
        case rt::Value::Type::Null:
            return "null";
        case rt::Value::Type::Boolean:
            return "a boolean";
        case rt::Value::Type::Number:
            return "a number";
        case rt::Value::Type::String:
            return "a text";
        case rt::Value::Type::List:
            return "a list";
        case rt::Value::Type::Record:
            return "a record";
    }
    return "a value";
}

// A store key: a text, or a number by its text, as a page's property keys are.
rt::String keyOf(const rt::Value& v, const char* page, const char* what) {
    // The number 5 and the text "5" give the same key. Anything else, a missing key included,
    // throws, so callers never reach the store with it.
    if (v.isString()) return v.asString();
    if (v.isNumber()) return v.toString();
    wrong(page, std::string(what) + " must be a text, got " + kind(v));
}

}  // namespace

rt::Value Pelmo::vibrate(const rt::List& args) {
    expectCount(args, 1, "asVibrate");
    return {};  // The page's vibration request is accepted and not passed on.
}

rt::Value Pelmo::share(const rt::List& args) {
    expectCount(args, 1, "asShare");
    // Decimal digits with the fraction cut; anything that is no number is kind 0.
    const std::int32_t type = rt::Value(args[0].toString()).toInt32();
    ShareSdkManage::getInstance()->share(type);
    return {};
}

rt::Value Pelmo::removeValue(const rt::List& args) {
    expectCount(args, 1, "asRemoveValue");
    // The key is checked before the store is called, so a refused key deletes nothing.
    LocalStoreManager::deleteMyObject(keyOf(args[0], "asRemoveValue", "the key"));
    return {};
}

rt::Value Pelmo::setValue(const rt::List& args) {
    expectCount(args, 1, "asSetValue");
    const rt::Value& obj = args[0];
    if (!obj.isRecord()) wrong("asSetValue", "the argument must be a record {key, value}, got " + kind(obj));
    // The key is checked before anything is written. A missing value is accepted, a missing key is
    // not.
    rt::String key = keyOf(obj.get(u"key"), "asSetValue", "\"key\"");
    rt::Value value = obj.get(u"value");
    // JSON has no undefined: a record without a value stores the page's null.
    LocalStoreManager::setMyValue(key, value.isUndefined() ? rt::Value::null() : value);
    return {};
}

rt::Value Pelmo::traceString(const rt::List& args) {
    expectCount(args, 1, "asTrace");
    TraceUtil::traces(args[0]);
    return {};
}

rt::Value Pelmo::notify(const rt::List& args) {
    expectCount(args, 1, "asNotify");
    auto* notes = LocalNotifyManage::getInstance();
    notes->clearAllNotify();
    const rt::Value& list = args[0];
    if (!list.isList())
        wrong("asNotify", "the argument must be a list of {content, time} records, got " + kind(list));
    // The package's own title, or its name (the bundled game's is "Brimsy").
    const rt::String& own = Branding::current().notificationTitle;
    const rt::String title = own.empty() ? rt::platform().app().name() : own;
    std::size_t i = 0;
    for (const rt::Value& entry : list.asList()) {
        const std::string at = "entry " + std::to_string(i++);
        if (!entry.isRecord())
            wrong("asNotify", at + " must be a record {content, time}, got " + kind(entry));
        rt::Value content = entry.get(u"content");
        rt::Value time = entry.get(u"time");
        if (!content.isString()) wrong("asNotify", at + ": \"content\" must be a text, got " + kind(content));
        if (!time.isNumber()) wrong("asNotify", at + ": \"time\" must be a number, got " + kind(time));
        notes->addNotify(title, content.asString(), time.asNumber());
    }
    return {};
}

rt::Value Pelmo::playSound(const rt::List& args) {
    expectCount(args, 1, "asPlaySound");
    const rt::Value& obj = args[0];
    if (!obj.isRecord()) wrong("asPlaySound", "the argument must be a record {type, url}, got " + kind(obj));
    rt::Value sound = obj.get(u"url");
    // A null or missing "url" passes here because the stop commands need none. One that is present
    // is checked for every type, stop commands included.
    if (!sound.isNullish()) {
        if (!sound.isRecord())
            wrong("asPlaySound", "\"url\" must be a record {url, loop}, got " + kind(sound));
        rt::Value path = sound.get(u"url");
        if (!path.isString()) wrong("asPlaySound", "\"url.url\" must be a text, got " + kind(path));
        // A path inside the game folder as delivered, relative to the install folder.
        sound.asRecord().set(u"url", rt::String(u"www/") + path.asString());
    }
    rt::Value type = obj.get(u"type");
    // A type that is not a text becomes an empty one, matches no command below and is ignored
    // without an error, as is an unknown name.
    const rt::String t = type.isString() ? type.asString() : rt::String();
    const bool plays = t == u"playLocalBackSound" || t == u"playLocalSound";
    // Only a null or missing "url" can fail here, since other wrong kinds were refused above.
    if (plays && !sound.isRecord())
        wrong("asPlaySound", rt::toUtf8(t) + " needs a \"url\" record {url, loop}");
    if (t == u"playLocalBackSound")
        SoundManage::e.playLocalBackSound(sound);
    else if (t == u"stopBackSound")
        SoundManage::e.stopBackSound();
    else if (t == u"playLocalSound")
        SoundManage::e.playLocalSound(sound);
    else if (t == u"stopSound")
        SoundManage::e.stopSound();
    return {};
}

rt::Value Pelmo::isConnectNet(const rt::List& args) {
    expectCount(args, 0, "asIsConnectNet");
    return PhoneConfig::isOpenNet;
}

void Pelmo::checkUserLogin() {
    PhoneMain* phone = PhonePublic::getPhoneMain();
    LocalStoreManager::initWithUser(u"jsObject");
    rt::Value shareObject = LocalStoreManager::getValue(u"jsObject");
    // Every player is a temporary user, known by the device.
    rt::String openid = HWInfo::givenUniqueId();
    openid = StringUtil::replace(openid, u":", u"_");
    openid = StringUtil::replace(openid, u"-", u"_");
    rt::Value record = rt::Value::record({{u"appOS", PhoneConfig::isAndroid() ? 1 : 2},
                                          {u"isLocalSound", PhoneConfig::isMobile()},
                                          {u"version", phone ? phone->version() : rt::String()},
                                          {u"shareObject", shareObject},
                                          {u"openid", openid}});
    TraceUtil::traces(u"--------initData--", rt::stringify(record).text);
    webView->call(u"initData", nullptr, rt::List{record});
    webView->pageApi().ready(record, PhoneConfig::isOpenNet);
}

void Pelmo::onActivate(rt::Event&) {
    webView->call(u"onActivate");
    webView->pageApi().activated(true);
}

void Pelmo::onNetWorkChange(rt::Event&) {
    webView->call(u"setNetState", nullptr, rt::List{rt::Value(PhoneConfig::isOpenNet ? u"true" : u"false")});
    webView->pageApi().network(PhoneConfig::isOpenNet);
}

}  // namespace pelmo
