// The device functions that the desktop's extension providers share under "callCommon" (both
// "net.ane.Common" and "net.vantor.game.ane.TencentOpen" carry them):
//   "vibrate"                        nothing to shake on a desktop
//   "clickBackBtn", title, message   a native confirmation; status "clickBackBtn" with "true" or "false"
//   "showTips", message              a short tip inside the window
//   "screenshot", width, height      a PNG of the window in the temp folder; status "screenshot" with its
//                                    path ("" when it failed)
#pragma once

#include "platform/desktop/extensions/provider_context.h"

namespace rt::desktop {

class DesktopPlatform;

// True when args[0] names one of the functions above (it then ran or was started).
bool deviceCall(DesktopPlatform& platform, ProviderContext& context, const List& args);

}  // namespace rt::desktop
