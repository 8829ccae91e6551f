/*
 * Draws the alarm status item: a clock icon, cached per ink colour, with a translucent wedge that
 * starts at endAngle_ and spans durationAngle_ minutes. setAngleEnd, the flashing timer and the
 * menu's didClose signal all go through redraw, which marks the view for painting and then calls
 * changed. A left press highlights the item, posts the main-menu-will-appear notification, pops up
 * the alarm menu and tells the delegate. While action_ is set, a press opens nothing and the
 * release runs action_ instead; stopFlashing clears it.
 */
#include "StatusView.h"

#include "AlarmsKeys.h"
#include "platform/Clock.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBar.h"
#include "platform/StatusBarPainter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace talvor {

QImage StatusView::clockIcon(const QColor& ink) {
    // 22 x 22 points at twice the resolution, a dial centred where the wedge is.
    QImage image(44, 44, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ink, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF centre(11, 11);
    p.drawEllipse(centre, 8.0, 8.0);
    p.drawLine(centre, centre + QPointF(0, -5.5));
    p.drawLine(centre, centre + QPointF(4.0, 0));
    return image;
}

StatusView::StatusView() = default;

QColor StatusView::ink() const {
    const auto item = statusItem_.lock();
    const bool dark = item && item->statusBar() && item->statusBar()->isDark();
    return platform::defaultStatusBarStyle(dark).text;
}

StatusView::~StatusView() {
    QObject::disconnect(menuClosed_);
}

void StatusView::setStatusItem(const std::shared_ptr<platform::StatusItem>& item) {
    statusItem_ = item;
}

void StatusView::setShown(bool shown) {
    setWidth(shown ? kWidth : 0);
}

void StatusView::setAlarmMenu(std::shared_ptr<platform::Menu> menu) {
    // Drops the old menu's connection first, so closing a replaced menu no longer clears the
    // highlight.
    QObject::disconnect(menuClosed_);
    targetMenu_ = std::move(menu);
    if (targetMenu_) {
        menuClosed_ = QObject::connect(targetMenu_.get(), &platform::Menu::didClose, this, [this] {
            isVisible_ = false;
            redraw();
        });
    }
}

void StatusView::setAngleEnd(int32_t endAngle, int32_t duration) {
    // The cap comes before the comparison, so passing 75 again after 60 causes no redraw; 60
    // minutes is the whole dial.
    duration = std::min(duration, 60);
    if (endAngle == endAngle_ && duration == durationAngle_) {
        return;
    }
    endAngle_ = endAngle;
    durationAngle_ = duration;
    redraw();
}

void StatusView::redraw() {
    setNeedsDisplay();
    if (changed) {
        changed();
    }
}

void StatusView::startFlashing() {
    if (isFlashing()) {
        return;
    }
    platform::Scheduler& scheduler = platform::Scheduler::shared();
    // The first tick comes one second after the start, then one every second; because flashState_
    // starts true, that first tick draws the full dial.
    flashTimer_ = scheduler.scheduleRepeating(scheduler.clock().now().addingTimeInterval(1.0), 1.0,
                                              [this] { flash(); });
    flashState_ = true;
}

void StatusView::stopFlashing() {
    if (!isFlashing()) {
        return;
    }
    flashTimer_.cancel();
    // With action_ cleared, a later press opens the menu again instead of being ignored.
    action_ = nullptr;
    setAngleEnd(0, 0);
}

void StatusView::flash() {
    // The wedge alternates between the full dial (60) and nothing.
    setAngleEnd(0, flashState_ ? 60 : 0);
    flashState_ = !flashState_;
}

void StatusView::drawRect(QPainter& painter, const QRectF& bounds) {
    // setShown(false) gives the view zero width, and then nothing is painted.
    if (bounds.width() <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isVisible_) {
        painter.fillRect(bounds, QColor(0x3d, 0x7e, 0xdb));
    }
    // The bar is taller than the icon's 22 points: centre it.
    const double top = std::floor((bounds.height() - 22.0) / 2.0);
    // White on the open menu's highlight, else in the bar's titles' colour.
    const QColor ink = isVisible_ ? QColor(Qt::white) : this->ink();
    // The icon is redrawn only when the ink changes, for example when the menu opens (white) or
    // the bar turns dark.
    if (icon_.isNull() || iconInk_ != ink) {
        icon_ = clockIcon(ink);
        iconInk_ = ink;
    }
    painter.drawImage(QPointF(bounds.left() + 4, bounds.top() + top), icon_);
    if (durationAngle_ >= 1) {
        // Degrees counter-clockwise from three o'clock, as the dial is read: one minute is
        // 6 degrees, with 2 degrees more on each side.
        const double start = 88.0 - 6.0 * endAngle_;
        const double end = 92.0 - 6.0 * endAngle_ + 6.0 * durationAngle_;
        const QPointF centre(bounds.left() + 15, bounds.top() + top + 11);
        const double r = 6.1;
        QPainterPath wedge(centre);
        wedge.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), start, end - start);
        wedge.closeSubpath();
        QColor fill = ink;
        fill.setAlphaF(0.66);
        painter.fillPath(wedge, fill);
    }
    painter.restore();
}

void StatusView::mouseDown(const platform::StatusItemMouseEvent& event) {
    if (event.button != Qt::LeftButton || action_) {
        return;
    }
    isVisible_ = true;
    redraw();
    // The menu is rebuilt before it opens.
    platform::NotificationCenter::defaultCenter().post(keys::ZephyrelMainMenuWillAppear);
    if (auto item = statusItem_.lock(); item && targetMenu_) {
        item->popUpStatusItemMenu(targetMenu_);
    }
    if (delegate_ != nullptr) {
        delegate_->menuClicked();
    }
}

void StatusView::mouseUp(const platform::StatusItemMouseEvent& event) {
    if (event.button != Qt::LeftButton) {
        return;
    }
    // If the press opened the menu and it is still open, the highlight stays; didClose clears it
    // later.
    if (!targetMenu_ || !targetMenu_->isOpen()) {
        isVisible_ = false;
        redraw();
    }
    if (action_) {
        // The call runs on a copy, so it survives action_ being reset during it, for example by
        // stopFlashing.
        auto action = action_;
        action();
    }
}

}  // namespace talvor
