#include "WindowPlacement.h"

#include "Screens.h"
#include "UserDefaults.h"

#include <QMargins>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>

namespace talvor::platform {
namespace {

// The whole pixels inside `area`.
QRect innerPixels(const QRectF& area) {
    const QPoint topLeft(static_cast<int>(std::ceil(area.left())),
                         static_cast<int>(std::ceil(area.top())));
    const QPoint bottomRight(static_cast<int>(std::floor(area.right())) - 1,
                             static_cast<int>(std::floor(area.bottom())) - 1);
    return QRect(topLeft, bottomRight);
}

// The whole pixels of the free area at `point`.
QRect freeAreaAt(const QPointF& point) {
    return innerPixels(Screens::shared().freeArea(point));
}

// A window that draws its own frame, or none: no window manager decorates it.
bool drawsItsOwnFrame(const QWidget& window) {
    const Qt::WindowType type = window.windowType();
    return window.windowFlags().testFlag(Qt::FramelessWindowHint) ||
           window.windowFlags().testFlag(Qt::X11BypassWindowManagerHint) || type == Qt::Popup ||
           type == Qt::ToolTip;
}

// The decorations around the window as Qt knows them: none until a window manager framed it.
QMargins framedDecorations(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// Those the window manager put around the last window of ours it framed: the same manager
// frames the next one alike.
QMargins& lastDecorations() {
    static QMargins seen;
    return seen;
}

QMargins expectedDecorations(const QWidget& window) {
    if (drawsItsOwnFrame(window)) {
        return {};
    }
    if (const QMargins framed = window.isVisible() ? framedDecorations(window) : QMargins();
        !framed.isNull()) {
        lastDecorations() = framed;
        return framed;
    }
    return lastDecorations();
}

// Shrinks the window, where its minimum size allows, until its frame fits `free`.
void fitInto(QWidget& window, const QRect& free, const QMargins& decorations) {
    const QSize room = free.size().shrunkBy(decorations);
    if (window.width() > room.width() || window.height() > room.height()) {
        window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
    }
}

void putFrameInto(QWidget& window, const QPoint& frameTopLeft, const QRect& free,
                  const QMargins& decorations) {
    fitInto(window, free, decorations);
    // A window's position is its frame's: a window manager puts the frame's top left there.
    window.move(
        keptInside(QRect(frameTopLeft, window.size().grownBy(decorations)), free).topLeft());
}

// Looks at a placed window once more when it has shown framed: once it is first exposed and no
// move or resize has come for a moment (a window manager framing it reports passing places on
// the way), a frame the guess did not foresee that lies outside the free area is moved inside.
// Then it goes, and leaves the window to the user.
class FramedCheck : public QObject {
  public:
    static void watch(QWidget& window) {
        auto* check = static_cast<FramedCheck*>(
            window.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
        if (check == nullptr) {
            check = new FramedCheck(window);
        }
        check->placedSize_ = window.size();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                watchExposure();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (watched == &window_ && settle_.isActive()) {
                    settle_.start();
                }
                break;
            case QEvent::Expose:
                if (!exposed_ && window_.windowHandle() != nullptr &&
                    window_.windowHandle()->isExposed()) {
                    exposed_ = true;
                    settle_.start();
                }
                break;
            default:
                break;
        }
        return false;
    }

  private:
    static inline const QString kName = QStringLiteral("talvor-framed-check");
    static constexpr int kSettleMs = 150;

    explicit FramedCheck(QWidget& window) : QObject(&window), window_(window) {
        setObjectName(kName);
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        connect(&settle_, &QTimer::timeout, this, [this] {
            check();
            deleteLater();
        });
        window.installEventFilter(this);
        if (window.isVisible()) {
            watchExposure();
        }
    }

    void watchExposure() {
        if (window_.windowHandle() != nullptr && exposure_ != window_.windowHandle()) {
            exposure_ = window_.windowHandle();
            exposure_->installEventFilter(this);
        }
    }

    void check() {
        if (!window_.isVisible()) {
            return;
        }
        const QMargins framed = framedDecorations(window_);
        if (!framed.isNull()) {
            lastDecorations() = framed;
        }
        const QRect frame = window_.frameGeometry();
        const QRect free = freeAreaAt(QRectF(frame).center());
        if (free.isEmpty() || free.contains(frame)) {
            return;
        }
        if (window_.size() == placedSize_) {
            putFrameInto(window_, frame.topLeft(), free, framed);
        } else {
            // Resized since it was placed, by its owner: its size is theirs, its place ours.
            window_.move(keptInside(frame, free).topLeft());
        }
    }

    QWidget& window_;
    QPointer<QWindow> exposure_;
    QTimer settle_;
    QSize placedSize_;
    bool exposed_ = false;
};

QString frameKey(const QString& autosaveName) {
    return QStringLiteral("NSWindow Frame ") + autosaveName;
}

// "x y width height"; none for any other text.
std::optional<QRect> frameFromText(const QString& text) {
    static const QRegularExpression form(QStringLiteral(R"(^(-?\d+) (-?\d+) (\d+) (\d+)$)"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                 m.captured(4).toInt());
}

}  // namespace

QRect keptInside(const QRect& frame, const QRect& area) {
    const auto start = [](int at, int length, int areaStart, int areaLength) {
        return std::clamp(at, areaStart, std::max(areaStart, areaStart + areaLength - length));
    };
    return {QPoint(start(frame.left(), frame.width(), area.left(), area.width()),
                   start(frame.top(), frame.height(), area.top(), area.height())),
            frame.size()};
}

void placeFrameAt(QWidget& window, const QPoint& frameTopLeft) {
    const QRect free = freeAreaAt(QRect(frameTopLeft, window.size()).center());
    if (free.isEmpty()) {
        return;
    }
    putFrameInto(window, frameTopLeft, free, expectedDecorations(window));
    if (!drawsItsOwnFrame(window)) {
        FramedCheck::watch(window);
    }
}

void placeInFreeArea(QWidget& window, const QWidget* over) {
    const QWidget* anchorWindow = over != nullptr ? over->window() : nullptr;
    const QPointF anchor = anchorWindow != nullptr ? QRectF(anchorWindow->frameGeometry()).center()
                           : window.isVisible()    ? QRectF(window.frameGeometry()).center()
                                                   : Screens::shared().mouseLocation();
    const QRect free = freeAreaAt(anchor);
    if (free.isEmpty()) {
        return;
    }
    if (!window.isVisible() && !window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();  // what showing it would do first
    }
    const QMargins decorations = expectedDecorations(window);
    fitInto(window, free, decorations);
    QRect frame(QPoint(), window.size().grownBy(decorations));
    frame.moveCenter(anchorWindow != nullptr ? anchorWindow->frameGeometry().center()
                                             : free.center());
    placeFrameAt(window, frame.topLeft());
}

void saveWindowFrame(const QWidget& window, const QString& autosaveName) {
    const QRect frame(window.pos(), window.size());
    UserDefaults::standard().setObject(QStringLiteral("%1 %2 %3 %4")
                                           .arg(frame.x())
                                           .arg(frame.y())
                                           .arg(frame.width())
                                           .arg(frame.height()),
                                       frameKey(autosaveName));
}

void restoreWindowFrame(QWidget& window, const QString& autosaveName) {
    if (const std::optional<QRect> saved =
            frameFromText(UserDefaults::standard().stringForKey(frameKey(autosaveName)))) {
        if (!window.testAttribute(Qt::WA_Resized)) {
            window.adjustSize();
        }
        const QRect frame(saved->topLeft(), window.size().grownBy(expectedDecorations(window)));
        if (freeAreaAt(QRectF(frame).center()).contains(frame)) {
            placeFrameAt(window, frame.topLeft());
            return;
        }
    }
    placeInFreeArea(window);
}

}  // namespace talvor::platform
