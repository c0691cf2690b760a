#pragma once

#include "json/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

// Small stateless text helpers shared by several subsystems; WrenlowMain
// derives from this class. Safe from any thread. Texts are UTF-8; lengths are
// counted in UTF-16 code units (one per character outside the supplementary planes).
class TextUtilities {
public:
    // The distinct words of the text that are not common English words,
    // lower-cased and trimmed of . ? ! , : ; at both ends, in order of first
    // occurrence. Words are split at runs of space, tab, LF, VT, FF and CR.
    static std::vector<std::string> getUncommonWords(std::string_view text);

    // The word without its leading and trailing run of . ? ! , : ;
    static std::string trimPeriods(std::string_view word);

    // A text of exactly width UTF-16 units: cut or padded with blanks; an
    // absent text gives blanks only. A cut that would split a surrogate pair
    // puts a blank in place of its first half.
    static std::string createSizedString(std::optional<std::string_view> text, int width);

    // count blanks; none for a count below 1.
    static std::string getPaddingSpace(int count);

    // True when the array holds a string element equal to text (exact,
    // case-sensitive). False for an absent or non-array value or an absent text;
    // elements that are not strings never match.
    static bool inJSONArray(const json::Value* array, std::string_view text);
    static bool inJSONArray(const json::Value*, std::nullptr_t) { return false; }
    static bool inJSONArray(const json::Value* array, const std::string* text) {
        return text != nullptr && inJSONArray(array, std::string_view(*text));
    }

    // The length of a UTF-8 text in UTF-16 code units.
    static std::size_t utf16Length(std::string_view text);

    // The key of a sort by name without regard to case: every character folded
    // to upper and then to lower case, as UTF-16 code units.
    static std::u16string caseInsensitiveKey(std::string_view text);
};

}  // namespace wrenlow
