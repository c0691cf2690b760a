#pragma once

#include "tui/FinalCut.h"

#include <optional>
#include <string>

namespace wrenlow::tui {

// A label that draws its text as it is: unlike FINAL CUT's label it gives "&"
// no meaning, and it sanitises the text, so outside text can be shown safely.
// Line feeds start new rows; rows wider than the label are cut. GUI thread only.
class TextLabel : public finalcut::FWidget {
public:
    explicit TextLabel(finalcut::FWidget* parent, std::string text = {});

    void setText(std::string text);
    const std::string& text() const { return text_; }

    // Colours of its own instead of the label colours of the theme.
    void setColors(finalcut::FColor foreground, finalcut::FColor background);
    void setAlignment(finalcut::Align alignment);
    void setBoldText(bool bold);

    // The widest row by the number of rows (at least 1 by 1).
    finalcut::FSize preferredSize() const;

private:
    void draw() override;

    std::string text_;
    std::optional<std::pair<finalcut::FColor, finalcut::FColor>> colors_;
    finalcut::Align alignment_ = finalcut::Align::Left;
    bool bold_ = false;
};

}  // namespace wrenlow::tui
