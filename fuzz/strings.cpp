// The text codecs and entity operations of the string utilities and the pinyin reading, on any text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pelmo/system/util/PinyinUtil.h"
#include "pelmo/system/util/StringUtil.h"
#include "runtime/value/value.h"

using pelmo::StringUtil;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The bytes as UTF-16 code units too, so lone surrogates reach the codecs.
    const rt::String units(reinterpret_cast<const char16_t*>(data), size / 2);
    const rt::String text = rt::fromUtf8(bytes);
    for (const rt::String* t : {&text, &units}) {
        const rt::StringView v(*t);
        (void)StringUtil::utf16to8(v);
        (void)StringUtil::utf8to16(v);
        (void)StringUtil::HtmlEncode(v);
        (void)StringUtil::HtmlEncodeAll(v);
        (void)StringUtil::HtmlDiscode(v);
        (void)StringUtil::HtmlDiscodeAll(v);
        (void)StringUtil::fixNewlines(v);
        (void)StringUtil::getStringLength(v);
        (void)StringUtil::setName(v, 8);
        (void)StringUtil::repalceByArray(
            v, u"*", std::make_shared<rt::List>(rt::List{rt::Value(u"a"), rt::Value(2.0)}));
        (void)StringUtil::encodeCharset(v, u"gb2312");
        (void)pelmo::PinyinUtil::toPinyin(v);
        // Positions taken from the input itself, negative and past the end included.
        const std::int64_t a = size ? static_cast<std::int8_t>(data[0]) : 0;
        const std::int64_t b = size > 1 ? static_cast<std::int8_t>(data[1]) : 0;
        (void)StringUtil::addAt(v, u"x", a);
        (void)StringUtil::replaceAt(v, u"y", a, b);
        (void)StringUtil::removeAt(v, a, b);
    }
    return 0;
}
