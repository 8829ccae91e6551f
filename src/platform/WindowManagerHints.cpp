/*
 * Hands out the process-wide window manager hints: a replacement set through setShared wins while
 * set; else one instance made on first use from systemServices(), or one answering false to every
 * hint when none can be made.
 */
#include "WindowManagerHints.h"

#include "SystemServices.h"

namespace talvor::platform {
namespace {

WindowManagerHints* gReplacement = nullptr;

class NoWindowManager : public WindowManagerHints {
  public:
    bool isAvailable() const override { return false; }
    bool setTopDock(WId, const QRect&) override { return false; }
    bool setSkipTaskbar(WId, bool, bool) override { return false; }
};

}  // namespace

WindowManagerHints::~WindowManagerHints() = default;

WindowManagerHints& WindowManagerHints::shared() {
    if (gReplacement != nullptr) {
        return *gReplacement;
    }
    static WindowManagerHints* real = []() -> WindowManagerHints* {
        if (const auto& make = systemServices().windowManagerHints) {
            if (std::unique_ptr<WindowManagerHints> hints = make()) {
                return hints.release();
            }
        }
        return new NoWindowManager();
    }();
    return *real;
}

void WindowManagerHints::setShared(WindowManagerHints* hints) {
    gReplacement = hints;
}

// Scales only the offset from the screen's origin: screen at (1920,0), ratio 2, logical
// (2020,10,100,50) gives (2120,20,200,100).
QRect devicePixelsOf(const QRect& logical, const QRect& screen, qreal ratio) {
    const QPoint origin = screen.topLeft();
    const QPoint offset = logical.topLeft() - origin;
    return {origin + QPoint(qRound(offset.x() * ratio), qRound(offset.y() * ratio)),
            QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio))};
}

}  // namespace talvor::platform
