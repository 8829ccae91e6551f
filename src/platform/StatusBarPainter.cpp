/*
 * Turns the status-bar model into geometry and pixels that every presenter shares. Each item's
 * content is measured as an image scaled to the bar's height, then a title, with a gap only when
 * both exist. From that and the item's length mode comes its width. layoutStatusBar places the
 * items from the right edge leftwards, and paintStatusItem draws each one in its placed rectangle.
 * pressStatusItem picks what a press means, and the presenter passes that result back to
 * releaseStatusItem on release.
 */
#include "StatusBarPainter.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace talvor::platform {

// Light colours come from the struct's initializers, and dark overrides four of them. The font is
// the application's only when a QGuiApplication exists; otherwise it is a default QFont. The size
// is set to 14 either way.
StatusBarStyle defaultStatusBarStyle(bool dark) {
    StatusBarStyle style;
    if (dark) {
        style.text = QColor(236, 236, 236);
        style.background = QColor(38, 38, 40);
        style.border = QColor(16, 16, 18);
        style.highlight = QColor(255, 255, 255, 46);
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        style.font = QGuiApplication::font();
    }
    style.font.setPointSizeF(14.0);
    return style;
}

namespace {

// Only images taller than the bar shrink, proportionally: a 48x32 image in a 24-point bar becomes
// 36x24.
QSizeF imageSize(const QImage& image, double thickness) {
    if (image.isNull()) {
        return {0, 0};
    }
    QSizeF size = image.deviceIndependentSize();
    if (size.height() > thickness) {
        size *= thickness / size.height();
    }
    return size;
}

struct Content {
    QSizeF image;
    TextMetrics title;
    double width = 0;
};

// The gap is added only when both parts exist: a 16-wide image and a 40-wide title give 16 + 40 +
// 3 = 59.
Content measureContent(const StatusItem& item, const StatusBarStyle& style, double thickness) {
    Content c;
    c.image = imageSize(item.image(), thickness);
    if (!item.attributedTitle().isEmpty()) {
        c.title = measureAttributedString(item.attributedTitle(), {style.font, style.text});
    }
    c.width = c.image.width() + c.title.width;
    if (!c.image.isEmpty() && c.title.width > 0) {
        c.width += style.imageGap;
    }
    return c;
}

// An item without a bar uses the constant bar height.
double barThickness(const StatusItem& item) {
    return item.statusBar() != nullptr ? item.statusBar()->thickness() : StatusBarThickness;
}

// The button frame's origin counts y upwards, as the original system's does.
QPointF buttonShift(const StatusItem& item) {
    // Flips y for painting: an origin of (4, 2) moves the content 4 right and 2 up.
    return {item.buttonFrame().x(), -item.buttonFrame().y()};
}

// Where the item's image, or its title when it has none, begins within an item `width` wide.
double contentLeft(const StatusItem& item, const Content& c, double width,
                   const StatusBarStyle& style) {
    // Centred by default: content 59 wide in an item 80 wide starts at 10.5, which rounds to 11.
    // Left alignment starts at the padding, 6.
    double x = (width - c.width) / 2;
    if (item.alignment() & Qt::AlignLeft) {
        x = style.itemPadding;
    } else if (item.alignment() & Qt::AlignRight) {
        x = width - style.itemPadding - c.width;
    }
    // Whole pixels keep text crisp and its shadow where the text is.
    return std::round(x + buttonShift(item).x());
}

}  // namespace

std::optional<QRectF> changedTitleArea(const StatusItem& item, const AttributedString& before,
                                       const QRectF& rect, const StatusBarStyle& style) {
    // A view draws itself, so its item is always redrawn whole.
    if (item.view()) {
        return std::nullopt;
    }
    const std::optional<TextSpan> span =
        changedGlyphSpan(before, item.attributedTitle(), {style.font, style.text});
    // No span means the whole item must be drawn; an empty span means nothing changed, so the
    // result is an empty rect.
    if (!span || span->isEmpty()) {
        return span ? std::optional<QRectF>(QRectF()) : std::nullopt;
    }
    // Measured with the same height paintStatusItem uses, so x lands where the title was drawn.
    const Content c = measureContent(item, style, rect.height());
    double x = contentLeft(item, c, rect.width(), style);
    // The title starts after the image and its gap.
    if (!c.image.isEmpty()) {
        x += c.image.width() + style.imageGap;
    }
    return QRectF(rect.left() + x + span->left, rect.top(), span->right - span->left, rect.height())
        .intersected(rect);
}

// A length of zero or more is used as it is; zero hides the item.
double statusItemWidth(const StatusItem& item, const StatusBarStyle& style) {
    const double length = item.length();
    if (length >= 0) {
        return length;
    }
    // A square item is as wide as the bar is thick, 24 by default.
    if (length == SquareStatusItemLength) {
        return barThickness(item);
    }
    if (item.view()) {
        // A negative view width counts as 0, which hides the item.
        return std::max(0.0, item.view()->width());
    }
    const Content c = measureContent(item, style, barThickness(item));
    // With nothing to show, no padding is added, so the item is hidden.
    if (c.width <= 0) {
        return 0;
    }
    // Rounded up to whole points: content 59 wide plus 2 x 6 padding gives 71.
    return std::ceil(c.width + 2 * style.itemPadding);
}

std::vector<PlacedStatusItem> layoutStatusBar(const StatusBar& statusBar, const QRectF& bar,
                                              const StatusBarStyle& style) {
    std::vector<PlacedStatusItem> placed;
    // With bar.right() at 500, the first item, 71 wide, spans 421 to 492; the next one ends at
    // 421.
    double right = bar.right() - style.margin;
    for (const auto& item : statusBar.statusItems()) {
        const double w = statusItemWidth(*item, style);
        // Hidden items take no space and are left out of the result, so hit tests never find them.
        if (w <= 0) {
            continue;
        }
        placed.push_back({item.get(), QRectF(right - w, bar.top(), w, bar.height())});
        right -= w;
    }
    return placed;
}

// The margins at both ends plus every item's width; hidden items add 0.
double naturalStatusBarWidth(const StatusBar& statusBar, const StatusBarStyle& style) {
    double width = 2 * style.margin;
    for (const auto& item : statusBar.statusItems()) {
        width += std::max(0.0, statusItemWidth(*item, style));
    }
    return width;
}

void paintStatusBarBackground(QPainter& painter, const QRectF& bar, const StatusBarStyle& style) {
    painter.fillRect(bar, style.background);
    // A 1-point border line along the bottom edge.
    painter.fillRect(QRectF(bar.left(), bar.bottom() - 1, bar.width(), 1), style.border);
}

void paintStatusItem(QPainter& painter, const StatusItem& item, const QRectF& rect,
                     const StatusBarStyle& style) {
    // Clipping keeps overflowing content out of the neighbouring items; translating lets
    // everything below draw in item coordinates starting at 0,0.
    painter.save();
    painter.setClipRect(rect);
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(0, 0, rect.width(), rect.height());

    if (item.view()) {
        item.view()->drawRect(painter, bounds);
        // Restored on this early return too, so the caller's painter state is unchanged.
        painter.restore();
        return;
    }
    if (item.highlightMode() && item.isHighlighted()) {
        QPainterPath path;
        // A rounded fill inset 2 from the top and 3 from the bottom, drawn only when highlight
        // mode is on and the item is highlighted.
        path.addRoundedRect(bounds.adjusted(0, 2, 0, -3), 4, 4);
        painter.fillPath(path, style.highlight);
    }

    const Content c = measureContent(item, style, rect.height());
    const QPointF shift = buttonShift(item);
    double x = contentLeft(item, c, bounds.width(), style);
    if (!c.image.isEmpty()) {
        // Centred vertically, then moved by the button's y: a 16-high image in a 24-high item has
        // its top at 4.
        const QRectF target(x, (bounds.height() - c.image.height()) / 2 + shift.y(),
                            c.image.width(), c.image.height());
        painter.drawImage(target, item.image());
        x += c.image.width() + style.imageGap;
    }
    if (c.title.width > 0) {
        // The text box is centred and the ascent added: height 24, text height 17 and ascent 13
        // give 3.5 + 13 = 16.5, which rounds to 17 before the shift.
        const double baseline =
            std::round((bounds.height() - c.title.height()) / 2 + c.title.ascent) + shift.y();
        drawAttributedString(painter, item.attributedTitle(), QPointF(x, baseline),
                             {style.font, style.text});
    }
    painter.restore();
}

// A view wins over a menu, and a menu wins over an action. Only TrackClick highlights the item.
StatusItemPress pressStatusItem(StatusItem& item, const StatusItemMouseEvent& event) {
    if (const auto view = item.view()) {
        view->mouseDown(event);
        return StatusItemPress::View;
    }
    if (item.menu()) {
        return StatusItemPress::OpenMenu;
    }
    if (item.hasAction()) {
        item.setHighlighted(true);
        return StatusItemPress::TrackClick;
    }
    return StatusItemPress::None;
}

// A menu press needs nothing on release, because the presenter opened the menu at press time.
void releaseStatusItem(StatusItem& item, StatusItemPress press, const StatusItemMouseEvent& event,
                       bool inside) {
    switch (press) {
        case StatusItemPress::View:
            // The view is read again, so one replaced or removed since the press gets no mouseUp,
            // and the current view, if any, gets it.
            if (const auto view = item.view()) {
                view->mouseUp(event);
            }
            break;
        case StatusItemPress::TrackClick:
            // The highlight is cleared even when the release falls outside the item; the action
            // runs only inside.
            item.setHighlighted(false);
            if (inside) {
                item.performClick(event.modifiers);
            }
            break;
        case StatusItemPress::None:
        case StatusItemPress::OpenMenu:
            break;
    }
}

}  // namespace talvor::platform
