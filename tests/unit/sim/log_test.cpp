// The debug log as every device writes it: one line given is one line written, and no line costs more
// than the line limit however long the text it is given.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_platform.h"
#include "runtime/platform/platform.h"

using rt::kMaxLogLine;
using rt::logLine;

TEST(DebugLog, ControlCharactersAreEscapedSoALineStaysOneLine) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"a\nb", "a\\nb"},
        {"tab\tcr\r", "tab\\u0009cr\\u000d"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"del\x7F", "del\\u007f"},
        {"c1\xC2\x85", "c1\\u0085"},  // U+0085, the next-line control
        {"csi\xC2\x9B"
         "31m",
         "csi\\u009b31m"},  // U+009B, which a terminal reads as an escape
        {"last\xC2\x9F", "last\\u009f"},
        {"\xC2\xA0 stays", "\xC2\xA0 stays"},
        {"中文 stays", "中文 stays"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, logLine(c.in)) << c.in;
}

TEST(DebugLog, LinesPastTheLimitAreCutAtACharacterWithAMarker) {
    ASSERT_EQ(64u * 1024, kMaxLogLine);
    const std::size_t L = kMaxLogLine;
    const std::string chinese = "中";  // 3 bytes
    struct Case {
        const char* what;
        std::string in;
        std::size_t kept;   // bytes of the written line before the marker
        std::size_t extra;  // bytes of the text left out; 0: written whole, no marker
    };
    const Case cases[] = {
        {"one byte under", std::string(L - 1, 'a'), L - 1, 0},
        {"at the limit", std::string(L, 'a'), L, 0},
        {"one byte past", std::string(L + 1, 'a'), L, 1},
        {"far past", std::string(16 * 1024 * 1024, 'a'), L, 16 * 1024 * 1024 - L},
        // A three-byte character across the limit is left out whole, never split.
        {"character across the limit", std::string(L - 1, 'a') + chinese, L - 1, 3},
        {"character ending at the limit", std::string(L - 3, 'a') + chinese, L, 0},
        // Escapes count as written: "\n" takes two bytes of the line.
        {"escape across the limit", std::string(L - 1, 'a') + "\n", L - 1, 1},
        {"escapes past the limit", std::string(L, '\n'), L, L / 2},
        {"control escape across the limit", std::string(L - 3, 'a') + '\x01', L - 3, 1},
    };
    for (const auto& c : cases) {
        const std::string out = logLine(c.in);
        if (c.extra == 0) {
            EXPECT_EQ(c.kept, out.size()) << c.what;
            EXPECT_EQ(std::string::npos, out.find("[line cut")) << c.what;
            continue;
        }
        const std::string marker = " [line cut: " + std::to_string(c.extra) + " more bytes]";
        ASSERT_EQ(c.kept + marker.size(), out.size()) << c.what;
        EXPECT_EQ(marker, out.substr(c.kept)) << c.what;
        EXPECT_LE(c.kept, L) << c.what;
    }
}

TEST(DebugLog, TheDeviceKeepsOneCutLineForAnOversizedText) {
    rt::sim::SimPlatform sim;
    sim.clearLog();
    sim.debugLog(std::string(3 * kMaxLogLine, 'x') + "\nsecond line of the same text");
    ASSERT_EQ(1u, sim.logLines().size());
    EXPECT_LT(sim.logLines()[0].size(), kMaxLogLine + 64);
    EXPECT_TRUE(sim.logContains("[line cut: "));
}
