#include "platform/common/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <string>

namespace rt::common {

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Browsers read the GB2312 and GBK labels with the GB18030 decoder: a superset that also accepts the
// extension bytes pages labelled "gb2312" use in practice, and that leaves no byte mapped to a private
// character.
std::string converterName(StringView charset) {
    std::string name;
    for (char16_t c : charset) {
        if (c > 0x7F) return "";
        name.push_back(rt::asciiLower(static_cast<char>(c)));
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(name.begin());
    for (const char* gb : {"gb2312", "gb_2312", "gb_2312-80", "chinese", "csgb2312", "csiso58gb231280",
                           "iso-ir-58", "x-gbk", "gbk"})
        if (name == gb) return "gb18030";
    return name;
}

}  // namespace

std::optional<String> decodeCharset(std::string_view bytes, StringView charset) {
    std::string name = converterName(charset);
    if (name.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !conv) return std::nullopt;
    // Replace what cannot be decoded with U+FFFD rather than failing the whole text.
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    status = U_ZERO_ERROR;

    String out;
    out.resize(bytes.size() * 2 + 4);
    const char* src = bytes.data();
    const char* srcEnd = src + bytes.size();
    for (;;) {
        char16_t* dst = out.data();
        char16_t* dstEnd = out.data() + out.size();
        const char* s = src;
        status = U_ZERO_ERROR;
        ucnv_reset(conv.get());
        ucnv_toUnicode(conv.get(), reinterpret_cast<UChar**>(&dst), reinterpret_cast<UChar*>(dstEnd), &s,
                       srcEnd, nullptr, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(static_cast<std::size_t>(dst - out.data()));
        return out;
    }
}

}  // namespace rt::common
