/*
 * Adds a validation pattern and a mask to FLineEdit. Unmasked, the base widget holds the text, and
 * a refused key is undone from a copy saved beforehand. Masked, secret_ holds the text and the
 * widget only asterisks, and a key is tried on a copy before anything changes. text() and cursor()
 * hide this difference, and showText() writes text and cursor back in either mode.
 */
#include "tui/TextBox.h"

#include "tui/Text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace wrenlow::tui {

TextBox::TextBox(finalcut::FWidget* parent, const std::string& text) : finalcut::FLineEdit(parent) {
    unsetShadow();
    finalcut::FLineEdit::setText(toFString(text));
}

TextBox::~TextBox() = default;

namespace {

// ICU reports errors through status; throwing here means setPattern keeps its former pattern when
// the new one does not compile.
std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, where, status));
    if (U_FAILURE(status) || !compiled)
        throw std::invalid_argument("Invalid validation pattern at offset " + std::to_string(where.offset));
    return compiled;
}

}  // namespace

void TextBox::setPattern(const std::string& pattern) { pattern_ = compile(pattern); }

void TextBox::checkPattern(const std::string& pattern) { compile(pattern); }

void TextBox::setMasked(bool masked) {
    if (masked == masked_) return;
    // Read before masked_ changes, because text() chooses its source by that flag.
    const auto current = toUtf32(text());
    masked_ = masked;
    showText(current, current.size());
}

std::string TextBox::text() const { return masked_ ? toUtf8(secret_) : fromFString(getText()); }

void TextBox::setText(const std::string& text) {
    const auto wide = toUtf32(text);
    showText(wide, wide.size());
}

std::size_t TextBox::cursor() const {
    const auto length = masked_ ? secret_.size() : getText().getLength();
    // Limited to the length because erase and insert on a string throw for a position past its
    // end.
    return std::min(getCursorPosition(), length);
}

// FLineEdit counts its cursor from 0 but places it from 1.
void TextBox::showText(const std::u32string& text, std::size_t cursor) {
    if (masked_) {
        secret_ = text;
        // One asterisk for each character of secret_, so a cursor position means the same in both.
        finalcut::FLineEdit::setText(finalcut::FString(text.size(), L'*'));
    } else {
        finalcut::FLineEdit::setText(finalcut::FString(std::wstring(text.begin(), text.end())));
    }
    setCursorPosition(cursor + 1);
    if (isShown()) redraw();
}

// Returns false for keys that do not change text, such as the arrows, which the base class then
// handles on the asterisks.
bool TextBox::editMasked(finalcut::FKey key) {
    const auto code = static_cast<std::uint32_t>(key);
    auto text = secret_;
    auto at = cursor();
    if (key == finalcut::FKey::Backspace || key == finalcut::FKey::Erase || code == 0x7F) {
        if (at == 0) return true;
        text.erase(--at, 1);
    } else if (key == finalcut::FKey::Del_char) {
        if (at >= text.size()) return true;
        text.erase(at, 1);
    } else if (code >= 0x20 && code < 0x01000000) {
        text.insert(at++, 1, static_cast<char32_t>(code));
    } else {
        return false;
    }
    // A refused edit still returns true; otherwise the base class would apply the key to the
    // asterisks alone.
    if (accepts(toUtf8(text))) showText(text, at);
    return true;
}

// The whole text must match after each key, so a pattern has to allow partial input: "[0-9]{3}"
// refuses the first digit typed into an empty box, while "[0-9]{0,3}" takes it.
bool TextBox::accepts(const std::string& text) const {
    if (!pattern_) return true;
    UErrorCode status = U_ZERO_ERROR;
    // A named variable because the matcher refers to this string rather than copying it.
    const auto subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool whole = matcher->matches(status);
    return U_SUCCESS(status) && whole;
}

void TextBox::onKeyPress(finalcut::FKeyEvent* event) {
    if (masked_ && editMasked(event->key())) {
        event->accept();
        return;
    }
    if (!pattern_) {
        finalcut::FLineEdit::onKeyPress(event);
        return;
    }
    const auto before = toUtf32(text());
    const auto where = cursor();
    finalcut::FLineEdit::onKeyPress(event);
    const auto after = text();
    // Comparing first lets keys that only move the cursor through, even when the present text does
    // not match.
    if (toUtf32(after) != before && !accepts(after)) showText(before, where);
}

}  // namespace wrenlow::tui
