#pragma once

#include "console/ConsoleColor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wrenlow {

// The channel view's member list: each member's mode prefix and nickname
// beside a red separator line. The refresh thread replaces the rows whole
// while the GUI thread draws them; the widget is NickListRenderer.
class NickList {
public:
    struct Nick {
        std::string prefix;
        std::string nickname;
        bool operator==(const Nick&) const = default;
    };
    using Nicks = std::vector<Nick>;

    NickList();

    void setNicks(Nicks nicks);
    // The rows as last set; never null.
    std::shared_ptr<const Nicks> nicks() const;

    // Columns the list asks for: room for the longest nickname after the
    // separator and the prefix, at least 10 and at most 22.
    static int preferredWidth(const Nicks& nicks);
    // What an area of this size shows, one line per screen row from the top.
    static std::vector<DrawnLine> draw(const Nicks& nicks, int columns, int rows);

    bool takeRedraw() { return redraw_.exchange(false); }

private:
    mutable std::mutex lock_;  // guards the pointer only, never held while drawing
    std::shared_ptr<const Nicks> nicks_;
    std::atomic<bool> redraw_{true};
};

}  // namespace wrenlow
