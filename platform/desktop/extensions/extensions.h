// The extensions the desktop serves itself, one provider per file of this folder.
#pragma once

namespace rt::desktop {

class DesktopPlatform;

// "net.ane.Common", "com.zorezed.support.hwinfo" and "net.vantor.game.ane.TencentOpen".
void registerDesktopExtensions(DesktopPlatform& platform);
void registerCommonExtension(DesktopPlatform& platform);
void registerHwInfoExtension(DesktopPlatform& platform);
// The device functions of callCommon do real work; QQ itself is not on this device, so every login
// function answers that it is not available and no login ever succeeds.
void registerTencentOpenExtension(DesktopPlatform& platform);

}  // namespace rt::desktop
