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

bool tiledUnlessFixed(const QWindow& window, FloatingWindows::Mapping mapping) {
    return window.isTopLevel() && window.transientParent() == nullptr &&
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

// Once mapped, in the next pass of the event loop: its own limits back. The manager keeps a
// floating window floating.
void releaseOnceMapped(QWindow& window) {
    const QSize size = window.property(kFixedAt).toSize();
    const QSize minimum = window.property(kOwnMinimum).toSize();
    const QSize maximum = window.property(kOwnMaximum).toSize();
    for (const char* name : {kFixedAt, kOwnMinimum, kOwnMaximum}) {
        window.setProperty(name, QVariant());
    }
    QTimer::singleShot(0, &window, [&window, size, minimum, maximum] {
        // Limits the window set itself meanwhile are its own.
        if (window.minimumSize() == size && window.maximumSize() == size) {
            window.setMinimumSize(minimum);
            window.setMaximumSize(maximum);
        }
    });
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
        } else if (window->property(kFixedAt).isValid() || tiledUnlessFixed(*window, mapping_)) {
            // Hidden again before it was exposed: still fixed from that show.
            if (!window->property(kFixedAt).isValid()) {
                fix(*window);
            }
            window->setProperty(kMapsFixed, true);
        }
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
