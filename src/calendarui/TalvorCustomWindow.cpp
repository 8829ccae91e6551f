/*
 * Keeps the calendar window's place: the constructor reads "iWinType", chooses frameless or
 * framed, restores the saved frame and installs itself as the window's event filter. The filter
 * then snaps and saves on Move and Resize, and drags types 2 and 3 by their body while Alt or
 * Shift is held. The `snapping_` flag is set around every move made here, so the filter does not
 * snap or save that move again. Screen changes restart a one-second single-shot timer; while it
 * runs no move is saved, and when it fires, `backToSavedFrame` returns the window to its saved
 * frame.
 */
#include "TalvorCustomWindow.h"

#include "platform/Screens.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

namespace talvor {
namespace {

// Long enough for the window manager to have moved the windows off a screen that went.
constexpr int kScreensSettleMs = 1000;

}  // namespace

// Type 3 gives mask 0, which the constructor turns into a frameless window; types 1 and 2 give 15,
// and any other type gives 271.
int TalvorCustomWindow::TalvorGetMaskFromType(int type) {
    switch (type) {
        case 1:
        case 2:
            return kTitled | kClosable | kMiniaturizable | kResizable;
        case 3:
            return 0;
        default:
            return kTitled | kClosable | kMiniaturizable | kResizable | kTexturedBackground;
    }
}

QRectF TalvorCustomWindow::snapped(const QRectF& frame, const QRectF& area, qreal tolerance,
                                   qreal padding) {
    // The distances are those of the frame as it was moved to; each snap moves it at once.
    QRectF result = frame;
    // The checks run bottom, left, right, top, so right overrides left and top overrides bottom
    // when both apply. A frame past the edge has a negative distance and snaps as well. For
    // example, with area x 0..1000, tolerance 30 and padding 5, a frame whose left is at 20 has
    // its left moved to 5.
    if (tolerance > area.bottom() - frame.bottom()) {
        result.moveBottom(area.bottom() - padding);
    }
    if (tolerance > frame.left() - area.left()) {
        result.moveLeft(area.left() + padding);
    }
    if (tolerance > area.right() - frame.right()) {
        result.moveRight(area.right() - padding);
    }
    if (tolerance > frame.top() - area.top()) {
        result.moveTop(area.top() + padding);
    }
    return result;
}

QRectF TalvorCustomWindow::positioned(const QString& name, const QRectF& frame, const QRectF& V) {
    const qreal w = frame.width();
    const qreal h = frame.height();
    // For example, a usable area with top 0 and height 800 and a frame 200 high give a top of 300.
    const qreal middle = V.top() + (V.height() - h) / 2;
    const qreal left = V.left();
    const qreal right = V.right() - w;
    const qreal top = V.top();
    const qreal bottom = V.bottom() - h;
    QPointF at;
    if (name == QLatin1String("center left")) {
        at = {left, middle};
    } else if (name == QLatin1String("center right")) {
        at = {right, middle};
    } else if (name == QLatin1String("top left")) {
        at = {left, top};
    } else if (name == QLatin1String("top right")) {
        at = {right, top};
    } else if (name == QLatin1String("bottom left")) {
        at = {left, bottom};
    } else if (name == QLatin1String("bottom center")) {
        at = {V.left() + (V.width() - w) / 2, bottom};
    } else if (name == QLatin1String("bottom right")) {
        at = {right, bottom};
    } else {
        at = {V.left() + (V.width() - w) / 2, middle};
    }
    return QRectF(at, frame.size());
}

TalvorCustomWindow::TalvorCustomWindow(QWidget& window, platform::UserDefaults& defaults,
                                       platform::Screens& screens, Style style)
    : QObject(&window), window_(window), defaults_(defaults), screens_(screens) {
    // The type is read only here; a later change in the defaults does not reach this object.
    iWinType_ = static_cast<int>(defaults_.integerForKey(QStringLiteral("iWinType")));
    if (style == Style::FromType) {
        window_.setWindowFlag(Qt::FramelessWindowHint, TalvorGetMaskFromType(iWinType_) == 0);
    }
    // A saved frame that cannot be parsed leaves the window as its owner sized it, and
    // `hasSavedFrame_` stays false.
    if (const std::optional<QRectF> frame = savedFrame()) {
        if (iWinType_ == 3) {
            window_.resize(frame->size().toSize());  // the size only; it stays where it is
        } else {
            window_.setGeometry(frame->toRect());
        }
        hasSavedFrame_ = true;
    }
    window_.installEventFilter(this);

    // Each `start` restarts the countdown, so a burst of screen events ends one second after the
    // last of them.
    screensSettle_.setSingleShot(true);
    screensSettle_.setInterval(kScreensSettleMs);
    connect(&screensSettle_, &QTimer::timeout, this, &TalvorCustomWindow::backToSavedFrame);
    // Without a GUI application there are no screens to follow, and no screen change ever starts
    // the timer.
    if (qGuiApp != nullptr) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            followScreen(screen);
        }
        // A new screen is followed for its own geometry changes and also counts as a change now.
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](const QScreen* screen) {
            followScreen(screen);
            screensChanged();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this,
                &TalvorCustomWindow::screensChanged);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
                &TalvorCustomWindow::screensChanged);
    }
}

std::optional<QRectF> TalvorCustomWindow::savedFrame() const {
    // The text must be four space-separated numbers with a positive width and height: "10 20 400
    // 300" gives that rectangle, while "10 20 0 300" or three numbers give nothing.
    const QStringList saved =
        defaults_.stringForKey(frameKey()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (saved.size() != 4) {
        return std::nullopt;
    }
    bool ok[4] = {};
    const QRectF frame(saved[0].toDouble(&ok[0]), saved[1].toDouble(&ok[1]),
                       saved[2].toDouble(&ok[2]), saved[3].toDouble(&ok[3]));
    if (!(ok[0] && ok[1] && ok[2] && ok[3] && frame.width() > 0 && frame.height() > 0)) {
        return std::nullopt;
    }
    return frame;
}

void TalvorCustomWindow::followScreen(const QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &TalvorCustomWindow::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &TalvorCustomWindow::screensChanged);
}

void TalvorCustomWindow::screensChanged() {
    screensSettle_.start();
}

void TalvorCustomWindow::backToSavedFrame() {
    // Type 3 restores only its size, so it has no place to go back to.
    if (!hasSavedFrame_ || iWinType_ == 3) {
        return;
    }
    const std::optional<QRectF> frame = savedFrame();
    // The window goes back only when the saved frame lies wholly within the usable area of the
    // screen under its centre and the window is not already there.
    if (!frame || !screens_.availableArea(frame->center()).contains(*frame) ||
        QRectF(window_.geometry()) == *frame) {
        return;
    }
    // The flag keeps the filter from snapping or re-saving this move; the saved frame stays as it
    // was.
    snapping_ = true;
    window_.setGeometry(frame->toRect());
    snapping_ = false;
}

bool TalvorCustomWindow::optionHeld() {
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    // Shift counts as well as Alt.
    return held & (Qt::AltModifier | Qt::ShiftModifier);
}

void TalvorCustomWindow::saveFrame() {
    const QRect f = window_.geometry();
    // The integer geometry is stored in the same "x y width height" text that `savedFrame` parses.
    defaults_.setObject(
        QStringLiteral("%1 %2 %3 %4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()),
        frameKey());
    hasSavedFrame_ = true;
}

void TalvorCustomWindow::moveTo(const QPointF& topLeft) {
    // While the flag is set, the filter ignores the Move event this call causes, so the frame is
    // saved here instead.
    snapping_ = true;
    window_.move(topLeft.toPoint());
    saveFrame();
    snapping_ = false;
}

void TalvorCustomWindow::positionWindow(const QString& name) {
    const QRectF area = screens_.availableArea(QRectF(window_.geometry()).center());
    moveTo(positioned(name, QRectF(window_.geometry()), area).topLeft());
}

void TalvorCustomWindow::windowMoved() {
    // No snapping for moves made here, with snapping turned off, or while Alt or Shift is held.
    if (snapping_ || !snapsToEdges_ || optionHeld()) {
        return;
    }
    const QRectF frame(window_.geometry());
    const QRectF area = screens_.availableArea(frame.center());
    const QRectF target = snapped(frame, area, snapTolerance_, padding_);
    // The window is moved and saved again only if the snap changed its place.
    if (target.topLeft() != frame.topLeft()) {
        moveTo(target.topLeft());
    }
}

bool TalvorCustomWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // A hidden window is placed by its owner before it shows; a shown one by the user
            // (or by us, while snapping, which saves by itself).
            if (window_.isVisible() && !snapping_ && !screensSettle_.isActive()) {
                // Only moves are snapped; resizes are just saved.
                if (event->type() == QEvent::Move) {
                    windowMoved();
                }
                saveFrame();
            }
            break;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The press's offset from the window's corner keeps the same point under the cursor
            // while dragging.
            initialLocation_ = mouse->globalPosition() - QPointF(window_.pos());
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Body dragging works only for types 2 and 3, with the left button down and Alt or
            // Shift held.
            if ((iWinType_ == 2 || iWinType_ == 3) && (mouse->buttons() & Qt::LeftButton) &&
                optionHeld()) {
                const QRectF area = screens_.availableArea(mouse->globalPosition());
                QPointF origin = mouse->globalPosition() - initialLocation_;
                origin.setY(std::max(origin.y(), area.top()));  // never above the usable area
                snapping_ = true;
                window_.move(origin.toPoint());
                saveFrame();
                snapping_ = false;
                // The move is consumed, so the window does not also handle it.
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace talvor
