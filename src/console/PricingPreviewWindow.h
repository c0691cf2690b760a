#pragma once

// Boost before FINAL CUT, whose fc.h defines macros (SI) that break it.
#include "json/Value.h"
#include "console/MasterConfigWindow.h"

#include <memory>

namespace wrenlow {

// "Pricing Preview (USD per million tokens)": the preview and its Apply.
class PricingPreviewWindow final : public tui::Window {
public:
    PricingPreviewWindow(finalcut::FWidget* parent, const MasterConfigContext& context, json::Value preview,
                         std::shared_ptr<StatusText> status);
};

}  // namespace wrenlow
