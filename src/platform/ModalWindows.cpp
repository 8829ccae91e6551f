#include "ModalWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace talvor::platform {
namespace {

// `window` and the windows it belongs to: its parents and the windows it is transient for.
QList<const QWindow*> withOwners(const QWindow* window) {
    QList<const QWindow*> chain;
    while (window != nullptr && !chain.contains(window)) {
        chain.append(window);
        window = window->parent() != nullptr ? window->parent() : window->transientParent();
    }
    return chain;
}

// Whether the shown modal window `modal` keeps the input from `window`.
bool blocks(const QWindow& modal, const QWindow& window) {
    if (&modal == &window || !modal.isVisible() || modal.modality() == Qt::NonModal) {
        return false;
    }
    const QList<const QWindow*> owners = withOwners(&window);
    // A window of the modal window's own (a box it opened) takes input.
    if (owners.contains(&modal)) {
        return false;
    }
    if (modal.modality() == Qt::ApplicationModal) {
        return true;
    }
    const QList<const QWindow*> modalOwners = withOwners(&modal);
    return std::any_of(owners.cbegin(), owners.cend(),
                       [&](const QWindow* w) { return modalOwners.contains(w); });
}

// The widget whose window `window` is, if any.
QWidget* widgetOf(const QWindow& window) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    const QWidgetList widgets = QApplication::topLevelWidgets();
    const auto it = std::find_if(widgets.cbegin(), widgets.cend(),
                                 [&](const QWidget* w) { return w->windowHandle() == &window; });
    return it != widgets.cend() ? *it : nullptr;
}

// Raised, with the keyboard. A Wayland compositor raises and activates a window at its
// client's asking only where its user allows it (sway by default marks it urgent instead),
// but a window that maps comes up on top with the keyboard: there the window maps again.
void bringUp(QWindow& modal) {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        if (QWidget* widget = widgetOf(modal)) {
            widget->hide();
            widget->show();
        } else {
            modal.hide();
            modal.show();
        }
        return;
    }
    modal.raise();
    modal.requestActivate();
}

}  // namespace

ModalWindows::ModalWindows() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return;
    }
    connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* activated) {
        if (activated == nullptr || waitingOver(*activated) == nullptr) {
            return;
        }
        // Once the activation is through; unless the user has moved on meanwhile.
        QTimer::singleShot(0, this, [activated = QPointer<QWindow>(activated)] {
            if (activated && activated == QGuiApplication::focusWindow()) {
                if (QWindow* modal = waitingOver(*activated)) {
                    bringUp(*modal);
                }
            }
        });
    });
}

ModalWindows::~ModalWindows() = default;

QWindow* ModalWindows::waitingOver(const QWindow& window) {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto first = std::find_if(windows.cbegin(), windows.cend(),
                                    [&](const QWindow* w) { return blocks(*w, window); });
    QWindow* found = first != windows.cend() ? *first : nullptr;
    // A box opened over that box waits over both: the last of the chain has the keyboard.
    for (int step = 0; found != nullptr && step < windows.size(); ++step) {
        const auto over = std::find_if(windows.cbegin(), windows.cend(),
                                       [found](const QWindow* w) { return blocks(*w, *found); });
        if (over == windows.cend()) {
            break;
        }
        found = *over;
    }
    return found;
}

}  // namespace talvor::platform
