/*
 * Lays out compact JSON in one pass that tracks nothing but the bracket depth. String literals are
 * copied whole through stringEnd, so brackets, commas and colons inside them cause no breaks.
 */
#include "json/Reindent.h"

namespace wrenlow::json {

namespace {

void newline(std::string& out, std::size_t depth) {
    out += '\n';
    out.append(2 * depth, ' ');
}

// The end of the string literal that starts at text[start] (the opening quote):
// the index just past its closing quote, or the text's end.
std::size_t stringEnd(std::string_view text, std::size_t start) {
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // Steps over the escaped character, so an escaped quote does not end the literal,
            // while a quote after an escaped backslash does.
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

}  // namespace

std::string reindent(std::string_view compact) {
    std::string out;
    out.reserve(compact.size() + compact.size() / 2);
    std::size_t depth = 0;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        char c = compact[i];
        switch (c) {
            case '"': {
                std::size_t end = stringEnd(compact, i);
                out.append(compact.substr(i, end - i));
                // The loop's own ++i then lands just past the literal; end is at least i + 1, even
                // for a lone quote at the end.
                i = end - 1;
                break;
            }
            case '{':
            case '[': {
                char close = c == '{' ? '}' : ']';
                out += c;
                if (i + 1 < compact.size() && compact[i + 1] == close) {
                    out += close;   // an empty container stays on its line
                    ++i;
                } else {
                    newline(out, ++depth);
                }
                break;
            }
            case '}':
            case ']':
                // depth is unsigned, so a stray closing bracket at depth 0 would otherwise wrap it
                // and ask for an enormous indent.
                if (depth > 0) --depth;
                newline(out, depth);
                out += c;
                break;
            case ',':
                out += ',';
                newline(out, depth);
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace wrenlow::json
