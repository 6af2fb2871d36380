// The hosting page's script interface: calls of the page's own functions (by name, dotted names
// included, or by the text of a function expression the page evaluates), and application functions the
// page can call by name. Values cross as JSON; the absent value stays absent.
#pragma once

#include <functional>
#include <map>

#include "runtime/platform/platform.h"

namespace rt::web {

class WebPageScript : public PageScript {
public:
    Value call(const String& functionName, const List& args) override;
    void addCallback(const String& functionName, std::function<Value(const List&)> fn) override;

    // The page called a registered function (the bindings call this): [ok, JSON or error text].
    struct Answer {
        bool ok;
        std::string text;
    };
    Answer invoke(const String& functionName, const std::vector<std::string>& jsonArgs);

private:
    std::map<String, std::function<Value(const List&)>> callbacks_;
};

}  // namespace rt::web
