#include "ReadableIndicatorStyle.h"

#include <QApplication>
#include <QStyleOption>

namespace talvor {
namespace {

// Fusion strokes the outline in this window colour made darker (140 %), then lighter (110 %).
const QColor kOutlineWindow(190, 190, 194);

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace

void ReadableIndicatorStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                           QPainter* painter, const QWidget* widget) const {
    if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) ||
        option == nullptr || !isDark(option->palette)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The button's own option kind is kept: the base style may read more than the common part.
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
        QStyleOptionButton readable(*button);
        readable.palette.setColor(QPalette::Window, kOutlineWindow);
        QProxyStyle::drawPrimitive(element, &readable, painter, widget);
        return;
    }
    QStyleOption readable(*option);
    readable.palette.setColor(QPalette::Window, kOutlineWindow);
    QProxyStyle::drawPrimitive(element, &readable, painter, widget);
}

void ReadableIndicatorStyle::installOverFusion() {
    if (QApplication::style() != nullptr &&
        QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0) {
        QApplication::setStyle(new ReadableIndicatorStyle(QStringLiteral("fusion")));
    }
}

}  // namespace talvor
