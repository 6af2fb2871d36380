// Shares the game: types 1 and 2 to QQ through the QQ platform adapter, every other type to WeChat (3 a
// chat, the rest the timeline). Every share carries the same title, text and link; nothing comes back.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/display/bitmap_data.h"
#include "runtime/value/value.h"

namespace pelmo {

class ShareSdkManage {
public:
    static constexpr const char16_t* kTitle = u"Brimsy";
    static constexpr const char16_t* kText = u"我在玩这个Brimsy游戏，很有趣哦，你也来吧！";

    static ShareSdkManage* getInstance();
    static void reset();  // forgets the instance (tests)
    ~ShareSdkManage();

    void share(std::int32_t type);

    std::shared_ptr<rt::BitmapData> icoClass;  // the 100-pixel share icon; null without an image decoder

private:
    ShareSdkManage();
    struct Listening;
    std::unique_ptr<Listening> listening_;
};

}  // namespace pelmo
