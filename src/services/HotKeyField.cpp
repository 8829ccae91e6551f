/*
 * Records a hot-key combination typed into a focused field and shows it. HotKeyRecorder holds the
 * state: focus starts recording, and the first modifier pressed sets the shown combination aside
 * and blanks the key. A key pressed with Ctrl, Alt or Super held ends recording with the new
 * combination, and losing focus before a key is chosen brings the old combination back.
 * HotKeyField turns Qt focus and key events into recorder calls, translating Qt keys to key codes
 * and modifier flags. On each recorder change it redraws, updates an optional clear button and
 * calls its action.
 */
#include "HotKeyField.h"

#include "SRKeyCodeTransformer.h"
#include "TalvorKeyCombo.h"

#include "platform/HotKeyBackend.h"
#include "platform/Log.h"
#include "platform/VirtualKeyCodes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

#include <algorithm>

namespace talvor {

void HotKeyRecorder::becomeFirstResponder() {
    isActive = true;
}

void HotKeyRecorder::resignFirstResponder() {
    // Abandoned means recording was under way and a modifier had blanked the key, but no key
    // followed; the set-aside combination then returns. Example: the field shows Ctrl+F5, the user
    // presses Alt and then leaves the field, so F5 with the Ctrl flags comes back and changed
    // fires a second time.
    const bool abandoned = isActive && currKeyCode == -1;
    isActive = false;
    firstKey = false;
    if (abandoned) {
        currKeyCode = lastKeyCode;
        currFlags = lastFlags;
        if (changed) {
            changed();
        }
    }
}

void HotKeyRecorder::flagsChanged(platform::ModifierFlags flags) {
    if (!isActive) {
        return;
    }
    // Only the first modifier of a recording saves the shown combination into
    // lastKeyCode/lastFlags and sets the key to -1. Later modifier changes only update currFlags,
    // so the saved combination survives several presses and releases.
    if (!firstKey) {
        firstKey = true;
        lastKeyCode = currKeyCode;
        lastFlags = currFlags;
        currKeyCode = -1;
        if (changed) {
            changed();
        }
    }
    currFlags = flags;
}

HotKeyRecorder::KeyResult HotKeyRecorder::keyDown(qint32 keyCode) {
    if (!isActive) {
        return KeyResult::Ignored;
    }
    // Shift or Caps Lock alone would make a grab that steals typing.
    if ((currFlags &
         (platform::CommandKeyMask | platform::AlternateKeyMask | platform::ControlKeyMask)) == 0) {
        return KeyResult::Refused;
    }
    // Only the low 16 bits of the code are kept. Recording ends here, so the focus-out that
    // follows does not count as abandoned.
    currKeyCode = keyCode & 0xFFFF;
    isActive = false;
    firstKey = false;
    if (changed) {
        changed();
    }
    return KeyResult::Taken;
}

void HotKeyRecorder::setKeyCode(qint32 keyCode, platform::ModifierFlags flags) {
    currKeyCode = keyCode;
    currFlags = flags;
}

void HotKeyRecorder::clear() {
    currKeyCode = -1;
    currFlags = 0;
    if (changed) {
        changed();
    }
}

bool HotKeyRecorder::clearButtonEnabled() const {
    // While modifiers are being recorded the key is -1, and clearing would throw away the
    // set-aside combination, so the button is off then.
    if (isActive && firstKey) {
        return false;
    }
    return currKeyCode != -1;
}

QString HotKeyRecorder::stringValueForKeys() const {
    QString text = TalvorKeyCombo::namesOfModifierFlags(currFlags);
    if (currKeyCode != -1) {
        // The code passes through qint16 before it is widened, so 0xFFFF, for example, reaches the
        // transformer as -1 rather than 65535.
        static const SRKeyCodeTransformer transformer;
        text +=
            transformer
                .transformedValue(QVariant(static_cast<qint64>(static_cast<qint16>(currKeyCode))))
                .toString();
    }
    return text;
}

// Qt's Control key maps to the Command mask, and Meta or Super map to the Control mask. Keys that
// are not modifiers give 0, which callers use to tell modifiers from other keys.
platform::ModifierFlags modifierFlagOfKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Shift:
            return platform::ShiftKeyMask;
        case Qt::Key_Control:
            return platform::CommandKeyMask;
        case Qt::Key_Alt:
            return platform::AlternateKeyMask;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return platform::ControlKeyMask;
        default:
            return 0;
    }
}

std::optional<qint32> keyCodeForKeyEvent(const QKeyEvent& event) {
    // On the xcb platform a nonzero native scan code is translated through the back end's keyboard
    // layout when one exists. Otherwise, or when the layout has no code for it, the Qt key and
    // keypad flag decide, and the result may be empty.
    if (event.nativeScanCode() != 0 && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const auto layout = platform::HotKeyBackend::shared().keyboardLayout()) {
            if (const std::optional<int> code =
                    layout->keyCodeForScanCode(event.nativeScanCode())) {
                return *code;
            }
        }
    }
    return platform::VirtualKeyCodes::keyCodeForQtKey(
        event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}

HotKeyField::HotKeyField(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Input methods are turned off so that typed keys arrive as key events rather than as composed
    // text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Every recorder change, a clear included, redraws, updates the button and calls the action.
    // setKeyCode below does not pass through here, so a value set from code does not call the
    // action.
    recorder_.changed = [this] {
        updateStringValueForKeys();
        updateClearButton();
        tellTarget();
    };
    updateStringValueForKeys();
}

QString HotKeyField::unavailableNote() {
    return tr(
        "Global hot keys are not available on this desktop: the keys work while a "
        "Talvor window has focus.");
}

void HotKeyField::showEvent(QShowEvent* event) {
    setToolTip(platform::HotKeyBackend::shared().isAvailable() ? QString() : unavailableNote());
    QWidget::showEvent(event);
}

QSize HotKeyField::sizeHint() const {
    // Room for the longest combination, so that no shortcut is drawn cut off.
    const QFontMetrics metrics(font());
    const int widest =
        std::max(metrics.horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+Super+F12")),
                 metrics.horizontalAdvance(displayString_));
    return {std::max(140, widest + 16), std::max(22, metrics.height() + 8)};
}

void HotKeyField::setKeyCode(qint32 keyCode, platform::ModifierFlags flags) {
    recorder_.setKeyCode(keyCode, flags);
    updateStringValueForKeys();
    updateClearButton();
}

void HotKeyField::clear() {
    recorder_.clear();
}

void HotKeyField::setClearButton(QAbstractButton* button) {
    // Only this field's connections from the old button are dropped, so other receivers of its
    // clicks stay connected.
    if (clearButton_ != nullptr) {
        disconnect(clearButton_, nullptr, this, nullptr);
    }
    clearButton_ = button;
    if (button != nullptr) {
        connect(button, &QAbstractButton::clicked, this, &HotKeyField::clear);
    }
    updateClearButton();
}

void HotKeyField::updateStringValueForKeys() {
    displayString_ = recorder_.stringValueForKeys();
    updateGeometry();
    update();
}

void HotKeyField::updateClearButton() {
    if (clearButton_ != nullptr) {
        clearButton_->setEnabled(recorder_.clearButtonEnabled());
    }
}

void HotKeyField::tellTarget() {
    // The action is copied before the call, so the callable stays alive even if it replaces the
    // field's action while it runs.
    const Action action = action_;
    action(*this);
}

bool HotKeyField::event(QEvent* event) {
    // While recording every key is ours: shortcuts and focus keys (Tab) included.
    if (recorder_.isActive && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (recorder_.isActive && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void HotKeyField::focusInEvent(QFocusEvent* event) {
    recorder_.becomeFirstResponder();
    update();
    updateClearButton();
    QWidget::focusInEvent(event);
}

void HotKeyField::focusOutEvent(QFocusEvent* event) {
    recorder_.resignFirstResponder();
    update();
    updateClearButton();
    QWidget::focusOutEvent(event);
}

void HotKeyField::keyPressEvent(QKeyEvent* event) {
    if (!recorder_.isActive) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const platform::ModifierFlags held = platform::modifierFlagsFromQt(event->modifiers());
    // The pressed modifier's own flag is added in case the event's modifier state does not include
    // it yet.
    if (const platform::ModifierFlags flag = modifierFlagOfKey(event->key()); flag != 0) {
        recorder_.flagsChanged(held | flag);
        updateStringValueForKeys();
        return;
    }
    // The keys held now decide, not the flags of the shortcut shown before any modifier.
    const std::optional<qint32> code = keyCodeForKeyEvent(*event);
    // An unmapped key, or a key pressed without Ctrl, Alt or Super, is refused here. keyDown below
    // therefore only sees acceptable flags.
    if (!code || (held & (platform::CommandKeyMask | platform::AlternateKeyMask |
                          platform::ControlKeyMask)) == 0) {
        platform::beep();
        // Said where the user types: a beep alone does not say what a hot key needs.
        if (code) {
            QToolTip::showText(mapToGlobal(rect().bottomLeft()),
                               tr("A hot key needs Ctrl, Alt or Super held with the key."), this);
        }
        return;
    }
    // If no modifier was recorded yet, or the held set differs from currFlags, flagsChanged runs
    // first. Example: Ctrl was already held when the field got focus. This sets the old
    // combination aside and makes currFlags match before keyDown checks it.
    if (!recorder_.firstKey || held != recorder_.currFlags) {
        recorder_.flagsChanged(held);
        updateStringValueForKeys();
    }
    if (recorder_.keyDown(*code) == HotKeyRecorder::KeyResult::Refused) {
        platform::beep();
        return;
    }
    // When focus is dropped, resignFirstResponder finds recording already over and keeps the new
    // key.
    if (hasFocus()) {
        clearFocus();
    }
    update();
    updateClearButton();
}

void HotKeyField::keyReleaseEvent(QKeyEvent* event) {
    const platform::ModifierFlags flag = modifierFlagOfKey(event->key());
    if (!recorder_.isActive || flag == 0) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // The released modifier is removed from the event's state, since a release event may still
    // report it as held.
    recorder_.flagsChanged(platform::modifierFlagsFromQt(event->modifiers()) & ~flag);
    updateStringValueForKeys();
}

void HotKeyField::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void HotKeyField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = 1;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
    if (recorder_.isActive) {
        const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
        // A radius of half the shorter side gives rounded ends: a 140 x 22 field has 138 x 20
        // inner bounds and gets radius 10.
        const qreal radius = std::min(bounds.width(), bounds.height()) / 2;
        QPen ring(palette().color(QPalette::Highlight), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds, radius, radius);
    }
    painter.setFont(font());
    // Red text marks the time while the recorder reports it is recording modifiers.
    painter.setPen(recorder_.isRecordingModifiers() ? QColor(Qt::red)
                                                    : palette().color(QPalette::Text));
    painter.drawText(rect(), Qt::AlignCenter, displayString_);
}

}  // namespace talvor
