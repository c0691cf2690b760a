/*
 * Folds names byte by byte under a server's case rule: parsing a token picks the rule, and both
 * the folded copy and the comparison rest on one character function, so a folded key and a direct
 * comparison agree.
 */
#include "irc/CaseMapping.h"

namespace wrenlow::irc {

CaseMapping parseCaseMapping(std::string_view name, bool* known) {
    if (known) *known = true;
    if (name == "ascii") return CaseMapping::Ascii;
    if (name == "rfc1459") return CaseMapping::Rfc1459;
    if (name == "strict-rfc1459") return CaseMapping::StrictRfc1459;
    if (known) *known = false;
    return CaseMapping::Ascii;
}

// "A[~" becomes "a{^" under Rfc1459, "a{~" under StrictRfc1459 and "a[~" under Ascii.
char foldChar(char c, CaseMapping mapping) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    if (mapping == CaseMapping::Ascii) return c;
    switch (c) {
        case '[': return '{';
        case ']': return '}';
        case '\\': return '|';
        case '~': return mapping == CaseMapping::Rfc1459 ? '^' : c;
        default: return c;
    }
}

std::string foldCase(std::string_view text, CaseMapping mapping) {
    std::string out(text);
    for (char& c : out) c = foldChar(c, mapping);
    return out;
}

bool equalsFolded(std::string_view a, std::string_view b, CaseMapping mapping) {
    // Folding maps one byte to one byte, so different lengths can't match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldChar(a[i], mapping) != foldChar(b[i], mapping)) return false;
    return true;
}

}  // namespace wrenlow::irc
