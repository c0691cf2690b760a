#pragma once

#include "tui/FinalCut.h"

#include <memory>
#include <string>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace wrenlow::tui {

// A one-line text box. With a validation pattern every edit must leave a text
// that the whole pattern matches, else the edit is undone; a mask shows every
// character as "*". GUI thread only.
class TextBox : public finalcut::FLineEdit {
public:
    explicit TextBox(finalcut::FWidget* parent, const std::string& text = {});
    ~TextBox() override;

    // An ICU regular expression; std::invalid_argument when it does not compile.
    void setPattern(const std::string& pattern);
    static void checkPattern(const std::string& pattern);
    void setMasked(bool masked);

    std::string text() const;
    void setText(const std::string& text);
    // Whether the pattern (if any) accepts this text.
    bool accepts(const std::string& text) const;

    void onKeyPress(finalcut::FKeyEvent* event) override;

private:
    // Masked, the box itself holds only the mask characters and the typed
    // text lives here; the keys that change text are applied to both.
    bool editMasked(finalcut::FKey key);
    void showText(const std::u32string& text, std::size_t cursor);
    std::size_t cursor() const;

    std::unique_ptr<icu::RegexPattern> pattern_;
    bool masked_ = false;
    std::u32string secret_;
};

}  // namespace wrenlow::tui
