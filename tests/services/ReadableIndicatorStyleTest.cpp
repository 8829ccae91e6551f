// Check boxes and radio buttons that read in the dark look under Qt's own style.
#include "platform/ColorContrast.h"
#include "services/ReadableIndicatorStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <memory>

namespace talvor {
namespace {

QPalette darkLook() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::Text, QColor(232, 232, 232));
    p.setColor(QPalette::WindowText, QColor(232, 232, 232));
    return p;
}

// The unticked indicator as `style` draws it on `under` (a field's or a table's colour, or
// the window's).
QImage drawUnticked(const QStyle& style, QStyle::PrimitiveElement element, const QPalette& palette,
                    const QColor& under) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(under);
    QStyleOptionButton option;
    option.rect = QRect(4, 4, 16, 16);
    option.palette = palette;
    option.state = QStyle::State_Enabled | QStyle::State_Off;
    QPainter painter(&image);
    style.drawPrimitive(element, &option, &painter, nullptr);
    return image;
}

// Its outline's best contrast with what it is drawn on.
double outlineContrast(const QStyle& style, QStyle::PrimitiveElement element,
                       const QPalette& palette, const QColor& under) {
    const QImage image = drawUnticked(style, element, palette, under);
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            best = std::max(best, platform::contrastRatio(image.pixelColor(x, y), under));
        }
    }
    return best;
}

TEST(servicesReadableIndicators, UntickedBoxesAndRadiosReadOnTheDarkLooksSurfaces) {
    ReadableIndicatorStyle style(QStringLiteral("fusion"));
    const QPalette dark = darkLook();
    for (const auto element : {QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorRadioButton}) {
        for (const QColor& under : {dark.color(QPalette::Base), dark.color(QPalette::Window)}) {
            SCOPED_TRACE(::testing::Message() << element << " on " << under.name().toStdString());
            EXPECT_GE(outlineContrast(style, element, dark, under), 3.0);
        }
    }
}

// In the light look the boxes are Fusion's own, pixel for pixel.
TEST(servicesReadableIndicators, TheLightLookIsLeftAsFusionDrawsIt) {
    ReadableIndicatorStyle ours(QStringLiteral("fusion"));
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
    ASSERT_NE(fusion, nullptr);
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::Base, Qt::white);
    for (const auto element : {QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorRadioButton}) {
        EXPECT_EQ(drawUnticked(ours, element, light, Qt::white),
                  drawUnticked(*fusion, element, light, Qt::white))
            << element;
    }
}

// The program puts it over Qt's own style, and over no other (a desktop's style draws its own
// outlines).
TEST(servicesReadableIndicators, ItGoesOverFusionOnly) {
    QApplication::setStyle(QStringLiteral("windows"));
    ReadableIndicatorStyle::installOverFusion();
    EXPECT_EQ(dynamic_cast<ReadableIndicatorStyle*>(QApplication::style()), nullptr);
    QApplication::setStyle(QStringLiteral("fusion"));
    ReadableIndicatorStyle::installOverFusion();
    EXPECT_NE(dynamic_cast<ReadableIndicatorStyle*>(QApplication::style()), nullptr);
}

}  // namespace
}  // namespace talvor
