#pragma once
// Comparison of nicknames and channel names by the server's CASEMAPPING.

#include <string>
#include <string_view>

namespace wrenlow::irc {

enum class CaseMapping {
    Ascii,          // "ascii": only A-Z fold
    Rfc1459,        // "rfc1459": also []\~ fold to {}|^
    StrictRfc1459,  // "strict-rfc1459": []\ fold to {}|, but not ~
};

// The mapping a CASEMAPPING token names; unknown names give Ascii (every
// mapping folds at least A-Z).
CaseMapping parseCaseMapping(std::string_view name, bool* known = nullptr);

char foldChar(char c, CaseMapping mapping);
std::string foldCase(std::string_view text, CaseMapping mapping);
bool equalsFolded(std::string_view a, std::string_view b, CaseMapping mapping);

}  // namespace wrenlow::irc
