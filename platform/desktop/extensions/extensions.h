// The extensions the desktop serves itself, one provider per file of this folder.
#pragma once

namespace rt::desktop {

class DesktopPlatform;

// "net.ane.Common" and "com.zorezed.support.hwinfo".
void registerDesktopExtensions(DesktopPlatform& platform);
void registerCommonExtension(DesktopPlatform& platform);
void registerHwInfoExtension(DesktopPlatform& platform);

}  // namespace rt::desktop
