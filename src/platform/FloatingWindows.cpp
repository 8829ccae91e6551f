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

bool tiledUnlessFixed(const QWindow& window) {
    return window.isTopLevel() && window.transientParent() == nullptr &&
           window.type() != Qt::Desktop && window.type() != Qt::ForeignWindow &&
           window.minimumSize() != window.maximumSize();
}

// The first exposure comes as the compositor's first configure: the first frame, committed
// while this event is handled, maps the window with the limits set now. Then the window's own
// limits come back; the compositor keeps a floating window floating.
void fixUntilMapped(QWindow& window) {
    const QSize size = window.size();
    const QSize minimum = window.minimumSize();
    const QSize maximum = window.maximumSize();
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    QTimer::singleShot(0, &window, [&window, size, minimum, maximum] {
        // Limits the window set itself meanwhile are its own.
        if (window.minimumSize() == size && window.maximumSize() == size) {
            window.setMinimumSize(minimum);
            window.setMaximumSize(maximum);
        }
    });
}

}  // namespace

FloatingWindows::FloatingWindows(bool active) {
    if (active && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

FloatingWindows::~FloatingWindows() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool FloatingWindows::onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool FloatingWindows::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWindowType()) {
        return false;
    }
    auto* window = static_cast<QWindow*>(watched);
    if (event->type() == QEvent::Show) {
        window->setProperty(kMapsFixed, tiledUnlessFixed(*window));
    } else if (event->type() == QEvent::Expose && window->isExposed() &&
               window->property(kMapsFixed).toBool()) {
        window->setProperty(kMapsFixed, false);
        if (tiledUnlessFixed(*window)) {
            fixUntilMapped(*window);
        }
    }
    return false;
}

}  // namespace talvor::platform
