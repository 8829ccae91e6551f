/*
 * Builds the demo status bar and renders pictures of it offscreen. The bar has an app-icon item, a
 * date item drawn by its own view with a crescent moon, and a time item with an analog clock icon
 * and the sample time menu. makeDemoBar colours every item for SceneAppearance's dark or light
 * look. renderSmallScreen and renderStripItems each make a fresh bar and hand it to
 * OffscreenStatusBar: the first draws a whole screen with or without the opened menu, the second
 * only the bar's right end.
 */
#include "DemoBar.h"
#include "SceneAppearance.h"

#include "platform/OffscreenStatusBar.h"
#include "platform/StatusBarPainter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace talvor::shot {
namespace {

using namespace platform;

// Draws an 18x18 face with a ring and two hands, with hand angles in degrees clockwise from
// twelve.
QImage clockIcon(int hour, int minute, const QColor& ink) {
    QImage image(18, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.2));
    p.drawEllipse(QRectF(1, 1, 16, 16));
    const QPointF c(9, 9);
    auto hand = [&](double degrees, double length, double width) {
        // Turns clockwise-from-twelve degrees into a mathematical angle; y is negated because
        // image y grows downward. Minute 15 gives 90°, so a = 0 and the hand points right.
        const double a = (90 - degrees) * std::numbers::pi / 180;
        p.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c, c + QPointF(std::cos(a) * length, -std::sin(a) * length));
    };
    hand(minute * 6.0, 6.5, 1.0);
    // The hour hand also moves 0.5° per minute, so 3:30 gives 90 + 15 = 105°.
    hand((hour % 12) * 30.0 + minute * 0.5, 4.5, 1.5);
    return image;
}

QImage appIcon() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 120, 220));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(5, 5, 6, 6));
    return image;
}

// The date item's kind of view: a moon picture and the date text beside it.
class DemoDateView : public StatusItemView {
  public:
    DemoDateView(AttributedString text, QColor ink) : text_(std::move(text)), ink_(ink) {
        const TextMetrics m = measureAttributedString(text_, {defaultStatusBarStyle().font, ink_});
        // The width is the text width rounded up plus 32 points: room for the moon (x 6 to 20),
        // the gap before the text at x 24 and a margin at the end.
        setWidth(std::ceil(m.width) + 32);
    }
    void drawRect(QPainter& p, const QRectF& bounds) override {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF moon(6, (bounds.height() - 14) / 2, 14, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 60));
        p.drawEllipse(moon);
        QPainterPath lit;
        lit.addEllipse(moon);
        QPainterPath shade;
        // Subtracting the moon shifted 5 points left leaves a lit crescent on its right side.
        shade.addEllipse(moon.translated(-5, 0));
        p.fillPath(lit.subtracted(shade), QColor(250, 240, 200));
        const TextMetrics m = measureAttributedString(text_, {defaultStatusBarStyle().font, ink_});
        drawAttributedString(p, text_,
                             QPointF(24, std::round((bounds.height() - m.height()) / 2 + m.ascent)),
                             {defaultStatusBarStyle().font, ink_});
    }

  private:
    AttributedString text_;
    QColor ink_;
};

}  // namespace

std::unique_ptr<DemoBar> makeDemoBar() {
    auto demo = std::make_unique<DemoBar>();
    const QFont font = defaultStatusBarStyle().font;
    // As the program colours its titles: for the look of the bar they are drawn on.
    const bool dark = SceneAppearance::isDark();
    demo->bar.setDark(dark);

    demo->apps = demo->bar.statusItemWithLength(VariableStatusItemLength);
    demo->apps->setImage(appIcon());

    demo->date = demo->bar.statusItemWithLength(VariableStatusItemLength);
    TextAttributes dateStyle;
    dateStyle.font = font;
    dateStyle.shadow = TextShadow{{2.0, -2.0}, 0.5, QColor(0, 0, 0, 85)};
    demo->date->setView(std::make_shared<DemoDateView>(
        AttributedString(QStringLiteral("Mon 12 May"), dateStyle), dark ? Qt::white : Qt::black));

    demo->time = demo->bar.statusItemWithLength(VariableStatusItemLength);
    TextAttributes timeStyle;
    timeStyle.font = font;
    // The time title's ink is near-black in the light look, while its icon uses pure black.
    timeStyle.foregroundColor = dark ? QColor(Qt::white) : QColor(20, 20, 20);
    demo->time->setAttributedTitle(AttributedString(QStringLiteral("12:00:01 PM"), timeStyle));
    demo->time->setImage(clockIcon(12, 0, dark ? Qt::white : Qt::black));
    demo->time->setAlignment(Qt::AlignRight);
    demo->time->setHighlightMode(true);

    // The sample menu is owned by the DemoBar, so the menu's source lives exactly as long as the
    // bar that shows it.
    demo->sampleTimeMenu = std::make_unique<SampleTimeMenu>(SampleTimeMenu::Look::NewUser);
    auto menu = demo->sampleTimeMenu->menu();
    demo->time->setMenu(menu);
    demo->timeMenu = menu;
    return demo;
}

QImage renderSmallScreen(int width, bool menuOpen, double scale) {
    auto demo = makeDemoBar();
    OffscreenStatusBar offscreen(demo->bar, QSize(width, 800));
    const QImage closed = offscreen.render(0, scale);  // before the click lights the item
    offscreen.click(*demo->time);
    QImage screen = offscreen.renderScreen(scale);
    if (!menuOpen) {
        // The bottom-left pixel's colour is taken as the desktop's. Covering the screen with it
        // and redrawing the closed bar removes the menu and the lit item but keeps the screen's
        // size.
        const QColor desktop = screen.pixelColor(0, screen.height() - 1);
        QPainter p(&screen);
        p.fillRect(QRectF(QPointF(), screen.deviceIndependentSize()), desktop);
        p.drawImage(QPointF(0, 0), closed);
    }
    return screen;
}

QImage renderStripItems(double scale) {
    auto demo = makeDemoBar();
    const QSize screen(1280, 800);
    const OffscreenStatusBar measure(demo->bar, screen);
    // The width runs from the time item's left edge to the screen's right edge, plus 16. A left
    // edge at 1100 gives 196 points, and the bar is then rendered again at that width.
    const double width = screen.width() - measure.itemRect(demo->time.get()).left() + 16;
    return OffscreenStatusBar(demo->bar, QSize(static_cast<int>(width), screen.height()))
        .render(0, scale);
}

}  // namespace talvor::shot
