/*
 * Carries text between UTF-8 and FINAL CUT's wide strings by way of UTF-32, so that each code
 * point matches one wchar_t in both directions.
 */
#include "tui/FinalCut.h"

#include "tui/Text.h"

namespace wrenlow::tui {

static_assert(sizeof(wchar_t) == 4, "FINAL CUT strings hold one code point per wchar_t here");

finalcut::FString toFString(std::string_view utf8) {
    const auto wide = toUtf32(utf8);
    return finalcut::FString(std::wstring(wide.begin(), wide.end()));
}

std::string fromFString(const finalcut::FString& text) {
    const std::wstring wide = text.toWString();
    return toUtf8(std::u32string(wide.begin(), wide.end()));
}

}  // namespace wrenlow::tui
