// Picture decoding shared by the devices.
#pragma once

#include <memory>
#include <string_view>

namespace rt {
class BitmapData;
}

namespace rt::common {

// Decodes PNG bytes into a transparent bitmap; nullptr when they are not a PNG (or too large a picture).
std::shared_ptr<BitmapData> decodePNG(std::string_view bytes);

}  // namespace rt::common
