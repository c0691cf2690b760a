#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace wrenlow {

// One input of the bot editor: a value that lives as long as the editor and
// is shown by at most one widget at a time. While a widget shows it, the
// widget holds the current value (what the operator types goes there), so
// reads ask the widget; when the widget lets go, the box keeps what it last
// held. Attaching a second widget takes the box away from the first, as a
// component can sit in only one panel. GUI thread only (tests: one thread).
template <typename T>
class EditorBox {
public:
    // How the box reaches the widget that shows it.
    struct View {
        std::function<T()> read;
        std::function<void(const T&)> write;
        // The box was taken over by another widget: this one must stop
        // showing it (it may no longer be edited).
        std::function<void()> release;
    };
    using ViewId = std::uint64_t;

    explicit EditorBox(T value) : value_(std::move(value)) {}
    EditorBox(const EditorBox&) = delete;
    EditorBox& operator=(const EditorBox&) = delete;

    T value() const { return view_ ? view_->read() : value_; }
    void setValue(const T& value) {
        value_ = value;
        if (view_) view_->write(value);
    }

    // Shows the box in this widget (which starts from the box's value),
    // releasing the widget that showed it before. The id names this showing.
    ViewId attach(View view) {
        if (view_) {
            value_ = view_->read();
            auto previous = std::move(*view_);
            view_.reset();
            if (previous.release) previous.release();
        }
        view.write(value_);
        view_ = std::move(view);
        return ++lastId_;
    }
    // The widget of this showing goes away: the box keeps its value. Nothing
    // happens when another widget has taken the box since.
    void detach(ViewId id) {
        if (!view_ || id != lastId_) return;
        value_ = view_->read();
        view_.reset();
    }
    bool isShown() const { return view_.has_value(); }

private:
    T value_;
    std::optional<View> view_;
    ViewId lastId_ = 0;
};

}  // namespace wrenlow
