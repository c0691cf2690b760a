/*
 * Holds a text as separate lines, without their line feeds, and edits it at a cursor. There is
 * always at least one line, line_ is a valid index, and column_ lies between 0 and that line's
 * length; the methods rely on this without checking. setText() sets it up, and moves between lines
 * keep it by adjusting the column.
 */
#include "tui/TextEditBuffer.h"

#include "tui/Text.h"

#include <algorithm>

namespace wrenlow::tui {

TextEditBuffer::TextEditBuffer(std::string_view text) { setText(text); }

void TextEditBuffer::setText(std::string_view text) {
    // Starts with one empty line, so back() is valid and an empty text still has a line for the
    // cursor.
    lines_.assign(1, std::u32string());
    for (char32_t c : toUtf32(text)) {
        if (c == U'\n') {
            if (!lines_.back().empty() && lines_.back().back() == U'\r') lines_.back().pop_back();
            lines_.emplace_back();
        } else {
            lines_.back().push_back(c);
        }
    }
    line_ = lines_.size() - 1;
    column_ = lines_.back().size();
}

std::string TextEditBuffer::text() const {
    std::u32string joined;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) joined.push_back(U'\n');
        joined += lines_[i];
    }
    return toUtf8(joined);
}

void TextEditBuffer::insert(char32_t character) {
    lines_[line_].insert(column_, 1, character);
    ++column_;
}

void TextEditBuffer::newLine() {
    // The tail is saved before it is erased: Enter at column 2 of "abcd" leaves "ab" and puts the
    // cursor before "cd".
    auto rest = lines_[line_].substr(column_);
    lines_[line_].erase(column_);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(line_) + 1, std::move(rest));
    ++line_;
    column_ = 0;
}

void TextEditBuffer::erasePrevious() {
    if (column_ > 0) {
        lines_[line_].erase(--column_, 1);
    } else if (line_ > 0) {
        // Taken before the lines are joined, as the old length is where the cursor belongs.
        column_ = lines_[line_ - 1].size();
        lines_[line_ - 1] += lines_[line_];
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line_));
        --line_;
    }
}

void TextEditBuffer::eraseNext() {
    if (column_ < lines_[line_].size()) {
        lines_[line_].erase(column_, 1);
    } else if (line_ + 1 < lines_.size()) {
        lines_[line_] += lines_[line_ + 1];
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line_) + 1);
    }
}

bool TextEditBuffer::left() {
    if (column_ > 0) {
        --column_;
    } else if (line_ > 0) {
        --line_;
        column_ = lines_[line_].size();
    } else {
        return false;
    }
    return true;
}

bool TextEditBuffer::right() {
    if (column_ < lines_[line_].size()) {
        ++column_;
    } else if (line_ + 1 < lines_.size()) {
        ++line_;
        column_ = 0;
    } else {
        return false;
    }
    return true;
}

bool TextEditBuffer::up(std::size_t lines) {
    if (line_ == 0) return false;
    line_ -= std::min(lines, line_);
    clampColumn();
    return true;
}

bool TextEditBuffer::down(std::size_t lines) {
    if (line_ + 1 >= lines_.size()) return false;
    line_ = std::min(line_ + lines, lines_.size() - 1);
    clampColumn();
    return true;
}

// The former column is not remembered: from column 10 through a line of 4 characters, the cursor
// goes on at column 4.
void TextEditBuffer::clampColumn() { column_ = std::min(column_, lines_[line_].size()); }

}  // namespace wrenlow::tui
