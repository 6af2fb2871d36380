#include <gtest/gtest.h>

#include <string>

#include "pelmo/bridge/page/BridgeScript.h"

// The local content disk relies on these properties of the embedded script; its behaviour is tested in
// tests/js.
TEST(BridgeScript, CarriesOnePageTokenPlaceholderAndFitsInAScriptElement) {
    const std::string text(pelmo::bridgeScriptUtf8());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(pelmo::bridgeScript(), rt::fromUtf8(text));

    const std::string quoted = "'" + rt::toUtf8(pelmo::PAGE_TOKEN_PLACEHOLDER) + "'";
    const auto at = text.find(quoted);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find(rt::toUtf8(pelmo::PAGE_TOKEN_PLACEHOLDER), at + quoted.size()), std::string::npos);
    EXPECT_NE(text.find("CorlithBridge"), std::string::npos);
    EXPECT_EQ(text.find("</script"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}
