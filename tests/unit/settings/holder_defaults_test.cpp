// Every settings holder's compiled default, as a process starts with them (each test is its own process).
#include <gtest/gtest.h>

#include "pelmo/UIComponent.h"
#include "pelmo/config/ClientConfig.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/main/LoginModel.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/phoneUtil/PhoneConfig.h"

using namespace pelmo;

namespace {

// One row per field: its name, its value now, the default it must have.
struct Row {
    // Streamed after a mismatch, because the two texts alone would not tell which holder is wrong:
    // many rows expect the same "\"\"" or "null".
    const char* field;
    // Both sides are text so that flags, numbers, pointers and strings fit in one table. Rows are
    // filled by position, so the current value comes before the expected one.
    std::string now, want;
};

// The added quotes keep an empty text apart from a missing one: an empty string prints as "" in
// quotes, while an unset optional prints as the bare word null.
std::string text(const rt::String& s) { return "\"" + rt::toUtf8(s) + "\""; }
// A set optional goes through the overload above, so a login field that started as an empty string
// instead of unset would print two quotes and fail its row.
std::string text(const std::optional<rt::String>& s) { return s ? text(*s) : "null"; }
// Needed as an exact match for flags: with only the number overloads below, a bool would convert
// equally well to double and to int64, and the call would not compile.
std::string text(bool b) { return b ? "true" : "false"; }
// Prints whole numbers without a fraction, so a scale of 1 gives "1", where std::to_string would
// give "1.000000".
std::string text(double d) { return rt::numberToUtf8(d); }
// Rows holding other integer types cast to std::int64_t first. A plain int would convert equally
// well to bool, double and int64, which makes the call ambiguous.
std::string text(std::int64_t i) { return std::to_string(i); }
// Object pointers of any type land here, because C++ ranks the conversion to void* above the one
// to bool. Only null or not null is reported, since an address would differ between runs. A smart
// pointer has to be passed through get().
std::string text(const void* p) { return p ? "set" : "none"; }

}  // namespace

// The holders are static and nothing is reset here, so the result depends on no earlier code in
// the process having written to them. The TraceUtil tests, for example, leave GameConfig::isTrace
// changed.
TEST(HolderDefaults, EveryFieldStartsAtItsDefault) {
    // Every value is read while this array is built, before the first comparison. Nothing lists
    // the holders' fields automatically, so a new field is checked only once a row is added for it
    // by hand.
    const Row rows[] = {
        {"PhoneConfig.scale", text(PhoneConfig::scale), "1"},
        {"PhoneConfig.isOpenNet", text(PhoneConfig::isOpenNet), "false"},
        {"GameConfig.configXML", text(GameConfig::configXML.get()), "none"},
        {"GameConfig.FilePath", text(GameConfig::FilePath), "\"/\""},
        {"GameConfig.isDebug", text(GameConfig::isDebug), "false"},
        {"GameConfig.isTrace", text(GameConfig::isTrace), "false"},
        {"GameConfig.isJsRun", text(GameConfig::isJsRun), "true"},
        {"GameConfig.version", text(GameConfig::version), "\"\""},
        {"GameConfig.gameURL", text(GameConfig::gameURL), "\"\""},
        {"GameConfig.codeVersion", text(GameConfig::codeVersion), "0"},
        {"GameConfig.isCloseVersion", text(GameConfig::isCloseVersion), "false"},
        {"GameConfig.gatway", text(GameConfig::gatway), "\"\""},
        {"GameConfig.resource", text(GameConfig::resource), "\"\""},
        {"GameConfig.photoURL", text(GameConfig::photoURL), "\"\""},
        {"GameConfig.bbsURL", text(GameConfig::bbsURL), "\"\""},
        {"GameConfig.infoURL", text(GameConfig::infoURL), "\"\""},
        {"GameConfig.notify", text(GameConfig::notify), "\"\""},
        {"GameConfig.bulletin", text(GameConfig::bulletin), "\"\""},
        {"GameConfig.SOUND_URL", text(GameConfig::SOUND_URL), "\"\""},
        {"GameConfig.Font", text(GameConfig::Font), "\"\""},
        {"GameConfig.lastSendDataTime", text(std::int64_t(GameConfig::lastSendDataTime)), "0"},
        {"GameConfig.token", text(GameConfig::token), "\"\""},
        {"GameConfig.platform", text(std::int64_t(GameConfig::platform)), "2"},
        {"GameConfig.isSetted", text(GameConfig::getInstance().isSetted), "false"},
        {"ClientConfig.openid", text(ClientConfig::openid), "null"},
        {"ClientConfig.PinYin", text(ClientConfig::PinYin), "null"},
        {"ClientConfig.UI_Guess", text(ClientConfig::UI_Guess), "null"},
        {"ClientConfig.Font", text(ClientConfig::Font), "null"},
        {"ClientConfig.isUse", text(std::int64_t(ClientConfig::isUse)), "1"},
        {"ClientConfig.serverID", text(std::int64_t(ClientConfig::serverID)), "1"},
        {"ClientConfig.webDebug", text(ClientConfig::webDebug), "false"},
        {"GameManager.stage", text(GameManager::stage), "none"},
        {"GameManager.container", text(GameManager::container), "none"},
        {"GameManager.defaultConWidth", text(std::int64_t(GameManager::defaultConWidth)), "640"},
        {"GameManager.defaultConHeight", text(std::int64_t(GameManager::defaultConHeight)), "960"},
        {"GameManager.uiConWidth", text(std::int64_t(GameManager::uiConWidth)), "640"},
        {"GameManager.uiConHeight", text(std::int64_t(GameManager::uiConHeight)), "960"},
        {"GameManager.isActivate", text(GameManager::isActivate), "true"},
        {"UIComponent.stage", text(UIComponent::stage), "none"},
        {"UIComponent.container", text(UIComponent::container), "none"},
        {"UIComponent.uiConWidth", text(std::int64_t(UIComponent::uiConWidth)), "640"},
        {"UIComponent.uiConHeight", text(std::int64_t(UIComponent::uiConHeight)), "960"},
        {"UIComponent.isActivate", text(UIComponent::isActivate), "true"},
        {"UIComponent.isShowShareBtn", text(UIComponent::isShowShareBtn), "true"},
        {"UIComponent.toolTipStageWidth", text(std::int64_t(UIComponent::toolTipStageWidth)), "640"},
        {"LoginModel.e.isTempUser", text(LoginModel::e.isTempUser), "false"},
        {"LoginVO.userID", text(LoginModel::e.loginvo.userID), "null"},
        {"LoginVO.openKey", text(LoginModel::e.loginvo.openKey), "null"},
        {"LoginVO.pf", text(LoginModel::e.loginvo.pf), "null"},
        {"LoginVO.pfkey", text(LoginModel::e.loginvo.pfkey), "null"},
        {"LoginVO.pay_token", text(LoginModel::e.loginvo.pay_token), "null"},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names every wrong
    // default. A scale of 2 would report "2" against "1" followed by PhoneConfig.scale.
    for (const auto& r : rows) EXPECT_EQ(r.now, r.want) << r.field;
}
