/*
 * Draws a status-bar item for the mini calendar and toggles an anchored window from its presses. A
 * press flips the window between shown and hidden through showWindow and hideWindow, which both
 * set isVisible_ and request a redraw. A release 0.3 s or more after the press, or with no
 * recorded press, hides it again. Application switches and menus from other processes hide it, and
 * moves of the window not made by calculateWindowFrame end the shown state. drawRect reads
 * isVisible_ to choose the highlight, the text colour and whether the triangle shows.
 */
#include "MinnowStatusView.h"

#include "CalWindow.h"
#include "SystemFont.h"
#include "platform/StatusBarPainter.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace talvor {
namespace {

// The strip's highlight of a shown item, as the date item draws it.
const QColor kShownBackground(30, 144, 255);

}  // namespace

MinnowStatusView::MinnowStatusView() {
    // The base width of 30 holds the day number, which drawRect centres on x = 15; sizeSelf widens
    // it once the small lines are set.
    setWidth(30);
}

void MinnowStatusView::setWindow(AnchoredWindow* window) {
    targetWindow_ = window;
}

void MinnowStatusView::setStringValue(const QString& text) {
    displayString_ = text;
    setNeedsDisplay();
}

void MinnowStatusView::setTopString(const QString& text) {
    topString_ = text;
    sizeSelf();
}

void MinnowStatusView::setBottomString(const QString& text) {
    bottomString_ = text;
    sizeSelf();
}

void MinnowStatusView::sizeSelf() {
    const QFontMetricsF metrics(systemFont(9.0));
    const double wider =
        std::max(metrics.horizontalAdvance(topString_), metrics.horizontalAdvance(bottomString_));
    setWidth(std::trunc(wider + 30.0 + 1.0));
    setNeedsDisplay();
}

void MinnowStatusView::calculateWindowFrame(bool animate) {
    // Does nothing until both the window and the anchor provider are set.
    if (targetWindow_ && anchor_) {
        const auto [item, area] = anchor_();
        // autoMove_ is raised only around setAnchor, so windowDidMove, if reached during this
        // call, does not take this positioning for a user move.
        autoMove_ = true;
        targetWindow_->setAnchor(item, area, animate);
        autoMove_ = false;
    }
}

void MinnowStatusView::showWindow() {
    // The frame is placed without animation before showing, so the window appears already at the
    // item.
    calculateWindowFrame(false);
    if (targetWindow_) {
        targetWindow_->show();
        targetWindow_->raise();
    }
    // Set even without a window, so the highlight still follows the presses.
    isVisible_ = true;
    setNeedsDisplay();
}

void MinnowStatusView::hideWindow() {
    if (targetWindow_) {
        targetWindow_->hide();
    }
    isVisible_ = false;
    setNeedsDisplay();
}

void MinnowStatusView::mouseDownAt(double timestamp) {
    // Kept for mouseUpAt, which measures the hold against it.
    mouseDownTime_ = timestamp;
    // Closed some other way (Escape, the date item): this press opens it again.
    if (isVisible_ && targetWindow_ && !targetWindow_->isVisible()) {
        isVisible_ = false;
    }
    if (isVisible_) {
        hideWindow();
    } else {
        showWindow();
    }
}

void MinnowStatusView::mouseUpAt(double timestamp) {
    // A quick click (release under 0.3 s) leaves the window that the press opened; a longer hold
    // closes it, as does a zero down time. Example: down 10.0 and up 10.1 keeps it, up 10.4 hides
    // it.
    if (isVisible_ && (mouseDownTime_ <= 0 || timestamp - mouseDownTime_ >= 0.3)) {
        hideWindow();
    }
    // Reset so that a later release without a press counts as a long one.
    mouseDownTime_ = 0;
}

void MinnowStatusView::applicationSwitched(const QString& identifier, const QString& own) {
    // Ignores unknown identifiers, this application and repeats of the application already
    // recorded.
    if (identifier.isEmpty() || identifier == own || identifier == activeApp_) {
        return;
    }
    // The first recorded switch only records the application; later switches to another one hide
    // an open window.
    if (!activeApp_.isEmpty() && isVisible_) {
        hideWindow();
    }
    activeApp_ = identifier;
}

void MinnowStatusView::menuClicked(qint64 pid) {
    // A pid below 1 counts as unknown, and menus of this process leave the window open.
    if (isVisible_ && pid >= 1 && pid != QCoreApplication::applicationPid()) {
        hideWindow();
    }
}

void MinnowStatusView::windowDidMove() {
    // Only the flag and the highlight change; the window stays where it was moved.
    if (isVisible_ && !autoMove_) {
        isVisible_ = false;
        setNeedsDisplay();
    }
}

void MinnowStatusView::mouseDown(const platform::StatusItemMouseEvent& event) {
    mouseDownAt(event.timestamp);
}

void MinnowStatusView::mouseUp(const platform::StatusItemMouseEvent& event) {
    mouseUpAt(event.timestamp);
}

void MinnowStatusView::drawRect(QPainter& painter, const QRectF& bounds) {
    painter.save();
    painter.translate(bounds.topLeft());
    const double h = bounds.height();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isVisible_) {
        painter.fillRect(QRectF(0, 0, bounds.width(), h), kShownBackground);
    }
    if (!backgroundImage_.isNull()) {
        // While shown, the image is combined with the blue highlight by Xor composition; otherwise
        // it is drawn over normally.
        painter.setCompositionMode(isVisible_ ? QPainter::CompositionMode_Xor
                                              : QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPointF(0, 0), backgroundImage_);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Not drawn while shown; an invalid colour means no triangle.
    if (triangleColor_.isValid() && !isVisible_) {
        // (21.2, 4) (26, 4) (26, 8.8) measured from the bottom.
        QPainterPath triangle;
        triangle.moveTo(21.2, h - 4.0);
        triangle.lineTo(26.0, h - 4.0);
        triangle.lineTo(26.0, h - 8.8);
        triangle.closeSubpath();
        painter.fillPath(triangle, triangleColor_);
    }
    const auto item = statusItem_.lock();
    // When the weak item or its bar is gone, the light style's text colour is used.
    const bool dark = item && item->statusBar() && item->statusBar()->isDark();
    const QColor text = isVisible_ ? QColor(Qt::white) : platform::defaultStatusBarStyle(dark).text;
    painter.setPen(text);
    const QFont dayFont = systemFont(11.0, true);
    painter.setFont(dayFont);
    const QFontMetricsF metrics(dayFont);
    // Centres the day on x = 15: a text 13.4 wide gives x = 15 - trunc(6.7) = 9.
    const double x = 15 - std::trunc(metrics.horizontalAdvance(displayString_) / 2);
    painter.drawText(QPointF(x, h - 4.0 - metrics.descent()), displayString_);
    if (!topString_.isEmpty() || !bottomString_.isEmpty()) {
        painter.setFont(systemFont(9.0));
        const QFontMetricsF small(painter.font());
        // Both small lines start at x = 28, right of the day; the top line's baseline sits 8 above
        // the bottom line's.
        painter.drawText(QPointF(28.0, h - 10.0 - small.descent()), topString_);
        painter.drawText(QPointF(28.0, h - 2.0 - small.descent()), bottomString_);
    }
    painter.restore();
}

}  // namespace talvor
