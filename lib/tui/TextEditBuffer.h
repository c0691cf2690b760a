#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::tui {

// The text and cursor of a multi-line text box, without any drawing: lines of
// characters, a cursor (line, column in characters) and the editing moves.
class TextEditBuffer {
public:
    explicit TextEditBuffer(std::string_view text = {});

    // Lines joined with line feeds; a carriage return before a line feed is dropped.
    std::string text() const;
    void setText(std::string_view text);

    const std::vector<std::u32string>& lines() const { return lines_; }
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }

    void insert(char32_t character);
    void newLine();
    // Backspace: the character before the cursor, or the line break before the line.
    void erasePrevious();
    // Delete: the character under the cursor, or the line break after the line.
    void eraseNext();

    // Each returns false when the cursor could not move (at an edge).
    bool left();
    bool right();
    bool up(std::size_t lines = 1);
    bool down(std::size_t lines = 1);
    void home() { column_ = 0; }
    // To the first character of the first line.
    void toStart() { line_ = column_ = 0; }
    void end() { column_ = lines_[line_].size(); }

private:
    void clampColumn();

    std::vector<std::u32string> lines_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
};

}  // namespace wrenlow::tui
