// The desktop's "net.vantor.game.ane.TencentOpen": the device functions of callCommon do real work
// (device_calls.h); QQ itself is not on this device, so every login function answers that it is not
// available and no login ever succeeds.
#pragma once

namespace rt::desktop {

class DesktopPlatform;

void registerTencentOpenProvider(DesktopPlatform& platform);

}  // namespace rt::desktop
