#pragma once

#include "tui/Completion.h"
#include "tui/GuiHost.h"

#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

namespace wrenlow::tui {

// Opens a dialog window made as Dialog(parent, options, completion); the
// future gives what the dialog sets, or the fallback when it goes away first.
template <typename Dialog, typename Result, typename Options>
std::future<Result> openDialog(GuiHost& host, Options options, Result fallback) {
    auto result = std::make_shared<Completion<Result>>(std::move(fallback));
    auto future = result->future();
    host.show([options = std::move(options), result](finalcut::FWidget& parent) {
        auto* dialog = new Dialog(&parent, options, result);
        dialog->setOwner(options.owner);
        return dialog;
    });
    return future;
}

// The blocking form, for threads other than the GUI thread.
template <typename Result>
Result waitForDialog(GuiHost& host, std::future<Result> answer) {
    if (host.isGuiThread()) throw std::logic_error("The GUI thread cannot wait for a dialog");
    return answer.get();
}

}  // namespace wrenlow::tui
