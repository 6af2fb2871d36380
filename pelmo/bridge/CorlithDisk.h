// The local content disk: prepares the game's web files and resolves local addresses to files.
#pragma once

#include <memory>
#include <string>

#include "runtime/events/event_dispatcher.h"
#include "runtime/value/value.h"

namespace rt {
class Stage;
}

namespace pelmo {

class CorlithDisk {
public:
    static constexpr const char16_t* PROTOCOL_APP_LINK = u"applink:/";
    static constexpr const char16_t* PROTOCOL_DOC_LINK = u"doclink:/";

    static void initialize(rt::Stage* stage);
    static void setDebugMode(bool mode = true);
    // Native path of an "applink:/" or "doclink:/" address; raises rt::Error for any other address.
    static std::string getFilePath(const rt::String& url);
    static rt::Stage* stage();

    static void addEventListener(rt::StringView type, const rt::Listener& l, bool useCapture = false,
                                 int priority = 0);
    static void removeEventListener(rt::StringView type, const rt::Listener& l, bool useCapture = false);
    static bool dispatchEvent(rt::Event& e);

private:
    static bool _debugMode;
    static rt::Stage* _stage;
    static std::unique_ptr<rt::EventDispatcher> _dispatcher;
};

}  // namespace pelmo
