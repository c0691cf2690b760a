#pragma once

// Boost before FINAL CUT, whose fc.h defines macros (SI) that break it.
#include "json/Value.h"
#include "console/MasterConfigWindow.h"

#include <memory>

namespace wrenlow {

// "Shared API URL Overrides": the three API addresses of the master settings.
class ApiUrlsDialog final : public tui::Window {
public:
    ApiUrlsDialog(finalcut::FWidget* parent, const MasterConfigContext& context);
};

}  // namespace wrenlow
