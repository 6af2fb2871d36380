// Chinese text to toneless lower-case pinyin, for sorting names the way a Chinese reader expects.
// Each level-1 hanzi of GB2312 becomes its syllable (the one reading GB2312 files it under), preceded by
// a space; the 91 ASCII letters, digits, space and marks "!@#$%^&*()_-+=|{[}]:;'<,>.?/" are copied;
// every other code unit is copied after a space (a surrogate pair stays whole, with one space before it).
// The result is trimmed of surrounding space, tab, CR, LF and FF.
#pragma once

#include "runtime/value/value.h"

namespace pelmo {

class PinyinUtil {
public:
    static rt::String toPinyin(rt::StringView text);
    static rt::String toPinyin(const rt::String& text) { return toPinyin(rt::StringView(text)); }
    static rt::String toPinyin(const char16_t* text) {
        return text ? toPinyin(rt::StringView(text)) : rt::String();
    }
    // An absent value (null, undefined) gives the empty text; anything else converts its text form.
    static rt::String toPinyin(const rt::Value& text);

private:
    // Appends what one code unit (or one surrogate pair) stands for, after the separating space.
    static void appendConverted(rt::StringView text, std::size_t& i, rt::String& out);
    static void trim(rt::String& s);
};

}  // namespace pelmo
