/*
 * Compares the output of pelmo::redactSecrets with the exact text expected for JSON, key=value and
 * key: value input.
 */
#include "pelmo/lib/util/Redact.h"

#include <gtest/gtest.h>

TEST(Redact, SecretValuesAreMaskedInJsonAndKeyValueText) {
    // An escaped quote does not end a value, an unterminated string gains a closing quote, a bare
    // number becomes *** without quotes, and an empty value stays empty.
    const std::pair<const char16_t*, const char16_t*> rows[] = {
        {uR"({"access_token":"abc","openid":"o"})", uR"({"access_token":"***","openid":"o"})"},
        {uR"({"pay_token" : "a\"b", "x":1})", uR"({"pay_token" : "***", "x":1})"},
        {u"openKey=abc&pf=qq", u"openKey=***&pf=qq"},
        {u"access_token: abc, next", u"access_token: ***, next"},
        {uR"({"access_token":"unterminated)", uR"({"access_token":"***")"},
        {u"access_token is not a pair", u"access_token is not a pair"},
        {u"openKey=", u"openKey="},
        {u"nothing secret", u"nothing secret"},
        {uR"({"access_token":123,"pay_token":"p"})", uR"({"access_token":***,"pay_token":"***"})"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(pelmo::redactSecrets(in), out) << rt::toUtf8(in);
}
