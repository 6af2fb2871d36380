// Named calls into the hosting browser page for the hosting site's features. Every call goes through
// PageScriptUtil (no page or a failing call: no effect, absent) except init, getpageEncoding and
// getBrowserType, which use the page interface directly and let its error (no page included) through.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/events/event_dispatcher.h"
#include "runtime/value/value.h"

namespace pelmo {

class JavaScript : public rt::EventDispatcher {
public:
    using PageFunction = std::function<rt::Value(const rt::List&)>;

    // Registers the page-callable "mouseWheel": each call with a delta makes JavaScripeDispatcher::instance
    // emit a mouse-wheel event with it.
    static void init();
    static void inviteBack(const rt::Value& list);
    static void writeLog(const rt::String& text);
    static void showAlert(const rt::String& message);
    // Calls the page's "stopRunTimer"; whether it answered with something other than null or undefined.
    static bool isHaveWebJS();
    static void activateIn();
    static void activateOut();
    static void setTime(std::uint32_t time);
    // The page's own getTime() as an unsigned 32-bit number; 0 without a page or an answer.
    static std::uint32_t getTime();
    // The page's address / host and port: "" without a page, "null" when the call fails.
    static rt::String getURL();
    static rt::String getDomain();
    static void refurbish();  // location.reload()
    static void reload();     // the page's own reload()
    // Sends the page to URLManage::getRegisterURL().
    static void loadRegisterURL();
    static void addFavorite(const rt::String& url, const rt::String& title);
    // document.charset, else document.characterSet, upper-cased; "NONE" when neither is there.
    static rt::String getpageEncoding();
    // navigator.userAgent; "NONE" when it is empty or absent.
    static rt::String getBrowserType();
    static void openHomePage(const rt::String& id);
    static void invateFriend();
    static void fullScreen();
    // {type, to: "qzone" when GameConfig::platform is 2 else "", other: the further arguments}.
    static void shareToPy(std::int32_t type, const rt::List& other = {});
    // The page reports no outcome of the share, so completion is kept for callers and never run.
    static void shareWeiBo(std::int32_t type, const rt::String& pic, const rt::String& words,
                           std::function<void()> completion = nullptr);
    static void savePhoto(const rt::String& title, const rt::String& desc, const rt::String& img);
    static void addCallBackFun(const rt::String& name, PageFunction fn);
    // The page function with the value when it is truthy, otherwise with the absent value.
    static rt::Value callFunByName(const rt::String& name, const rt::Value& value = {});
    // Registers completion as the page-callable "reloadRes" (replacing the one before), then asks the
    // page to reload the address; the page reports back through that name.
    static void reloadRes(const rt::String& url, PageFunction completion);
    static void onEnterFrameStart();
    static void onEnterFrameStop();

    // A single-quoted script string of the text, with quotes, backslashes and line breaks escaped.
    static rt::String scriptString(const rt::String& text);
};

}  // namespace pelmo
