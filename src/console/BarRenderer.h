#pragma once

#include "console/PaintedWidget.h"

namespace wrenlow {

class Bar;

// The widget of a Bar: black text on a red line across its whole width.
// GUI thread only.
class BarRenderer final : public PaintedWidget {
public:
    BarRenderer(finalcut::FWidget* parent, Bar& bar);

    void pull();

private:
    void draw() override;

    Bar& bar_;
};

}  // namespace wrenlow
