/*
 * Builds a window of sample panels that show the app's custom widgets, path helpers and cell
 * painters in a few fixed states, two per row in titled group boxes. Most samples are fixed-size
 * PaintedSample widgets whose callback calls a drawing helper directly. The rest are real widgets
 * and views filled with sample data. makeWidgetGallery hands the window to the caller.
 * renderWidgetGallery lays the window out off screen and draws it into an image at a chosen pixel
 * ratio.
 */
#include "WidgetGallery.h"

#include "BezierExtras.h"
#include "CalFieldCell.h"
#include "ColorWellCell.h"
#include "ColoredView.h"
#include "CustomDateStatusItemButton.h"
#include "DVButton.h"
#include "DeletableTableView.h"
#include "DoubleSlider.h"
#include "ImageAndTextCell.h"
#include "OnlyIntegerValueFormatter.h"
#include "RenderDot.h"
#include "SeparatorCell.h"
#include "ShadowView.h"
#include "TalvorTintedImage.h"
#include "TalvorUtil.h"
#include "URLTextField.h"
#include "vltDragFileTextField.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <functional>

namespace talvor {
namespace {

// A fixed-size widget that passes its antialiased painter to a stored callback on each paint, so a
// drawing routine can be shown without a widget class of its own.
class PaintedSample : public QWidget {
  public:
    PaintedSample(QSize size, std::function<void(QPainter&)> paint) : paint_(std::move(paint)) {
        setFixedSize(size);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(painter);
    }

  private:
    std::function<void(QPainter&)> paint_;
};

// The box starts without a parent: adding it to a layout parents it to the layout's widget, just
// as content is parented here to the box.
QGroupBox* group(const QString& title, QWidget* content) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

QWidget* pathsSample() {
    return new PaintedSample(QSize(300, 70), [](QPainter& p) {
        const QColor blue(30, 136, 229);
        // The radius, 10, is more than half the 12-pixel width of this bar.
        p.fillPath(BezierExtras::bezierPathWithRoundRectInRect(QRectF(8, 10, 12, 40), 10), blue);
        p.fillPath(BezierExtras::bezierPathWithRoundRectInRect(QRectF(30, 10, 60, 40), 8, true,
                                                               true, true, false),
                   blue);
        // The two event paths differ only in their last two arguments (true, 0 against false, 6)
        // and are drawn side by side in green and red.
        p.fillPath(
            BezierExtras::bezierPathWithEventInRect(QRectF(100, 20, 90, 18), 4, true, true, 0),
            QColor(67, 160, 71));
        p.fillPath(
            BezierExtras::bezierPathWithEventInRect(QRectF(200, 20, 90, 18), 4, true, false, 6),
            QColor(229, 57, 53));
    });
}

// A 40×40 image of a white circle with a black triangle, used as the tint source and as the
// table's row icon.
QImage sampleIcon() {
    QImage icon(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(QRectF(3, 3, 34, 34));
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF{QPointF(20, 8), QPointF(24, 20), QPointF(16, 20)});
    return icon;
}

QWidget* tintSample() {
    return new PaintedSample(QSize(160, 50), [](QPainter& p) {
        const QImage icon = sampleIcon();
        p.drawImage(QPointF(5, 5), icon);
        // Three copies 50 pixels apart: plain, opaque red, and blue at alpha 128.
        p.drawImage(QPointF(55, 5), TalvorTintedImage::tintedImageWithColor(icon, Qt::red));
        p.drawImage(QPointF(105, 5),
                    TalvorTintedImage::tintedImageWithColor(icon, QColor(0, 0, 255, 128)));
    });
}

// Real child widgets on a grey ground: a rounded cream ColoredView carrying a ShadowView, and a
// white ColoredView with a left margin and one border point.
QWidget* viewsSample() {
    auto* host = new QWidget;
    host->setFixedSize(300, 90);
    // Auto fill together with the palette's Window colour is what paints the grey behind the
    // children.
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    host->setPalette(palette);
    auto* card = new ColoredView(host);
    card->setGeometry(15, 15, 120, 60);
    card->setBackgroundColor(QColor(255, 248, 225));
    card->setCornerRadius(8);
    new ShadowView(card);
    card->raise();
    auto* bordered = new ColoredView(host);
    bordered->setGeometry(160, 10, 130, 70);
    bordered->setLeftMargin(10);
    bordered->setBackgroundColor(Qt::white);
    bordered->addBorderPoint(QPointF(30, 60), QPointF(70, 20), true, true);
    return host;
}

QWidget* dotsSample() {
    return new PaintedSample(QSize(300, 40), [](QPainter& p) {
        // One column per dot colour, 36 pixels apart; for n = 3 the column starts at x = 8 + 2 ×
        // 36 = 80. Each column has the grey square with a dot drawn on it, a second dot below at y
        // 27 with the other flag, and the big dot 13 pixels to the right.
        for (int n = 1; n <= kDotColorCount; ++n) {
            const float x = 8.0f + (n - 1) * 36.0f;
            p.fillRect(QRectF(x - 2, 4, 11, 11), QColor(120, 120, 120));
            renderDot(p, static_cast<std::uint32_t>(n), true, x + 1, 12);
            renderDot(p, static_cast<std::uint32_t>(n), false, x + 1, 27);
            renderBigDot(p, n, x + 13, 22);
        }
    });
}

// Each call draws a fresh ColorWellCell into a 30×24 slot, 36 pixels right of the previous one.
// Its value is a colour or a number, and the state, highlight, dot size and enabled flags vary;
// only the last is disabled.
QWidget* colorWellsSample() {
    return new PaintedSample(QSize(300, 34), [](QPainter& p) {
        const auto draw = [&](double x, const QVariant& value, bool on, bool square, bool big,
                              bool enabled) {
            ColorWellCell cell;
            cell.setObjectValue(value);
            cell.setState(on);
            cell.setUseSquareHighlight(square);
            cell.setUseBigDot(big);
            cell.setEnabled(enabled);
            cell.drawInteriorWithFrame(p, QRectF(x, 4, 30, 24));
        };
        draw(4, QColor(229, 57, 53), false, false, false, true);
        draw(40, 3, false, false, false, true);
        draw(76, 5, false, false, true, true);
        draw(112, 2, true, true, true, true);
        draw(148, QColor(67, 160, 71), true, false, false, true);
        draw(184, 4, false, false, false, false);
    });
}

// Nine day cells, each with a title and a list of event marks. They show none, one mark in four
// flag settings, three marks, and colourless marks whose first field is not 0, among them -1.
QWidget* dayCellsSample() {
    return new PaintedSample(QSize(300, 30), [](QPainter& p) {
        // On the calendar window's own light ground, as the cells draw their numbers for it.
        p.fillRect(QRectF(0, 0, 300, 30), QColor(250, 250, 250));
        const QColor blue(30, 136, 229);
        const QColor green(67, 160, 71);
        const QColor red(229, 57, 53);
        struct Day {
            const char* title;
            std::vector<DayEventMark> events;
            bool bordered;
        };
        const std::vector<Day> days = {
            {"1", {}, false},
            {"2", {{0, false, blue, true, true}}, false},
            {"3", {{0, false, green, true, false}}, false},
            {"4", {{0, false, green, false, false}}, false},
            {"5", {{0, false, green, false, true}}, false},
            {"6",
             {{0, false, red, true, true},
              {0, false, blue, true, true},
              {0, false, green, true, true}},
             false},
            {"17", {{1, false, {}, true, true}, {5, false, {}, true, true}}, false},
            {"18", {{0, false, blue, true, true}, {4, false, {}, true, true}}, false},
            {"19", {{-1, false, {}, true, true}}, false},
        };
        QFont font = p.font();
        font.setPointSizeF(11);
        // Cell i starts at x = 4 + 32i, so the ninth (i = 8) spans 260 to 290 within the 300-pixel
        // strip.
        for (std::size_t i = 0; i < days.size(); ++i) {
            CalFieldCell cell(QString::fromLatin1(days[i].title));
            cell.setFont(font);
            cell.setBordered(days[i].bordered);
            cell.setRepresentedEvents(days[i].events);
            cell.drawWithFrame(p, QRectF(4 + 32.0 * static_cast<double>(i), 2, 30, 24));
        }
    });
}

// A six-row city and offset table with row 2 selected, an icon delegate on column 0 and a
// separator delegate on row 4.
QWidget* tableSample() {
    auto* model = new QStandardItemModel(6, 2);
    const char* const names[] = {"Berlin", "Lagos", "Lima", "Oslo", "Perth", "Quito"};
    for (int row = 0; row < 6; ++row) {
        model->setItem(row, 0, new QStandardItem(QString::fromLatin1(names[row])));
        // The offset is row − 2, so row 0 shows UTC-2, row 2 UTC0 and row 5 UTC3.
        model->setItem(row, 1, new QStandardItem(QStringLiteral("UTC%1").arg(row - 2)));
    }
    model->setHorizontalHeaderLabels({QStringLiteral("City"), QStringLiteral("Zone")});
    auto* table = new DeletableTableView;
    table->setModel(model);
    // setModel does not take ownership, so the table is made the model's parent and deletes it.
    model->setParent(table);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setSortIndicatorShown(true);
    // The names are already listed in ascending order, so the indicator on column 0 matches the
    // rows.
    table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    table->selectRow(2);
    auto* icons = new ImageAndTextCell(table);
    icons->setImage(sampleIcon().scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    table->setItemDelegateForColumn(0, icons);
    auto* separator = new SeparatorCell(table);
    table->setItemDelegateForRow(4, separator);
    table->setFixedSize(300, 150);
    return table;
}

// A grid of labelled live controls, one per row, ending with painted sort arrows and a status
// item.
QWidget* controlsSample() {
    auto* host = new QWidget;
    auto* layout = new QGridLayout(host);
    auto* slider = new DoubleSlider;
    slider->setRange(0.0, 1.0, 5);
    slider->setValue(1);
    slider->setAltDoubleValue(0.75);
    layout->addWidget(new QLabel(QStringLiteral("Two knobs")), 0, 0);
    layout->addWidget(slider, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Button")), 1, 0);
    layout->addWidget(new DVButton(QStringLiteral("Appearance-aware")), 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Link")), 2, 0);
    layout->addWidget(new URLTextField(QStringLiteral("https://example.org/talvor")), 2, 1);
    auto* path = new vltDragFileTextField;
    path->setText(QStringLiteral("/home/user/Sounds/chime.ogg"));
    layout->addWidget(new QLabel(QStringLiteral("Drop a file")), 3, 0);
    layout->addWidget(path, 3, 1);
    auto* minutes = new QLineEdit(QStringLiteral("90"));
    // Parented to the field, the validator is deleted with it.
    minutes->setValidator(new OnlyIntegerValueFormatter(minutes));
    layout->addWidget(new QLabel(QStringLiteral("Minutes")), 4, 0);
    layout->addWidget(minutes, 4, 1);
    auto* arrows = new PaintedSample(QSize(60, 14), [](QPainter& p) {
        p.drawImage(QPointF(4, 2), TalvorUtil::ascendingSortIndicator());
        p.drawImage(QPointF(24, 2), TalvorUtil::descendingSortIndicator());
    });
    layout->addWidget(new QLabel(QStringLiteral("Sort arrows")), 5, 0);
    layout->addWidget(arrows, 5, 1);
    auto* status = new PaintedSample(QSize(140, 24), [](QPainter& p) {
        // A light strip's item, as its text is drawn for one.
        p.fillRect(QRectF(0, 0, 140, 24), QColor(246, 246, 246));
        // The status item is a stack object painted through drawRect, not shown as a widget.
        CustomDateStatusItemButton button;
        button.setBordered(false);
        button.setAttributedTitle(platform::AttributedString(QStringLiteral("Thu 04 Jan")));
        button.drawRect(p, QRectF(0, 0, 140, 24));
    });
    layout->addWidget(new QLabel(QStringLiteral("Date item")), 6, 0);
    layout->addWidget(status, 6, 1);
    return host;
}

}  // namespace

// The window is returned unshown and owned by the caller; every sample sits inside it through the
// layouts.
std::unique_ptr<QWidget> makeWidgetGallery() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Widgets"));
    // The look's own window colour: its texts follow the look too.
    window->setAutoFillBackground(true);
    auto* layout = new QGridLayout(window.get());
    layout->addWidget(group(QStringLiteral("Rounded and event paths"), pathsSample()), 0, 0);
    layout->addWidget(group(QStringLiteral("Tinting (opaque red, translucent blue)"), tintSample()),
                      0, 1);
    layout->addWidget(group(QStringLiteral("Shadow and coloured views"), viewsSample()), 1, 0);
    layout->addWidget(group(QStringLiteral("Dots"), dotsSample()), 1, 1);
    layout->addWidget(group(QStringLiteral("Colour wells"), colorWellsSample()), 2, 0);
    layout->addWidget(group(QStringLiteral("Day cells"), dayCellsSample()), 2, 1);
    layout->addWidget(group(QStringLiteral("Striped table"), tableSample()), 3, 0);
    layout->addWidget(group(QStringLiteral("Controls"), controlsSample()), 3, 1);
    return window;
}

QImage renderWidgetGallery(qreal devicePixelRatio) {
    const std::unique_ptr<QWidget> window = makeWidgetGallery();
    // With this attribute, show() polishes and lays out the window without putting it on screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    window->ensurePolished();
    // Sizes the window to its layout's hint after polishing; the image size is taken from the
    // result.
    window->adjustSize();
    // Pixel size is the widget size times the ratio: 620×500 at 2.0 gives a 1240×1000 image, drawn
    // at logical size through setDevicePixelRatio.
    QImage image((QSizeF(window->size()) * devicePixelRatio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new image's pixels are undefined, so it is cleared before rendering.
    image.fill(Qt::transparent);
    window->render(&image);
    return image;
}

}  // namespace talvor
