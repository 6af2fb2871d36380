/*
 * Masks secret values in one pass from left to right. At each position it looks for a known name,
 * then for a separator, then lets valueEnd find how far the value reaches. `i` is the scan
 * position and `copied` the end of the input already written out, so unmatched text is copied in
 * whole pieces.
 */
#include "pelmo/lib/util/Redact.h"

namespace pelmo {

namespace {

// Matched with exact case and at any position, even inside a longer word.
constexpr rt::StringView kSecretNames[] = {u"access_token", u"pay_token", u"openKey"};

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The end of a value starting at i: past its closing quote for a quoted value, else at the first
// delimiter of JSON, a query string or a sentence.
std::size_t valueEnd(rt::StringView text, std::size_t i) {
    if (i < text.size() && text[i] == u'"') {
        for (std::size_t j = i + 1; j < text.size(); ++j) {
            if (text[j] == u'\\') {
                // Skips the escaped character, so \" inside a value does not end it.
                ++j;
            } else if (text[j] == u'"') {
                return j + 1;
            }
        }
        // Without a closing quote the rest of the text counts as the value.
        return text.size();
    }
    std::size_t j = i;
    while (j < text.size() && !isSpace(text[j]) && text[j] != u'&' && text[j] != u',' && text[j] != u'}' &&
           text[j] != u';' && text[j] != u'"')
        ++j;
    return j;
}

}  // namespace

rt::String redactSecrets(rt::StringView text) {
    rt::String out;
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t nameEnd = 0;
        for (auto name : kSecretNames) {
            if (text.substr(i, name.size()) == name) {
                nameEnd = i + name.size();
                break;
            }
        }
        if (!nameEnd) {
            ++i;
            continue;
        }
        std::size_t j = nameEnd;
        // Steps over the closing quote of a JSON member name.
        if (j < text.size() && text[j] == u'"') ++j;
        while (j < text.size() && isSpace(text[j])) ++j;
        if (j >= text.size() || (text[j] != u':' && text[j] != u'=')) {
            i = nameEnd;
            continue;
        }
        ++j;
        while (j < text.size() && isSpace(text[j])) ++j;
        std::size_t end = valueEnd(text, j);
        // An unquoted empty value, as in openKey=&x=1, has nothing to mask. A quoted empty one
        // still spans its two quotes and is masked.
        if (end == j) {
            i = j;
            continue;
        }
        // For openKey=abc&x=1, j is 8 and end is 11: "openKey=" and the mask are written, and
        // "&x=1" follows from position 11.
        out.append(text.substr(copied, j - copied));
        bool quoted = text[j] == u'"';
        if (quoted) out += u'"';
        out += kRedacted;
        if (quoted) out += u'"';
        copied = i = end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace pelmo
