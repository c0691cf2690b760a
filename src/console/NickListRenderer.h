#pragma once

#include "console/PaintedWidget.h"

namespace wrenlow {

class NickList;

// The widget of a NickList. GUI thread only.
class NickListRenderer final : public PaintedWidget {
public:
    NickListRenderer(finalcut::FWidget* parent, NickList& list);

    void pull();
    // The width the current rows ask for.
    int preferredWidth() const;

private:
    void draw() override;

    NickList& list_;
};

}  // namespace wrenlow
