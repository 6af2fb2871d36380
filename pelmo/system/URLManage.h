// Address operations: parameters of the hosting page's address, the registration address, opening a page
// in the system browser and a form request with one retry.
#pragma once

#include "runtime/value/value.h"

namespace pelmo {

class URLManage {
public:
    // Opens the address in the named browser window outside the application; the address is also logged.
    static void openWebPage(const rt::String& url, const rt::String& window = u"_blank");
};

}  // namespace pelmo
