// Pango layouts of text-field text, shared by measurement and drawing so that both agree.
#pragma once

#include <pango/pango.h>

#include "runtime/platform/platform.h"

namespace rt::render {

// One Pango context over one font map for the process, with unhinted metrics so that measuring does
// not depend on the target's transform.
PangoContext* sharedTextContext();

struct LayoutOptions {
    double wrapWidth = -1;  // < 0: no wrapping
    const char16_t* align = u"left";
    double leading = 0;
    bool underline = false;
};

// A new layout of text in fmt (the caller unrefs it). Sizes are in pixels.
PangoLayout* makeLayout(StringView text, const TextFormat& fmt, const LayoutOptions& opt = {});

}  // namespace rt::render
