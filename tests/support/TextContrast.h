#pragma once

// How readable a window's text is: every text a widget draws, found by recording its painting,
// measured against the pixels the rendered window shows under it, as the WCAG 2 contrast ratio
// of relative luminances.
#include "platform/ColorContrast.h"
#include "support/PaintRecorder.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace talvor::test {

// One text as drawn: its box in the window's pixels, the colour of its glyphs as they cover
// the background, and the background's most common colour within the box.
struct DrawnText {
    QString text;
    QRect box;
    QColor ink;
    QColor background;
    bool large = false;  // 18 points, or 14 points bold: 3:1 suffices
    double contrast() const { return platform::contrastRatio(ink, background); }
    double minimum() const { return large ? 3.0 : platform::kReadableContrast; }
};

namespace detail {

struct RecordedText {
    QString text;
    QRectF box;
    QColor pen;
    double opacity;
    bool large;
};

// Draws nothing: notes each text item with the pen, opacity and place it is drawn with.
class TextRecorder : public RecordingDevice {
  public:
    explicit TextRecorder(QSize size) : RecordingDevice(size), engine_(texts_) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<RecordedText>& texts() const { return texts_; }

  private:
    class Engine : public QPaintEngine {
      public:
        explicit Engine(std::vector<RecordedText>& texts)
            : QPaintEngine(AllFeatures), texts_(texts) {}
        bool begin(QPaintDevice*) override {
            // A new painter starts from the defaults: no state of the one before.
            pen_ = QPen();
            transform_ = QTransform();
            opacity_ = 1.0;
            return true;
        }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& changed) override {
            if (changed.state() & DirtyPen) {
                pen_ = changed.pen();
            }
            if (changed.state() & DirtyTransform) {
                transform_ = changed.transform();
            }
            if (changed.state() & DirtyOpacity) {
                opacity_ = changed.opacity();
            }
        }
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            if (item.text().trimmed().isEmpty() && item.width() <= 0) {
                return;
            }
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(),
                             item.ascent() + item.descent());
            const QFont font = item.font();
            const double points =
                font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
            const bool large = points >= 18 || (points >= 14 && font.bold());
            texts_.push_back({item.text(), transform_.mapRect(box), pen_.color(), opacity_, large});
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawEllipse(const QRect&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawPoints(const QPoint*, int) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}

      private:
        std::vector<RecordedText>& texts_;
        QPen pen_;
        QTransform transform_;
        double opacity_ = 1.0;
    };

    std::vector<RecordedText> texts_;
    mutable Engine engine_;
};

inline QColor over(const QColor& top, double opacity, const QColor& bottom) {
    const double a = top.alphaF() * opacity;
    const auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                            static_cast<float>(mix(top.greenF(), bottom.greenF())),
                            static_cast<float>(mix(top.blueF(), bottom.blueF())));
}

inline int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

inline constexpr QPalette::ColorRole kTextRoles[] = {QPalette::WindowText, QPalette::Text,
                                                     QPalette::ButtonText};

}  // namespace detail

// Every text `widget` draws, shown offscreen at its present size, with what lies under it. A
// translucent window is seen over `desktop`. Left out: texts that do not show (clipped,
// covered: none of their box's pixels has their ink's colour), shadows, the text of disabled
// controls (in the palette's disabled colours), and text in one of the `exempt` colours (the
// caller's: other inactive text, colours the user chose).
inline std::vector<DrawnText> drawnTexts(QWidget& widget, const std::vector<QColor>& exempt = {},
                                         const QColor& desktop = Qt::gray) {
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    widget.ensurePolished();
    QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(desktop);
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    detail::TextRecorder recorder(widget.size());
    widget.render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);

    const std::vector<detail::RecordedText>& texts = recorder.texts();
    // A text drawn again a pixel or two away is the later one's shadow or halo.
    const auto shadowOfALaterOne = [&texts](std::size_t i) {
        return std::any_of(texts.begin() + static_cast<std::ptrdiff_t>(i) + 1, texts.end(),
                           [&](const detail::RecordedText& later) {
                               const QPointF apart = later.box.topLeft() - texts[i].box.topLeft();
                               return later.text == texts[i].text &&
                                      later.box.size() == texts[i].box.size() &&
                                      std::abs(apart.x()) <= 2 && std::abs(apart.y()) <= 2;
                           });
    };
    // Disabled controls need not be readable (WCAG exempts inactive components).
    const QPalette palette = QApplication::palette();
    const auto exempted = [&palette, &exempt](const QColor& pen) {
        return std::any_of(
                   std::begin(detail::kTextRoles), std::end(detail::kTextRoles),
                   [&](auto role) { return palette.color(QPalette::Disabled, role) == pen; }) ||
               std::find(exempt.begin(), exempt.end(), pen) != exempt.end();
    };
    std::vector<DrawnText> out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const detail::RecordedText& t = texts[i];
        const QRect box = t.box.toAlignedRect().intersected(picture.rect());
        if (box.isEmpty() || shadowOfALaterOne(i) || exempted(t.pen)) {
            continue;
        }
        QHash<QRgb, int> counts;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                ++counts[picture.pixel(x, y)];
            }
        }
        const auto most =
            std::max_element(counts.constKeyValueBegin(), counts.constKeyValueEnd(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        const QColor background = QColor::fromRgb((*most).first);
        const QColor ink = detail::over(t.pen, t.opacity, background);
        const bool shows =
            std::any_of(counts.constKeyValueBegin(), counts.constKeyValueEnd(),
                        [&](auto c) { return detail::distance(c.first, ink.rgb()) <= 48; });
        if (shows) {
            out.push_back({t.text, box, ink, background, t.large});
        }
    }
    return out;
}

// The texts below their minimum contrast, each as "'text' 1.2:1 ink on background at x,y".
inline QStringList unreadable(const std::vector<DrawnText>& texts) {
    QStringList out;
    for (const DrawnText& t : texts) {
        if (t.contrast() < t.minimum()) {
            out << QStringLiteral("'%1' %2:1, %3 on %4 at %5,%6")
                       .arg(t.text)
                       .arg(t.contrast(), 0, 'f', 2)
                       .arg(t.ink.name(), t.background.name())
                       .arg(t.box.x())
                       .arg(t.box.y());
        }
    }
    return out;
}

}  // namespace talvor::test
