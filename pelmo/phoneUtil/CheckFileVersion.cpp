/*
 * Fetches an XML configuration, keeps it and decides from it whether the start may go on.
 * checkVersion remembers the continuation, then loads the document or, when it is already there,
 * decides at once. A load runs a request against a stall timer, and whichever ends first cancels
 * the other. A usable reply leads back through checkVersion into decide; a failure shows an alert
 * whose closing starts the next attempt, so the continuation waits until a document has been
 * accepted.
 */
#include "pelmo/phoneUtil/CheckFileVersion.h"

#include <algorithm>
#include <cmath>
#include <pugixml.hpp>
#include <string>

#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/util/Holders.h"
#include "pelmo/main/MsgManager.h"
#include "pelmo/managers/LocalStoreManager.h"
#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/settings/Branding.h"
#include "pelmo/settings/Settings.h"
#include "pelmo/system/URLManage.h"

namespace pelmo {

// The request, timer and message box callbacks hold a bare this, which relies on the object
// outliving them, as this static one does while the program runs.
CheckFileVersion CheckFileVersion::instance;

namespace {

void log(const std::string& line) { rt::platform().debugLog("CheckFileVersion: " + line); }

// The attribute of the first element of that name at any depth; "" when either is missing.
rt::String attr(const pugi::xml_document& doc, const char* element, const char* name) {
    pugi::xml_node n = doc.find_node([&](pugi::xml_node x) { return std::string_view(x.name()) == element; });
    // In pugixml a null node gives a null attribute, whose value is "", so a missing element needs
    // no check of its own.
    return rt::fromUtf8(n.attribute(name).value());
}

// The platform's HTTP service also reads file: addresses; the configuration comes from a server only.
bool isWebAddress(const rt::String& url) {
    const std::size_t colon = url.find(u':');
    if (colon == rt::String::npos) return false;
    const rt::String scheme = rt::asciiLowered(url.substr(0, colon));
    return scheme == u"http" || scheme == u"https";
}

// An empty string counts as blank too, since the search finds nothing in it.
bool isXmlBlank(const std::string& bytes) { return bytes.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

// Both are defined here because the header only declares xml_document, and unique_ptr needs the
// complete type to delete it.
CheckFileVersion::CheckFileVersion() = default;
CheckFileVersion::~CheckFileVersion() = default;

void CheckFileVersion::reset() {
    if (rt::Platform::installed()) {
        if (instance.request_) rt::platform().http().cancel(instance.request_);
        if (instance.stall_) rt::platform().clock().clearTimer(instance.stall_);
    }
    instance.request_ = 0;
    instance.stall_ = 0;
    instance.data.reset();
    instance.checkVersionOkFun = nullptr;
}
PELMO_SERVICE_RESET(CheckFileVersion::reset);

std::int64_t CheckFileVersion::versionCode(const rt::String& version) {
    std::int64_t piece[3] = {0, 0, 0};
    std::size_t start = 0;
    // "2.0.15" gives 2 * 10000 + 0 * 100 + 15 = 20015. Codes sort like versions while the second
    // and third pieces stay from 0 to 99: "1.100.0" gives 20000, the same as "2.0.0".
    for (int i = 0; i < 3 && start <= version.size(); ++i) {
        std::size_t dot = version.find(u'.', start);
        rt::String text = version.substr(start, dot == rt::String::npos ? rt::String::npos : dot - start);
        double n = rt::stringToNumber(text);
        // A server's "1e30" must not overflow the code: a piece counts at most kMaxVersionPiece either way.
        n = std::isfinite(n) ? std::clamp(std::trunc(n), -kMaxVersionPiece, kMaxVersionPiece) : 0;
        piece[i] = std::int64_t(n);
        if (dot == rt::String::npos) break;
        start = dot + 1;
    }
    // With every piece at the cap the sum is 1e12 * 10101, about 1.01e16, which fits in 64 bits.
    return piece[0] * 10000 + piece[1] * 100 + piece[2];
}

rt::String CheckFileVersion::appUrl() const { return data ? attr(*data, "request", "appUrl") : rt::String(); }

void CheckFileVersion::checkVersion(std::function<void()> callBack) {
    if (callBack) checkVersionOkFun = std::move(callBack);
    if (!data) {
        if (Settings::current().remoteConfigUrl.empty()) {
            log("no configuration server (remoteConfigUrl is empty): the check is skipped");
            if (checkVersionOkFun) checkVersionOkFun();
            return;
        }
        // A call during a running attempt only replaces the continuation; the reply of that
        // attempt will serve it.
        if (!request_) load();
        return;
    }
    decide();
}

void CheckFileVersion::load() {
    rt::HttpRequest req;
    req.url = Settings::current().remoteConfigUrl;
    if (!isWebAddress(req.url))
        return failed("remoteConfigUrl is not an http or https address: " + rt::toUtf8(req.url));
    req.method = u"GET";
    req.maxBodyBytes = kMaxReplyBytes;
    auto& platform = rt::platform();
    request_ = platform.http().send(req, [this](const rt::HttpResult& r) { loaded(r); });
    stall_ = platform.clock().setTimeout(kStallMs, [this] {
        stall_ = 0;
        if (request_) rt::platform().http().cancel(request_);
        // The id must be 0 before failed(), because the alert's callback loads again only when no
        // request is pending.
        request_ = 0;
        failed("no complete answer after " + std::to_string(int(kStallMs / 1000)) + " s");
    });
}

void CheckFileVersion::loaded(const rt::HttpResult& result) {
    request_ = 0;
    if (stall_) rt::platform().clock().clearTimer(stall_);
    stall_ = 0;
    if (result.outcome == rt::HttpResult::Outcome::SecurityError) return failed("refused: " + result.error);
    if (result.outcome != rt::HttpResult::Outcome::Complete) return failed(result.error);
    std::string bytes = rt::toUtf8(result.body);
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_parse_result parsed =
        doc->load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    // An empty or blank reply is a document without settings, not an error; text without any element (a
    // captive portal's "Service temporarily unavailable") is no document at all.
    if (!parsed && (parsed.status != pugi::status_no_document_element || !isXmlBlank(bytes)))
        return failed("the reply is not well-formed XML: " + std::string(parsed.description()) +
                      " at offset " + std::to_string(parsed.offset));
    data = std::move(doc);
    // Called without an argument, so the remembered continuation stays; data is set now, which
    // leads straight to decide().
    checkVersion();
}

void CheckFileVersion::failed(const std::string& why) {
    log("loading the configuration failed: " + why);
    MsgManager::show(Branding::current().upgradeCheckFailed, nullptr, [this] {
        if (!request_) load();
    });
}

void CheckFileVersion::decide() {
    const pugi::xml_document& doc = *data;
    if (rt::stringToNumber(attr(doc, "bulletin", "stat")) == 1)
        GameConfig::bulletin = attr(doc, "bulletin", "url");
    else
        GameConfig::bulletin = u"";
    // The erase runs before any continuation, so what starts afterwards already finds the local
    // store in clean mode.
    if (attr(doc, "version", "isClearLocalData") == u"true") LocalStoreManager::clearAll();
    GameConfig::infoURL = attr(doc, "request", "qunUrl");

    const std::int64_t installed = versionCode(rt::platform().app().version());
    const std::int64_t lowest = versionCode(attr(doc, "version", "lownumber"));
    const std::int64_t newest = versionCode(attr(doc, "version", "number"));
    // With lownumber 1.2.0 (10200) and number 1.3.0 (10300), version 1.1.9 (10109) is forced to
    // the store and the continuation is not called. Version 1.2.5 (10205) gets the suggestion if
    // msgnew is 1 and goes on otherwise; 1.3.0 goes on.
    if (installed < lowest) {
        MsgManager::show(Branding::current().upgradeForced, nullptr, [this] { goStore(); });
    } else if (installed < newest && rt::toInt32(rt::stringToNumber(attr(doc, "version", "msgnew"))) == 1) {
        MsgManager::confirm(
            Branding::current().upgradeSuggested, nullptr, [this] { goStore(); },
            [this] {
                if (checkVersionOkFun) checkVersionOkFun();
            });
    } else if (checkVersionOkFun) {
        checkVersionOkFun();
    }
}

void CheckFileVersion::goStore() {
    const Settings& s = Settings::current();
    URLManage::openWebPage(PhoneConfig::isAndroid() ? s.androidStoreUrl : s.iosStoreUrl);
    // The application exits a second after the store page is requested, for a suggested upgrade
    // that was accepted as well as for a forced one.
    rt::platform().clock().setTimeout(kQuitDelayMs, [] { rt::platform().app().exit(0); });
}

}  // namespace pelmo
