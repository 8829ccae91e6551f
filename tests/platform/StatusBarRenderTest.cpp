/*
 * Tests how the status bar lays out, draws and answers presses, through the offscreen presenter
 * and the on-screen panel. Items made on a StatusBar are placed by OffscreenStatusBar from the
 * strip's right edge leftwards in creation order, and its images are checked by counting pixels
 * that differ from a background or by boxing the dark ones. The text-measure tests hold
 * widthOfString and changedGlyphSpan to what QFontMetricsF measures. The panel tests show a
 * floating StatusBarPanel backed by a MemoryPreferenceStore, record the regions it repaints
 * through an event filter, and require a piecemeal repaint to still equal what the offscreen
 * presenter renders for the same bar.
 */
#include "platform/Menu.h"
#include "platform/MenuMirror.h"
#include "platform/OffscreenStatusBar.h"
#include "platform/PreferenceStore.h"
#include "platform/StatusBar.h"
#include "platform/StatusBarPainter.h"
#include "platform/StatusBarPanel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using namespace talvor::platform;

namespace {

// One fixed family and size, so the widths the tests expect are measured with the same font the
// items are titled in; each call builds a new QFont.
QFont barFont() {
    return QFont(QStringLiteral("DejaVu Sans"), 14);
}

// Only the font and foreground colour are set; every other attribute keeps its TextAttributes
// default, so a title styled here has no shadow and no kern.
AttributedString styled(const QString& text, QColor color = Qt::black) {
    TextAttributes a;
    a.font = barFont();
    a.foregroundColor = color;
    return AttributedString(text, a);
}

// Panel grabs, premultiplied paintings and rendered images come in different formats; converting
// all of them to ARGB32 lets QImage equality and pixel reads compare like with like.
QImage normalized(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Pixels of `rect` that differ from `background`.
int inkIn(const QImage& image, const QRect& rect, QColor background) {
    // QRect's right and bottom are inclusive, so the loops visit every pixel: a 40 by 24 rect at
    // the origin is 960 pixels. The colour test is exact, so antialiased fringes count as ink too.
    const QImage img = normalized(image);
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (img.pixelColor(x, y) != background) {
                ++ink;
            }
        }
    }
    return ink;
}

// The bounding box of pixels darker than mid-grey.
QRect darkBox(const QImage& image) {
    const QImage img = normalized(image);
    // A default QRect is null and uniting it with the first dark pixel gives that pixel's rect, so
    // an image with no dark pixel yields an empty box, which the tests read as nothing drawn.
    QRect box;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // qGray weights the channels; only pixels below mid-grey count, so light antialiased
            // fringes stay out of the box and a shifted drawing shifts the box by the same whole
            // pixels.
            if (qGray(img.pixel(x, y)) < 128) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// toRect rounds the fractional item rect to whole pixels before trimming, so an item of height h
// keeps rows 0 to h-3.
QRect bodyOf(const QRectF& r) {
    // The bar's bottom row holds the border line.
    return r.toRect().adjusted(0, 0, 0, -2);
}

// Checks one item with a fixed length and one with a variable length: their widths, their places
// in the strip, and that each body gets ink while the strip left of them stays blank.
TEST(platformOffscreenStatusBar, DrawsTimeAndDateItemsAtTheirWidths) {
    StatusBar bar;
    // Created as the start-up creates them: date item first, so it stands rightmost.
    auto date = bar.statusItemWithLength(VariableStatusItemLength);
    auto time = bar.statusItemWithLength(VariableStatusItemLength);
    const QString dateText = QStringLiteral("Mon 12 May");
    date->setAttributedTitle(styled(dateText));
    // Giving the date a length makes it a fixed-length item: its width is taken exactly, with no
    // rounding up, as the first EXPECT_DOUBLE_EQ below asserts.
    date->setLength(widthOfString(dateText, barFont()) + 13.0);
    time->setHighlightMode(true);
    time->setAttributedTitle(styled(QStringLiteral("12:00:01 PM")));

    // An 800 by 600 screen, so the strip is 800 wide and the first item's right edge is 800 less
    // the style's margin.
    OffscreenStatusBar offscreen(bar, QSize(800, 600));
    const StatusBarStyle& style = offscreen.style();
    // A variable item is its text's advance plus padding on both sides, rounded up to a whole
    // pixel, so its left neighbour starts on the same fractional offset it ends on.
    const double timeWidth =
        std::ceil(widthOfString(QStringLiteral("12:00:01 PM"), barFont()) + 2 * style.itemPadding);
    const QRectF dateRect = offscreen.itemRect(date.get());
    const QRectF timeRect = offscreen.itemRect(time.get());
    EXPECT_DOUBLE_EQ(dateRect.width(), widthOfString(dateText, barFont()) + 13.0);
    EXPECT_DOUBLE_EQ(timeRect.width(), timeWidth);
    // The first item created stands at the right end, a margin in from the edge, and the next one
    // abuts its left edge with no gap.
    EXPECT_DOUBLE_EQ(dateRect.right(), 800 - style.margin);
    EXPECT_DOUBLE_EQ(timeRect.right(), dateRect.left());
    // Laying out also sets each item's windowFrame; for the offscreen presenter it is the item's
    // rect in the strip itself.
    EXPECT_EQ(date->windowFrame(), dateRect);
    EXPECT_EQ(time->windowFrame(), timeRect);

    const QImage image = offscreen.render();
    ASSERT_EQ(image.size(), QSize(800, static_cast<int>(bar.thickness())));
    // More than 40 differing pixels in each body shows the text was drawn there; the border rows
    // are left out by bodyOf.
    EXPECT_GT(inkIn(image, bodyOf(timeRect), style.background), 40);
    EXPECT_GT(inkIn(image, bodyOf(dateRect), style.background), 40);
    // Ending the rect one pixel short of the time item's left edge keeps that item's edge pixels
    // out of the count, which must be zero.
    EXPECT_EQ(
        inkIn(image, bodyOf(QRectF(0, 0, timeRect.left() - 1, bar.thickness())), style.background),
        0);

    // The next second retitles the item and moves its neighbours, nothing else.
    time->setAttributedTitle(styled(QStringLiteral("12:00:02 PM")));
    // The time item lies left of the date, so retitling it cannot move the date; only items
    // further left could shift.
    EXPECT_DOUBLE_EQ(offscreen.itemRect(date.get()).left(), dateRect.left());
    // Rendering again after the retitle must give a different image, so the strip is not served
    // from a stale picture.
    EXPECT_NE(normalized(offscreen.render()), normalized(image));
}

// Widths are kept for the texts measured last: a font that differs in any way that changes
// advances must be measured anew, not answered with the width of a font measured before it.
TEST(platformTextMeasure, FontsThatDifferOnlyInOneAttributeAreMeasuredApart) {
    // Letters, digits and spaces together, so word spacing and capitalization both change the
    // advance of this text.
    const QString text = QStringLiteral("Mon 12:00:01 pm");
    const QFont base = barFont();
    // Each entry changes one attribute of a copy of the base font, named for the failure message.
    const std::vector<std::pair<const char*, std::function<void(QFont&)>>> changes = {
        {"bold", [](QFont& f) { f.setBold(true); }},
        {"larger", [](QFont& f) { f.setPointSizeF(f.pointSizeF() + 2.0); }},
        {"pixel size", [](QFont& f) { f.setPixelSize(30); }},
        {"letter spacing", [](QFont& f) { f.setLetterSpacing(QFont::AbsoluteSpacing, 2.0); }},
        {"word spacing", [](QFont& f) { f.setWordSpacing(6.0); }},
        {"capitals", [](QFont& f) { f.setCapitalization(QFont::AllUppercase); }},
        {"family", [](QFont& f) { f.setFamilies({QStringLiteral("DejaVu Sans Mono")}); }},
    };
    for (const auto& [name, change] : changes) {
        QFont changed = base;
        change(changed);
        // The base font is measured again each round, between measurements of changed fonts, so a
        // cache that keeps only the width measured last cannot answer one font with the other's
        // width.
        EXPECT_DOUBLE_EQ(widthOfString(text, base), QFontMetricsF(base).horizontalAdvance(text));
        EXPECT_DOUBLE_EQ(widthOfString(text, changed),
                         QFontMetricsF(changed).horizontalAdvance(text))
            << name;
        // Each change must really change the advance, or the two checks above could not tell the
        // fonts apart.
        EXPECT_NE(widthOfString(text, changed), widthOfString(text, base)) << name;
    }
}

// A clock's text changes some digits a second. Its width is not measured again when only
// digits of the same advance changed, and its new glyphs are drawn where they lie.
TEST(platformTextMeasure, NewDigitsOfTheSameAdvanceKeepTheWidthAndShowWhereTheyChanged) {
    // For each family, sixty texts that differ only in the last two digits are measured one after
    // another, so a width kept from the previous second is checked against a fresh QFontMetricsF
    // measure every time.
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"),
                                  QStringLiteral("DejaVu Sans Mono")}) {
        const QFont font(family, 14);
        const QFontMetricsF metrics(font);
        for (int second = 0; second < 60; ++second) {
            // The second is zero-padded to two digits: 7 gives "12:59:07 PM".
            const QString text = QStringLiteral("12:59:%1 PM").arg(second, 2, 10, QLatin1Char('0'));
            EXPECT_DOUBLE_EQ(widthOfString(text, font), metrics.horizontalAdvance(text))
                << (family + QLatin1Char(' ') + text).toStdString();
        }
    }

    const QFont font = barFont();
    const QFontMetricsF metrics(font);
    // The base attributes are the bar font in black. A result that tests false means no span can
    // be given; a present but empty one means nothing changed.
    const auto span = [&](const QString& before, const QString& after) {
        return changedGlyphSpan(styled(before), styled(after), {font, Qt::black});
    };
    const QString before = QStringLiteral("12:00:01 PM");
    const auto unchanged = span(before, before);
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(unchanged->isEmpty());

    // The last digit's box, between the pens before and after it, a pixel to spare each side.
    const double pen = metrics.horizontalAdvance(QStringLiteral("12:00:0"));
    const auto second = span(before, QStringLiteral("12:00:02 PM"));
    ASSERT_TRUE(second);
    EXPECT_GE(second->left, pen - 2.0);
    EXPECT_LE(second->right, pen + metrics.horizontalAdvance(QLatin1Char('2')) + 2.0);
    EXPECT_LT(second->left, pen + 1.0);
    // Both the old glyph and the new one are covered, wherever the change lies.
    const auto minute = span(QStringLiteral("12:09:59 PM"), QStringLiteral("12:10:00 PM"));
    ASSERT_TRUE(minute);
    EXPECT_LE(minute->left, metrics.horizontalAdvance(QStringLiteral("12:")));
    EXPECT_GT(minute->right, metrics.horizontalAdvance(QStringLiteral("12:10:0")) + 1.0);

    // Anything but new digits may move or reshape other glyphs.
    EXPECT_FALSE(span(before, QStringLiteral("12 00 01 PM")));   // a flashing separator
    EXPECT_FALSE(span(before, QStringLiteral("12:00:01 AM")));   // letters
    EXPECT_FALSE(span(before, QStringLiteral("12:00:010 PM")));  // longer
    // Right-to-left text is drawn in another order than it is stored.
    EXPECT_FALSE(span(QStringLiteral("\u05d9\u05d5\u05dd 12:00:01"),
                      QStringLiteral("\u05d9\u05d5\u05dd 12:00:02")));
    // A second text whose last character changes gives no span either.
    EXPECT_FALSE(span(QStringLiteral("\u0661\u0662:\u0660\u0660:\u0660\u0661"),
                      QStringLiteral("\u0661\u0662:\u0660\u0660:\u0660\u0662")));
    // The same characters in another colour are not new digits, so the span is withheld.
    EXPECT_FALSE(changedGlyphSpan(styled(before), styled(before, Qt::red), {font, Qt::black}));
    TextAttributes shadowed;
    shadowed.font = font;
    // With a blurred, offset shadow the span is withheld although only the last digit changed.
    shadowed.shadow = TextShadow{{2.0, -2.0}, 1.0, QColor(0, 0, 0, 85)};
    EXPECT_FALSE(changedGlyphSpan(AttributedString(before, shadowed),
                                  AttributedString(QStringLiteral("12:00:02 PM"), shadowed),
                                  {font, Qt::black}));
    TextAttributes spaced;
    spaced.font = font;
    // A kern of 3 is added between glyphs; a digit change in such text also gives no span.
    spaced.kern = 3.0;
    EXPECT_FALSE(changedGlyphSpan(AttributedString(before, spaced),
                                  AttributedString(QStringLiteral("12:00:02 PM"), spaced),
                                  {font, Qt::black}));
}

// Table-driven: each case makes one item on a fresh bar and checks statusItemWidth against the
// expected width, and that the offscreen rect is empty exactly when that width is zero.
TEST(platformOffscreenStatusBar, SizesItemsByWhatTheyShow) {
    const StatusBarStyle style = defaultStatusBarStyle();
    const double text = widthOfString(QStringLiteral("Time"), style.font);
    const QImage icon16(16, 16, QImage::Format_ARGB32);
    const QImage icon48(48, 48, QImage::Format_ARGB32);
    struct Case {
        const char* what;
        double length;
        QString title;
        QImage image;
        double viewWidth;  // < 0: no view
        double expected;
    };
    // Worked widths with the default style: text alone is ceil(text + 12); a 16-pixel image with
    // text adds 16 and a gap of 3; the image alone is 16 + 12 = 28; a 48-pixel image fits the bar,
    // giving thickness + 12; a view's 30 wins over its title; length 40 is kept as given, 0 hides
    // the item, and square gives the bar's thickness.
    const Case cases[] = {
        {"variable, text", VariableStatusItemLength, "Time", {}, -1, std::ceil(text + 12)},
        {"variable, image and text", VariableStatusItemLength, "Time", icon16, -1,
         std::ceil(16 + 3 + text + 12)},
        {"variable, image", VariableStatusItemLength, {}, icon16, -1, 28},
        {"variable, tall image fits the bar",
         VariableStatusItemLength,
         {},
         icon48,
         -1,
         StatusBarThickness + 12},
        {"variable, nothing", VariableStatusItemLength, {}, {}, -1, 0},
        {"variable, view", VariableStatusItemLength, "ignored", {}, 30, 30},
        {"fixed", 40, "Time", {}, -1, 40},
        {"fixed zero hides", 0, "Time", {}, -1, 0},
        {"square", SquareStatusItemLength, "Time", {}, -1, StatusBarThickness},
    };
    // A view that draws nothing; only the width set on it matters for sizing.
    class Blank : public StatusItemView {
        void drawRect(QPainter&, const QRectF&) override {}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bar each case, so no item from an earlier case takes part in the layout.
        StatusBar bar;
        auto item = bar.statusItemWithLength(c.length);
        item->setTitle(c.title);
        item->setImage(c.image);
        if (c.viewWidth >= 0) {
            auto view = std::make_shared<Blank>();
            view->setWidth(c.viewWidth);
            item->setView(view);
        }
        EXPECT_DOUBLE_EQ(statusItemWidth(*item, style), c.expected);
        OffscreenStatusBar offscreen(bar);
        // A zero-width item is placed with an empty rect rather than a one-pixel sliver.
        EXPECT_EQ(offscreen.itemRect(item.get()).isEmpty(), c.expected == 0);
    }
}

TEST(platformOffscreenStatusBar, PlacesItemsRightToLeftInCreationOrderWithoutGaps) {
    StatusBar bar;
    std::vector<std::shared_ptr<StatusItem>> items;
    // Fixed lengths 30, 0, 50 and 20, created in that order and so placed right to left in that
    // order.
    for (double w : {30.0, 0.0, 50.0, 20.0}) {
        items.push_back(bar.statusItemWithLength(w));
    }
    OffscreenStatusBar offscreen(bar, QSize(400, 300));
    const double right = 400 - offscreen.style().margin;
    // With right being 400 less the margin: item 0 spans right-30 to right, item 1 takes no space,
    // item 2 spans right-80 to right-30, item 3 spans right-100 to right-80, all full bar height.
    EXPECT_EQ(offscreen.itemRect(items[0].get()), QRectF(right - 30, 0, 30, StatusBarThickness));
    EXPECT_TRUE(offscreen.itemRect(items[1].get()).isEmpty());
    EXPECT_EQ(offscreen.itemRect(items[2].get()), QRectF(right - 80, 0, 50, StatusBarThickness));
    EXPECT_EQ(offscreen.itemRect(items[3].get()), QRectF(right - 100, 0, 20, StatusBarThickness));
    EXPECT_TRUE(items[1]->windowFrame().isEmpty());

    // Removing the rightmost item moves the rest right by its 30 pixels, so item 2 now ends at
    // right, and the removed item's frame is cleared.
    bar.removeStatusItem(items[0].get());
    EXPECT_EQ(offscreen.itemRect(items[2].get()), QRectF(right - 50, 0, 50, StatusBarThickness));
    EXPECT_TRUE(items[0]->windowFrame().isEmpty());
    // The natural width is the items' lengths, 0 + 50 + 20 = 70, plus a margin on each side.
    EXPECT_DOUBLE_EQ(naturalStatusBarWidth(bar, offscreen.style()),
                     70 + 2 * offscreen.style().margin);
}

// One item painted in a plain white strip, as dark ink on white.
QImage paintAlone(const StatusItem& item, double width) {
    // A white background in both the style and the image, so darkBox and inkIn see only what the
    // item itself draws.
    StatusBarStyle style = defaultStatusBarStyle();
    style.background = Qt::white;
    // The width is truncated to whole pixels; every caller passes a whole number.
    QImage image(static_cast<int>(width), static_cast<int>(StatusBarThickness),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    // The item is painted at the image's origin across its full width and the bar's height.
    paintStatusItem(p, item, QRectF(0, 0, width, StatusBarThickness), style);
    return image;
}

// Uses the box of dark pixels of a plain black title as the reference for every later drawing.
TEST(platformStatusItemPainting, DrawsShadowAlignmentButtonOffsetAndHighlight) {
    StatusBar bar;
    auto item = bar.statusItemWithLength(120);
    item->setAttributedTitle(styled(QStringLiteral("12:00"), Qt::black));
    const QRect plain = darkBox(paintAlone(*item, 120));
    ASSERT_FALSE(plain.isEmpty());

    // White text with a black shadow: the only dark pixels are the shadow's, offset right
    // and down by (2, -2) in y-up terms.
    TextAttributes shadowOnly;
    shadowOnly.font = barFont();
    shadowOnly.foregroundColor = QColor(Qt::white);
    // The shadow has no blur and the text is white on white, so the dark box is the shadow alone;
    // an offset of (2, -2) with y pointing up is 2 right and 2 down in image rows, hence
    // plain.translated(2, 2).
    shadowOnly.shadow = TextShadow{{2.0, -2.0}, 0.0, QColor(Qt::black)};
    item->setAttributedTitle(AttributedString(QStringLiteral("12:00"), shadowOnly));
    EXPECT_EQ(darkBox(paintAlone(*item, 120)), plain.translated(2, 2));
    // Without the shadow, white text on white leaves no dark pixel, showing the box above came
    // from the shadow.
    shadowOnly.shadow.reset();
    item->setAttributedTitle(AttributedString(QStringLiteral("12:00"), shadowOnly));
    EXPECT_TRUE(darkBox(paintAlone(*item, 120)).isEmpty());

    item->setAttributedTitle(styled(QStringLiteral("12:00")));
    item->setAlignment(Qt::AlignLeft);
    const QRect left = darkBox(paintAlone(*item, 120));
    item->setAlignment(Qt::AlignRight);
    const QRect right = darkBox(paintAlone(*item, 120));
    // slack is the room left in the 120-pixel item after padding on both sides and the text; right
    // alignment moves the text by that much, within a pixel for rounding.
    const double slack = 120 - 2 * defaultStatusBarStyle().itemPadding -
                         widthOfString(QStringLiteral("12:00"), barFont());
    EXPECT_NEAR(right.left() - left.left(), slack, 1.0);
    // Shifting the button frame by 4 moves the drawing exactly 4 pixels right of where right
    // alignment put it.
    item->setButtonFrame(item->buttonFrame().translated(4, 0));
    EXPECT_EQ(darkBox(paintAlone(*item, 120)), right.translated(4, 0));

    // Highlighted only in highlight mode.
    auto blank = bar.statusItemWithLength(40);
    blank->setHighlighted(true);
    // setHighlighted alone draws nothing; after highlight mode is on, more than 200 of the 960
    // pixels in a 40 by 24 area change.
    EXPECT_EQ(inkIn(paintAlone(*blank, 40), QRect(0, 0, 40, 24), Qt::white), 0);
    blank->setHighlightMode(true);
    EXPECT_GT(inkIn(paintAlone(*blank, 40), QRect(0, 0, 40, 24), Qt::white), 200);
}

// Records each drawRect's bounds and each press and release with the x of its position, so tests
// can check which coordinates a view is given and that its drawing is clipped.
class RecordingView : public StatusItemView {
  public:
    void drawRect(QPainter& p, const QRectF& bounds) override {
        drawn.push_back(bounds);
        // Draws past its bounds on purpose: the item must clip it.
        p.fillRect(bounds.adjusted(-20, 0, 20, 0), Qt::blue);
    }
    void mouseDown(const StatusItemMouseEvent& e) override {
        events.push_back("down " + QString::number(e.position.x()));
    }
    void mouseUp(const StatusItemMouseEvent& e) override {
        events.push_back("up " + QString::number(e.position.x()));
    }
    // Bounds in the view's own coordinates, one entry per drawRect call.
    std::vector<QRectF> drawn;
    QStringList events;
};

TEST(platformStatusItemPainting, CustomViewDrawsInsideItsItemOnly) {
    StatusBar bar;
    // Created first, this item stands rightmost; its length of 10 is set after the view item is
    // made.
    auto left = bar.statusItemWithLength(VariableStatusItemLength);
    auto view = std::make_shared<RecordingView>();
    view->setWidth(30);
    auto item = bar.statusItemWithLength(VariableStatusItemLength);
    left->setLength(10);
    item->setView(view);
    item->setTitle(QStringLiteral("not drawn"));
    OffscreenStatusBar offscreen(bar, QSize(200, 100));
    const QImage image = normalized(offscreen.render());
    ASSERT_FALSE(view->drawn.empty());
    // A view draws in its own coordinates: origin at 0, 0, its own width and the bar's height, not
    // its place in the strip.
    EXPECT_EQ(view->drawn.back(), QRectF(0, 0, 30, StatusBarThickness));
    const QRectF r = offscreen.itemRect(item.get());
    // Blue at the item's centre, but not 3 pixels outside either edge: the 20 pixels the view
    // paints past each side are clipped away.
    EXPECT_EQ(image.pixelColor(static_cast<int>(r.center().x()), 5), QColor(Qt::blue));
    EXPECT_NE(image.pixelColor(static_cast<int>(r.left()) - 3, 5), QColor(Qt::blue));
    EXPECT_NE(image.pixelColor(static_cast<int>(r.right()) + 3, 5), QColor(Qt::blue));
}

TEST(platformOffscreenStatusBar, PressesDoWhatThePanelDoes) {
    StatusBar bar;
    auto withMenu = bar.statusItemWithLength(40);
    auto withAction = bar.statusItemWithLength(40);
    auto withView = bar.statusItemWithLength(VariableStatusItemLength);
    auto menu = Menu::create();
    QStringList heard;
    menu->setDelegate({.menuWillOpen = [&](Menu&) { heard << "open"; },
                       .menuDidClose = [&](Menu&) { heard << "close"; }});
    menu->addItemWithTitle(QStringLiteral("Quit"), [&](MenuItem&) { heard << "quit"; });
    withMenu->setMenu(menu);
    withMenu->setHighlightMode(true);
    int clicks = 0;
    withAction->setAction([&](StatusItem&) { ++clicks; });
    auto view = std::make_shared<RecordingView>();
    view->setWidth(30);
    withView->setView(view);
    // The strip takes the presenter's default size; only presses are checked here.
    OffscreenStatusBar offscreen(bar);

    // A click on an item with a menu opens that menu and, in highlight mode, highlights the item.
    offscreen.click(*withMenu);
    EXPECT_EQ(offscreen.openMenu(), menu);
    EXPECT_TRUE(withMenu->isHighlighted());
    EXPECT_TRUE(menu->isOpen());
    // Choosing the first entry closes the menu before running its action, so the delegate hears
    // close before quit.
    EXPECT_TRUE(offscreen.chooseMenuItem(0));
    EXPECT_FALSE(withMenu->isHighlighted());
    EXPECT_EQ(heard, QStringList({"open", "close", "quit"}));

    // A full click runs the action once; a press followed by a release outside the item runs
    // nothing, so clicks stays 1.
    offscreen.click(*withAction);
    offscreen.mouseDown(*withAction);
    offscreen.mouseUp(*withAction, Qt::LeftButton, 0, 0, /*inside=*/false);
    EXPECT_EQ(clicks, 1);

    offscreen.click(*withView);
    // The view is 30 wide, so a click at its item's centre reaches it at x 15, in the view's
    // coordinates.
    EXPECT_EQ(view->events, QStringList({"down 15", "up 15"}));

    // A view opens a menu of its own choosing under its item.
    withView->popUpStatusItemMenu(menu);
    EXPECT_EQ(offscreen.openMenuItem(), withView.get());
    offscreen.click(*withAction);  // a press elsewhere only closes the menu
    EXPECT_EQ(offscreen.openMenu(), nullptr);
    EXPECT_EQ(clicks, 1);
}

TEST(platformOffscreenStatusBar, ScreenShowsTheOpenMenuUnderItsItem) {
    StatusBar bar;
    auto time = bar.statusItemWithLength(VariableStatusItemLength);
    time->setTitle(QStringLiteral("12:00:01 PM"));
    auto menu = Menu::create();
    menu->addItemWithTitle(QStringLiteral("Alarms..."), [](MenuItem&) {});
    menu->addItemWithTitle(QStringLiteral("Quit Talvor"), [](MenuItem&) {});
    time->setMenu(menu);
    OffscreenStatusBar offscreen(bar, QSize(600, 400));
    // Rendered before any click, as a baseline for the screen's height without a menu.
    const QImage closed = normalized(offscreen.renderScreen());
    offscreen.click(*time);
    const QImage open = normalized(offscreen.renderScreen());
    const QImage menuImage = OffscreenStatusBar::renderMenu(menu);
    // Open, the screen is the bar, the menu and 24 more rows; closed it is the bar and 24 rows.
    ASSERT_EQ(open.height(), static_cast<int>(StatusBarThickness) + menuImage.height() + 24);
    // Under the item, pulled left as far as it must to stay on the screen.
    const int x =
        std::min(static_cast<int>(offscreen.itemRect(time.get()).left()), 600 - menuImage.width());
    const QRect under(x, static_cast<int>(StatusBarThickness), menuImage.width(),
                      menuImage.height());
    EXPECT_EQ(open.copy(under), normalized(menuImage));
    // The top 24 rows of the screen are exactly the strip rendered alone.
    EXPECT_EQ(open.copy(0, 0, 600, 24), normalized(offscreen.render()));
    EXPECT_EQ(closed.height(), static_cast<int>(StatusBarThickness) + 24);
}

// Covers a shadowed title with an image; the panel's pixels must equal the offscreen rendering bit
// for bit.
TEST(platformStatusBarPanel, PaintsExactlyWhatTheOffscreenPresenterPaints) {
    StatusBar bar;
    auto date = bar.statusItemWithLength(VariableStatusItemLength);
    auto time = bar.statusItemWithLength(VariableStatusItemLength);
    date->setAttributedTitle(styled(QStringLiteral("Mon 12 May")));
    TextAttributes shadowed;
    shadowed.font = barFont();
    shadowed.shadow = TextShadow{{2.0, -2.0}, 1.0, QColor(0, 0, 0, 85)};
    time->setAttributedTitle(AttributedString(QStringLiteral("12:00:01 PM"), shadowed));
    time->setImage(QImage(16, 16, QImage::Format_ARGB32_Premultiplied));

    MemoryPreferenceStore store;
    StatusBarPanel panel(bar, {StatusBarPanel::Mode::Floating, &store});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    OffscreenStatusBar offscreen(bar);
    const QImage shown = normalized(panel.grab().toImage());
    // Rendered at the grab's device pixel ratio, so on a scaled screen both images have the same
    // pixel size before they are compared.
    const QImage rendered = normalized(offscreen.renderNatural(shown.devicePixelRatio()));
    ASSERT_EQ(shown.size(), rendered.size());
    EXPECT_TRUE(shown == rendered);
}

// Records the texts of the tool tips that come up.
class TipWatcher : public QObject {
  public:
    // Filtering on the application sees the Show event of Qt's tool tip label, which has the
    // object name qtooltip_label, wherever it is created.
    TipWatcher() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->objectName() == QLatin1String("qtooltip_label")) {
            if (auto* label = qobject_cast<QLabel*>(o)) {
                shown << label->text();
            }
        }
        // Returning false only observes: the label still shows as normal.
        return false;
    }
    QStringList shown;
};

// The strip never takes the focus, so it is never the active window; its items' tool tips
// (the moon's phase, the date) must show all the same when the pointer rests on them.
TEST(platformStatusBarPanel, ToolTipsShowWhileAnotherWindowIsActive) {
    StatusBar bar;
    auto date = bar.statusItemWithLength(VariableStatusItemLength);
    date->setAttributedTitle(styled(QStringLiteral("Mon 12 May")));
    date->setToolTip(QStringLiteral("Waxing Gibbous"));
    MemoryPreferenceStore store;
    StatusBarPanel panel(bar, {StatusBarPanel::Mode::Floating, &store});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    // Another window is shown and made active, so the panel is not the active window when the
    // pointer rests on it.
    QWidget other;
    other.setGeometry(300, 300, 120, 80);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(panel.isActiveWindow());

    // Any tip left from an earlier test is hidden, so only a tip that comes up during this test is
    // recorded.
    QToolTip::hideText();
    // Tool tips come only while no button is held; an earlier test may have left one down.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseRelease(&other, b, {}, QPoint(5, 5));
    }
    TipWatcher tips;
    // A move from elsewhere: the pointer may rest where an earlier test left it.
    QTest::mouseMove(&panel, QPoint(1, 1));
    QTest::mouseMove(&panel, panel.rect().center());
    // Polls every 20 ms for up to 3 seconds and stops at the first tip.
    for (int waited = 0; waited < 3000 && tips.shown.isEmpty(); waited += 20) {
        QTest::qWait(20);
    }
    // Exactly one tip, the date item's, and nothing else.
    EXPECT_EQ(tips.shown, QStringList{QStringLiteral("Waxing Gibbous")});
    QToolTip::hideText();
}

// Records the regions the panel repaints.
class PaintRecorder : public QObject {
  public:
    // Unites the region of every paint event; returning false lets the panel paint as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
    QRegion painted;
};

// A floating panel on the screen, with what it repaints after a change.
class WatchedPanel {
  public:
    // Members are built in declaration order, so store_ exists before panel_ is given its address.
    explicit WatchedPanel(StatusBar& bar)
        : bar_(bar), panel_(bar, {StatusBarPanel::Mode::Floating, &store_}) {
        panel_.show();
        exposed_ = QTest::qWaitForWindowExposed(&panel_);
        // The recorder is installed only after the window is exposed, so the first full paints are
        // not counted.
        panel_.installEventFilter(&recorder_);
    }
    bool exposed() const { return exposed_; }
    StatusBarPanel& panel() { return panel_; }

    // Clears the record, applies the change and waits up to 10 seconds for a paint; the result is
    // everything painted by then, failing if nothing was.
    QRegion repaintAfter(const std::function<void()>& change) {
        recorder_.painted = QRegion();
        change();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder_.painted.isEmpty(); }, 10000));
        return recorder_.painted;
    }
    // What a change repaints, if anything, once the events it posted have run.
    QRegion paintedAfter(const std::function<void()>& change) {
        QTest::qWait(50);  // what earlier changes posted
        recorder_.painted = QRegion();
        change();
        // Waits long enough for a posted repaint to run; an empty result means the change
        // repainted nothing.
        QTest::qWait(100);
        return recorder_.painted;
    }
    // What was repainted piecemeal is still exactly what the offscreen presenter paints.
    bool showsAWholeRepaint() {
        // A fresh presenter over the same bar gives the whole-repaint picture to compare the panel
        // against.
        OffscreenStatusBar offscreen(bar_);
        const QImage shown = normalized(panel_.grab().toImage());
        return shown == normalized(offscreen.renderNatural(shown.devicePixelRatio()));
    }

  private:
    StatusBar& bar_;
    MemoryPreferenceStore store_;
    StatusBarPanel panel_;
    PaintRecorder recorder_;
    bool exposed_ = false;
};

// The tick retitles an item every second: new digits of the same advance repaint their own
// columns, any other text of the same width the item alone, while a wider one moves its
// neighbours and repaints the strip. Each leaves the strip as a whole repaint draws it.
TEST(platformStatusBarPanel, ANewTextOfTheSameWidthRepaintsOnlyItsItem) {
    StatusBar bar;
    auto date = bar.statusItemWithLength(VariableStatusItemLength);
    auto time = bar.statusItemWithLength(VariableStatusItemLength);
    date->setAttributedTitle(styled(QStringLiteral("Mon 12 May")));
    time->setAttributedTitle(styled(QStringLiteral("12:00:01 PM")));
    WatchedPanel watched(bar);
    ASSERT_TRUE(watched.exposed());
    const auto retitle = [&](const QString& title, QColor color = Qt::black) {
        return watched.repaintAfter([&] { time->setAttributedTitle(styled(title, color)); });
    };
    // The item's rect rounded outward to whole pixels, the most a repaint of this item alone may
    // cover.
    const QRect item = watched.panel().itemRect(time.get()).toAlignedRect();
    // True when the region contains every pixel of the item.
    const auto coversItem = [&](const QRegion& r) { return (QRegion(item) - r).isEmpty(); };

    // The premise of the loop below: these two texts have the same width in the bar font.
    ASSERT_EQ(widthOfString(QStringLiteral("12:00:02 PM"), barFont()),
              widthOfString(QStringLiteral("12:00:01 PM"), barFont()));
    // A second's step, a minute rollover and an earlier minute digit; each repaint stays inside
    // the item, covers less than half its width, and leaves the strip as a whole repaint draws it.
    for (const QString& second : {QStringLiteral("12:00:02 PM"), QStringLiteral("12:00:59 PM"),
                                  QStringLiteral("12:01:00 PM"), QStringLiteral("12:08:00 PM")}) {
        const QRegion digits = retitle(second);
        EXPECT_TRUE((digits - QRegion(item)).isEmpty()) << second.toStdString();
        EXPECT_LT(digits.boundingRect().width(), item.width() / 2) << second.toStdString();
        EXPECT_TRUE(watched.showsAWholeRepaint()) << second.toStdString();
    }
    // The same text in another colour changes no digit, so the whole item is repainted.
    EXPECT_TRUE(coversItem(retitle(QStringLiteral("12:08:00 PM"), Qt::darkRed)));
    EXPECT_TRUE(watched.showsAWholeRepaint());
    // Letters changing instead of digits also repaints the whole item.
    EXPECT_TRUE(coversItem(retitle(QStringLiteral("12:08:00 AM"), Qt::darkRed)));
    EXPECT_TRUE(watched.showsAWholeRepaint());
    EXPECT_TRUE(watched.paintedAfter([&] { time->setToolTip(QStringLiteral("Noon")); }).isEmpty())
        << "a change that shows nothing new repaints nothing";
    // Laid out right to left, "12:08:01 AM" shows as "AM 12:08:01".
    watched.panel().setLayoutDirection(Qt::RightToLeft);
    // An empty change lets the repaint posted by the direction change run before the next one is
    // recorded.
    watched.paintedAfter([] {});
    EXPECT_TRUE(coversItem(retitle(QStringLiteral("12:08:01 AM"), Qt::darkRed)));
    watched.panel().setLayoutDirection(Qt::LeftToRight);

    // A wider title moves the neighbours, so the whole panel rect is repainted.
    const QRegion widened = retitle(QStringLiteral("12:00:02 PM and more"));
    EXPECT_EQ(widened, QRegion(watched.panel().rect()));
    // A tick at the new width, then the strip must still match a whole repaint.
    retitle(QStringLiteral("12:00:03 PM and more"));
    EXPECT_TRUE(watched.showsAWholeRepaint());
}

// Items of fractional widths share a pixel column with their neighbours: the tick's repaint
// keeps to the changed item's whole pixels, so a neighbour is neither laid out nor drawn
// again, and the strip still shows what a whole repaint would. A highlight coming or going
// reaches into the shared columns and repaints the strip.
TEST(platformStatusBarPanel, ATickDrawsNoNeighbourOfTheChangedItem) {
    StatusBar bar;
    // The first item created, "left", stands at the right end; its 40.5 width puts the time item's
    // edges inside pixels, as the assertion below checks.
    auto left = bar.statusItemWithLength(40.5);
    auto time = bar.statusItemWithLength(VariableStatusItemLength);
    auto right = bar.statusItemWithLength(30.25);
    auto leftView = std::make_shared<RecordingView>();
    auto rightView = std::make_shared<RecordingView>();
    left->setView(leftView);
    right->setView(rightView);
    time->setAttributedTitle(styled(QStringLiteral("12:00:01 PM")));
    WatchedPanel watched(bar);
    ASSERT_TRUE(watched.exposed());
    StatusBarPanel& panel = watched.panel();
    ASSERT_NE(panel.itemRect(time.get()).left(), std::floor(panel.itemRect(time.get()).left()))
        << "the time item should start inside a pixel";

    // Cleared so only draws caused by the tick are seen.
    leftView->drawn.clear();
    rightView->drawn.clear();
    const QRegion ticked = watched.repaintAfter(
        [&] { time->setAttributedTitle(styled(QStringLiteral("12:00:02 PM"))); });
    // The tick's repaint must not reach into the pixels of the item named left, apart from the
    // last column of its aligned rect.
    EXPECT_FALSE(
        ticked.intersects(panel.itemRect(left.get()).toAlignedRect().adjusted(0, 0, -1, 0)));
    // Neither neighbour's view is drawn by the tick.
    EXPECT_TRUE(leftView->drawn.empty());
    EXPECT_TRUE(rightView->drawn.empty());
    EXPECT_TRUE(watched.showsAWholeRepaint());

    // Highlight mode must be on for setHighlighted to draw anything.
    time->setHighlightMode(true);
    EXPECT_EQ(watched.repaintAfter([&] { time->setHighlighted(true); }), QRegion(panel.rect()));
    EXPECT_EQ(watched.repaintAfter([&] { time->setHighlighted(false); }), QRegion(panel.rect()));
}

TEST(platformStatusBarPanel, PressesOpenMenusRunActionsAndReachViews) {
    StatusBar bar;
    auto withMenu = bar.statusItemWithLength(VariableStatusItemLength);
    auto withAction = bar.statusItemWithLength(VariableStatusItemLength);
    auto withView = bar.statusItemWithLength(VariableStatusItemLength);
    withMenu->setTitle(QStringLiteral("Time"));
    withMenu->setHighlightMode(true);
    withAction->setTitle(QStringLiteral("Date"));
    auto menu = Menu::create();
    bool willOpen = false;
    menu->setDelegate({.menuWillOpen = [&](Menu&) { willOpen = true; }});
    menu->addItemWithTitle(QStringLiteral("Quit"), [](MenuItem&) {});
    withMenu->setMenu(menu);
    int clicks = 0;
    withAction->setAction([&](StatusItem&) { ++clicks; });
    auto view = std::make_shared<RecordingView>();
    view->setWidth(30);
    withView->setView(view);

    MemoryPreferenceStore store;
    StatusBarPanel panel(bar, {StatusBarPanel::Mode::Floating, &store});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // In panel coordinates; the item's windowFrame is the same rect mapped to global coordinates.
    const QRectF menuRect = panel.itemRect(withMenu.get());
    EXPECT_EQ(withMenu->windowFrame(),
              QRectF(QPointF(panel.mapToGlobal(menuRect.topLeft())), menuRect.size()));

    QTest::mouseClick(&panel, Qt::LeftButton, {},
                      panel.itemRect(withAction.get()).center().toPoint());
    EXPECT_EQ(clicks, 1);
    // The view is 30 wide, so the click at its centre arrives at x 15.
    QTest::mouseClick(&panel, Qt::LeftButton, {},
                      panel.itemRect(withView.get()).center().toPoint());
    EXPECT_EQ(view->events, QStringList({"down 15", "up 15"}));

    // A press, not a full click, opens the menu: the mirror exists as soon as the press is
    // handled.
    QTest::mousePress(&panel, Qt::LeftButton, {}, menuRect.center().toPoint());
    ASSERT_NE(panel.openMenuMirror(), nullptr);
    QMenu* shown = panel.openMenuMirror()->menu();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), shown);
    EXPECT_TRUE(willOpen);
    EXPECT_TRUE(withMenu->isHighlighted());
    // Under the item, moved left only as far as the screen's edge asks.
    EXPECT_EQ(shown->pos().y(), panel.mapToGlobal(menuRect.bottomLeft().toPoint()).y());
    EXPECT_LE(shown->pos().x(), panel.mapToGlobal(menuRect.bottomLeft().toPoint()).x());
    EXPECT_LE(shown->geometry().right(), panel.screen()->geometry().right());
    // Hiding the popup clears the highlight, closes the menu and drops the mirror.
    shown->hide();
    EXPECT_FALSE(withMenu->isHighlighted());
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(panel.openMenuMirror(), nullptr);

    // Removing the item while its menu is open closes the menu.
    withMenu->popUpStatusItemMenu(menu);
    ASSERT_NE(panel.openMenuMirror(), nullptr);
    bar.removeStatusItem(withMenu.get());
    EXPECT_FALSE(menu->isOpen());
    EXPECT_TRUE(panel.itemRect(withMenu.get()).isEmpty());
}

TEST(platformStatusBarPanel, FloatingPanelRemembersWhereTheUserPutIt) {
    StatusBar bar;
    auto item = bar.statusItemWithLength(VariableStatusItemLength);
    item->setTitle(QStringLiteral("12:00:01 PM"));
    MemoryPreferenceStore store;
    QRect moved;
    {
        StatusBarPanel panel(bar, {StatusBarPanel::Mode::Floating, &store});
        EXPECT_EQ(panel.mode(), StatusBarPanel::Mode::Floating);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        const QRect screen = panel.screen()->availableGeometry();
        // A new floating panel starts at the top right of the screen's available area.
        EXPECT_EQ(panel.geometry().topRight(), screen.topRight());
        panel.move(100, 200);
        moved = panel.geometry();
    }
    // The position is kept as the right edge and the top, so a wider strip grows leftwards from
    // where it was put.
    const QVariantMap saved = store.value(StatusBarPanel::PositionKey).toMap();
    EXPECT_EQ(saved.value("Right").toInt(), moved.right());
    EXPECT_EQ(saved.value("Top").toInt(), moved.top());

    // A new panel over the same store comes back at the saved geometry.
    StatusBarPanel again(bar, {StatusBarPanel::Mode::Floating, &store});
    EXPECT_EQ(again.geometry(), moved);
    // A longer title widens it leftwards: the right edge stays.
    item->setTitle(QStringLiteral("12:00:01 PM and more"));
    EXPECT_EQ(again.geometry().right(), moved.right());
    EXPECT_GT(again.geometry().width(), moved.width());
}

// A strip remembered on a monitor that is not there now (undocked, asleep) shows on another
// screen for now and keeps the monitor's name, so it goes back when the monitor returns.
TEST(platformStatusBarPanel, AMonitorAwayKeepsTheStrip) {
    StatusBar bar;
    auto item = bar.statusItemWithLength(VariableStatusItemLength);
    item->setTitle(QStringLiteral("12:00"));
    MemoryPreferenceStore store;
    // The stored position names a screen that is not present, with a right edge of 799 and a top
    // of 0.
    store.setValue(StatusBarPanel::PositionKey,
                   QVariantMap{{"Screen", "HDMI-away"}, {"Right", 799}, {"Top", 0}});
    StatusBarPanel panel(bar, {StatusBarPanel::Mode::Automatic, &store});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // With its remembered screen away, the strip shows on the primary screen.
    EXPECT_EQ(panel.screen(), QGuiApplication::primaryScreen());
    // Moving and showing it again there must not overwrite the stored screen name.
    panel.move(panel.pos() + QPoint(-10, 5));
    panel.hide();
    panel.show();
    EXPECT_EQ(store.value(StatusBarPanel::PositionKey).toMap().value("Screen"),
              QVariant(QStringLiteral("HDMI-away")));
}

}  // namespace
