#include "WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QScrollBar>
#include <QTabBar>
#include <QWidget>

namespace talvor {

WheelGuard::WheelGuard(QWidget& root) : QObject(&root) {
    watch(root);
}

void WheelGuard::install(QWidget& root) {
    new WheelGuard(root);
}

bool WheelGuard::changesOnWheel(const QWidget& widget) {
    // A scroll bar only scrolls: it is where the wheel goes.
    return qobject_cast<const QComboBox*>(&widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr ||
           qobject_cast<const QTabBar*>(&widget) != nullptr ||
           (qobject_cast<const QAbstractSlider*>(&widget) != nullptr &&
            qobject_cast<const QScrollBar*>(&widget) == nullptr);
}

void WheelGuard::watch(QWidget& widget) {
    widget.installEventFilter(this);
    keepWheelFromFocusing(widget);
    for (QWidget* child : widget.findChildren<QWidget*>()) {
        child->installEventFilter(this);
        keepWheelFromFocusing(*child);
    }
}

void WheelGuard::keepWheelFromFocusing(QWidget& widget) {
    // A spontaneous wheel first focuses a control that takes wheel focus (menus, number
    // fields), and a focused control takes the wheel: it must stay unfocused.
    if (widget.focusPolicy() == Qt::WheelFocus && changesOnWheel(widget)) {
        widget.setFocusPolicy(Qt::StrongFocus);
    }
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded:
            // A widget is added while it is still being made: what it is shows at its polish.
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
                watch(*static_cast<QWidget*>(child));
            }
            break;
        case QEvent::Polish:
            keepWheelFromFocusing(*static_cast<QWidget*>(watched));
            break;
        case QEvent::Wheel: {
            const auto* widget = static_cast<const QWidget*>(watched);
            if (!widget->hasFocus() && changesOnWheel(*widget)) {
                // Unhandled, the wheel goes on to the parents, up to the area that scrolls.
                event->ignore();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace talvor
