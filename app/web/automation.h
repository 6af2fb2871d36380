// Test automation of the browser build: the automation channel's protocol (app/automation) carried by
// the page. A hosting page that sets window.PELMO_AUTOMATION before pelmo.js loads (the tests do, through
// DevTools) gets
//   Module.pelmoAutomation(request)               the answer line, for a request answered at once
//   Module.pelmoAutomationAnswer(request, done)   done(answer line), at once or later (eval)
// one JSON request, one JSON answer, {"ok":true,"result":…} or {"ok":false,"error":"…"}, as the desktop's
// socket answers: {"cmd":"state"}, {"cmd":"key","key":"back"}, …, and {"call":"URLManage.getValue",
// "arguments":["from"]} for a framework operation by its name.
#pragma once

#include <memory>

namespace pelmo {
class Pelmo;
}

namespace rt::web {
class WebPlatform;
}

namespace app::web {

// The channel on `p` from now on (a new device replaces the one before); nullptr turns it off.
void enableAutomation(rt::web::WebPlatform* p);
// The application it reports on.
void automationApplication(std::shared_ptr<pelmo::Pelmo> app);

}  // namespace app::web
