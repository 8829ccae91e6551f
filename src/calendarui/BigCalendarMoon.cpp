/*
 * Shows today's moon beside the big calendar as a picture and a text, and on request a small
 * window attached at a point with the moon of a chosen day. Both take the picture and the text of
 * the next moons from the menu extra passed in. When it is null, `showToday` blanks the labels and
 * `toggleWindow` opens nothing. The attached window is kept in `window_`; a second toggle or its ×
 * button hides it and schedules its deletion.
 */
#include "BigCalendarMoon.h"

#include "MAAttachedWindow.h"
#include "platform/Clock.h"
#include "platform/Screens.h"
#include "ztCalendarMenuExtra.h"

#include <QDateTime>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>

namespace talvor {
namespace {

// The side in pixels of the square moon window; the strip's labels use `kSide`.
constexpr int kWindowSide = 256;

// A null image gives an empty pixmap, so the label shows nothing. Otherwise the image is fitted,
// keeping its proportions, into a square of `side`.
QPixmap scaledMoon(const QImage& moon, int side) {
    return moon.isNull() ? QPixmap()
                         : QPixmap::fromImage(moon.scaled(side, side, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
}

}  // namespace

BigCalendarMoon::BigCalendarMoon(QWidget& window, platform::Clock& clock,
                                 platform::Screens& screens)
    : parent_(window), clock_(clock), screens_(screens) {
    picture_ = new QLabel(&window);
    picture_->setFixedSize(kSide, kSide);
    text_ = new QLabel(&window);
    text_->setWordWrap(true);
    text_->setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    text_->setMinimumHeight(kSide);
}

void BigCalendarMoon::showToday(ztCalendarMenuExtra* menuExtra) {
    if (menuExtra == nullptr) {
        picture_->clear();
        text_->clear();
        return;
    }
    const Date today = clock_.now();
    picture_->setPixmap(scaledMoon(menuExtra->mooonImage(today), kSide));
    text_->setText(menuExtra->addNextMoons(std::nullopt, today));
}

void BigCalendarMoon::toggleWindow(ztCalendarMenuExtra* menuExtra, const QDate& day,
                                   const QPointF& globalPoint) {
    // An open window is closed even when `menuExtra` is null, so the toggle always works both
    // ways.
    if (window_) {
        closeWindow();
        return;
    }
    if (menuExtra == nullptr) {
        return;
    }
    // The moon is taken at local noon of the picked day, in the clock's zone.
    const Date date = Date::fromLocal(day, QTime(12, 0), clock_.currentZone());
    // Made without a parent and handed to the attached window below.
    auto* moon = new QLabel;
    moon->setObjectName(QStringLiteral("moonOfTheDay"));
    moon->setFixedSize(kWindowSide, kWindowSide);
    const QImage picture = menuExtra->mooonImage(date);
    if (!picture.isNull()) {
        moon->setPixmap(scaledMoon(picture, kWindowSide));
    }
    moon->setAlignment(Qt::AlignCenter);
    moon->setToolTip(menuExtra->addNextMoons(std::nullopt, date));
    auto* close = new QToolButton(moon);
    close->setObjectName(QStringLiteral("closeMoon"));
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { color: white; }"));
    // In the moon's top-right corner: 16×16 at x = 256 − 32 = 224, 2 from the top.
    close->setGeometry(kWindowSide - 32, 2, 16, 16);
    connect(close, &QToolButton::clicked, this, &BigCalendarMoon::closeWindow);
    // The usable area of the screen under the point bounds where the attached window may lie.
    const QRectF visible = screens_.availableArea(globalPoint);
    window_ = new MAAttachedWindow(moon, globalPoint - QPointF(0, 10), &parent_,
                                   MAAttachedWindow::kAutomatic, 12, visible);
    window_->show();
}

void BigCalendarMoon::closeWindow() {
    if (window_) {
        window_->hide();
        // `deleteLater` rather than `delete`, because this runs from the clicked signal of the
        // close button, which is inside the window.
        window_->deleteLater();
        window_ = nullptr;
    }
}

}  // namespace talvor
