/*
 * Checks that the simulated platform decodes bytes by charset name, matching "gb2312" in either
 * case.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_platform.h"

TEST(SimCharset, DecodesNamedMultiByteCharsets) {
    rt::sim::SimPlatform sim;
    struct Case {
        const char* bytes;
        const char16_t* charset;
        // Two failures differ: an unknown charset name gives no text at all, while a bad byte in a
        // known charset becomes U+FFFD and the characters before it are kept.
        std::optional<rt::String> text;
    };
    const Case cases[] = {
        {"\xD6\xD0\xCE\xC4", u"gb2312", u"中文"},
        {"\xD6\xD0\xCE\xC4", u"GB2312", u"中文"},
        {"\xC4\xE3\xBA\xC3, pet", u"gbk", u"你好, pet"},
        {"\x81\x40", u"gb2312", u"丂"},  // a GBK extension byte pair, as browsers read "gb2312"
        {"\xA4\xA4\xA4\xE5", u"big5", u"中文"},
        {"\xE4\xB8\xAD", u"utf-8", u"中"},
        {"\xD6\xD0\xFF", u"gb2312", u"中\uFFFD"},  // a byte that is no character
        {"abc", u"no-such-charset", std::nullopt},
        {"abc", u"中文", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(sim.decodeCharset(c.bytes, c.charset), c.text);
    }
}
