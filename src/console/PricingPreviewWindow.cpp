/*
 * Builds a window that shows a price preview as scrollable JSON with Apply and Cancel below it.
 * Apply hands the work to the context's startAction, and the window closes only if applyPrices
 * returns true. The controls are stacked in a column layout, which is placed last and then sets
 * the window's size.
 */
#include "console/PricingPreviewWindow.h"

#include "console/MasterConfigFlows.h"
#include "tui/Buttons.h"
#include "tui/Layout.h"
#include "tui/Text.h"
#include "tui/TextLabel.h"
#include "tui/WindowHandle.h"

namespace wrenlow {

namespace {

constexpr std::size_t previewColumns = 65;
constexpr std::size_t previewRows = 14;

}  // namespace

PricingPreviewWindow::PricingPreviewWindow(finalcut::FWidget* parent, const MasterConfigContext& context,
                                           json::Value preview, std::shared_ptr<StatusText> status)
    : tui::Window(parent, "Pricing Preview (USD per million tokens)") {
    auto content = tui::column();
    auto* intro = new tui::TextLabel(this, "Review before applying. Custom endpoint rates are preserved.");
    content->add(*intro, intro->preferredSize());
    // Read-only: the operator scrolls the preview, nothing more.
    auto* text = new finalcut::FTextView(this);
    // Line feeds are kept because pretty() puts the JSON on several lines.
    text->setText(tui::toFString(tui::sanitize(preview.pretty(), tui::LineFeeds::Keep)));
    // The view's frame takes a column and a row on each side.
    content->add(*text, finalcut::FSize{previewColumns + 2, previewRows + 2});

    // The action reaches the window through this handle instead of a captured "this".
    auto handle = tui::WindowHandle::of(*this, context.gui);
    auto buttons = tui::row(2);
    auto* apply = tui::makeButton(*this, "Apply", [context, handle, preview, status] {
        context.startAction([services = context.services, handle, preview, status] {
            if (MasterConfigFlows::applyPrices(*services, preview, *status)) handle->close();
        });
    });
    auto* cancel = tui::makeButton(*this, "Cancel", [this] { close(); });
    buttons->add(*apply, tui::buttonSize("Apply")).add(*cancel, tui::buttonSize("Cancel"));
    content->add(std::move(buttons));

    content->place(finalcut::FPoint{2, 1});
    const auto size = content->size();
    // Content starts at column 2, so the two extra columns leave one blank on each side: 67
    // columns of content give 69.
    setClientSize(finalcut::FSize{size.getWidth() + 2, size.getHeight()});
}

}  // namespace wrenlow
