#pragma once

#include <QApplication>
#include <QLatin1String>
#include <QWidget>

namespace talvor::test {

// The window of that object name on screen (a box of its own or one over another window),
// else null.
template <class Window = QWidget>
Window* shownWindow(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible()) {
            return qobject_cast<Window*>(w);
        }
    }
    return nullptr;
}

}  // namespace talvor::test
