#include "FloatingWindows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace talvor::platform {
namespace {

// Set on a window between its show and its first exposure.
constexpr char kMapsFixed[] = "talvorMapsAtFixedSize";
// While its limits are fixed: the size they are fixed at, and its own limits.
constexpr char kFixedAt[] = "talvorFixedAt";
constexpr char kOwnMinimum[] = "talvorOwnMinimum";
constexpr char kOwnMaximum[] = "talvorOwnMaximum";
constexpr char kLeftAsItIs[] = "talvorLeftAsItIs";

bool tiledUnlessFixed(const QWindow& window, FloatingWindows::Mapping mapping) {
    // A window shown maximized, full screen or minimized keeps its limits: a manager does not
    // maximize a window that cannot grow.
    const Qt::WindowStates sized = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
    return window.isTopLevel() && window.transientParent() == nullptr &&
           (window.windowStates() & sized) == 0 && !window.property(kLeftAsItIs).toBool() &&
           (mapping == FloatingWindows::Mapping::AtFirstFrame
                ? window.type() != Qt::Desktop && window.type() != Qt::ForeignWindow
                : window.type() == Qt::Window) &&
           window.minimumSize() != window.maximumSize();
}

void fix(QWindow& window) {
    const QSize size = window.size();
    window.setProperty(kFixedAt, size);
    window.setProperty(kOwnMinimum, window.minimumSize());
    window.setProperty(kOwnMaximum, window.maximumSize());
    window.setMinimumSize(size);
    window.setMaximumSize(size);
}

// The size a window's limits were fixed at, and its own limits.
struct Fixed {
    QSize size;
    QSize minimum;
    QSize maximum;
};

// Takes them off the window.
Fixed takeFixed(QWindow& window) {
    const Fixed fixed{window.property(kFixedAt).toSize(), window.property(kOwnMinimum).toSize(),
                      window.property(kOwnMaximum).toSize()};
    for (const char* name : {kFixedAt, kOwnMinimum, kOwnMaximum}) {
        window.setProperty(name, QVariant());
    }
    return fixed;
}

// Its own limits back, unless it set others meanwhile (those are its own).
void restore(QWindow& window, const Fixed& fixed) {
    if (window.minimumSize() == fixed.size && window.maximumSize() == fixed.size) {
        window.setMinimumSize(fixed.minimum);
        window.setMaximumSize(fixed.maximum);
    }
}

// Once mapped, in the next pass of the event loop: its own limits back. The manager keeps a
// floating window floating.
void releaseOnceMapped(QWindow& window) {
    QTimer::singleShot(0, &window,
                       [&window, fixed = takeFixed(window)] { restore(window, fixed); });
}

}  // namespace

FloatingWindows::FloatingWindows(Mapping mapping) : mapping_(mapping) {
    if (mapping_ != Mapping::None && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

FloatingWindows::~FloatingWindows() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void FloatingWindows::leaveAsItIs(QWindow& window) {
    window.setProperty(kLeftAsItIs, true);
}

FloatingWindows::Mapping FloatingWindows::mappingHere() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) {
        return Mapping::AtFirstFrame;
    }
    return platform == QLatin1String("xcb") ? Mapping::AtShow : Mapping::None;
}

bool FloatingWindows::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWindowType()) {
        return false;
    }
    auto* window = static_cast<QWindow*>(watched);
    if (event->type() == QEvent::Show) {
        if (mapping_ == Mapping::AtFirstFrame) {
            window->setProperty(kMapsFixed, tiledUnlessFixed(*window, mapping_));
        } else if (tiledUnlessFixed(*window, mapping_)) {
            fix(*window);
            window->setProperty(kMapsFixed, true);
        }
    } else if (event->type() == QEvent::Hide && window->property(kFixedAt).isValid()) {
        // Hidden before it was exposed: its own limits back at once, so that a resize while
        // hidden holds and the next show is fixed at the size it then has.
        window->setProperty(kMapsFixed, false);
        restore(*window, takeFixed(*window));
    } else if (event->type() == QEvent::Expose && window->isExposed() &&
               window->property(kMapsFixed).toBool()) {
        window->setProperty(kMapsFixed, false);
        if (mapping_ == Mapping::AtFirstFrame && tiledUnlessFixed(*window, mapping_)) {
            fix(*window);
        }
        if (window->property(kFixedAt).isValid()) {
            releaseOnceMapped(*window);
        }
    }
    return false;
}

}  // namespace talvor::platform
