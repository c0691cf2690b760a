#pragma once

// Boost before FINAL CUT, whose fc.h defines macros (SI) that break it.
#include "json/Value.h"
#include "console/MasterConfigWindow.h"

#include <memory>

namespace wrenlow {

// "Web Interface Settings": the API server switch, port and password.
class WebSettingsDialog final : public tui::Window {
public:
    WebSettingsDialog(finalcut::FWidget* parent, const MasterConfigContext& context);
};

}  // namespace wrenlow
