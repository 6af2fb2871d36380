// Test automation of the browser build. A hosting page that sets window.PELMO_AUTOMATION before
// pelmo.js loads (the tests do, through DevTools) gets Module.pelmoAutomation(request): one JSON request,
// one JSON answer, {"ok":true,"result":…} or {"ok":false,"error":"…"}, as the desktop's channel answers.
//   {"call":"state"}                                   the page view and the loading screen
//   {"call":"URLManage.getValue","arguments":["from"]} a framework operation by its name (URLManage,
//                                                      PageScriptUtil, JavaScript: the table in
//                                                      automation.cpp), with JSON arguments
#pragma once

#include <memory>
#include <string>

namespace pelmo {
class Pelmo;
}

namespace app::web {

void enableAutomation(std::shared_ptr<pelmo::Pelmo>* app);
std::string handleAutomation(const std::string& request);

}  // namespace app::web
