#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace wrenlow {

// A one-line bar of black text on red (the channel view's topic and status
// lines). The refresh thread sets the text while the GUI thread draws it;
// the widget is BarRenderer.
class Bar {
public:
    explicit Bar(std::string text = {});

    // An equal text changes nothing.
    void setText(std::string text);
    std::string text() const;

    // What an area this wide shows: a blank, then the text, cut to the width.
    static std::string line(const std::string& text, int columns);
    // The width the bar asks for: the text's plus one.
    static int preferredWidth(const std::string& text);

    bool takeRedraw() { return redraw_.exchange(false); }

private:
    mutable std::mutex lock_;
    std::string text_;
    std::atomic<bool> redraw_{true};
};

}  // namespace wrenlow
