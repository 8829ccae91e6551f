#pragma once

// How well one colour reads on another: the contrast ratio of their relative luminances (the
// measure of WCAG 2), from 1 (the same luminance) to 21 (black on white).
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace talvor::platform {

inline double relativeLuminance(const QColor& color) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The least contrast at which text of ordinary size reads.
inline constexpr double kReadableContrast = 4.5;

// Inks a link-like label or button with its own colour where that reads on what it is drawn
// on, else with the look's link colour, else with the look's text colour; again each time
// the look changes, so a dark look never leaves a dark blue on a dark surface.
class LinkInk : public QObject {
  public:
    LinkInk(QWidget& widget, const QColor& own) : QObject(&widget), own_(own) {
        widget.installEventFilter(this);
        apply(widget);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange ||
            event->type() == QEvent::ApplicationPaletteChange) {
            apply(*static_cast<QWidget*>(watched));
        }
        return false;
    }

  private:
    void apply(QWidget& widget) const {
        const QPalette look = QApplication::palette(&widget);
        const auto* button = qobject_cast<const QPushButton*>(&widget);
        const bool onButton = button != nullptr && !button->isFlat();
        const QColor background = look.color(onButton ? QPalette::Button : QPalette::Window);
        QColor ink = look.color(onButton ? QPalette::ButtonText : QPalette::WindowText);
        // A style draws a raised button's face in its own shade of the palette's: there only
        // a clear margin is trusted, and the look's link colour is not tried.
        const double needed = onButton ? kReadableContrast + 0.5 : kReadableContrast;
        if (contrastRatio(own_, background) >= needed) {
            ink = own_;
        } else if (!onButton && contrastRatio(look.color(QPalette::Link), background) >= needed) {
            ink = look.color(QPalette::Link);
        }
        QPalette palette = widget.palette();
        // Setting the palette sends another PaletteChange: only a new ink is set.
        if (palette.color(QPalette::WindowText) == ink &&
            palette.color(QPalette::ButtonText) == ink) {
            return;
        }
        palette.setColor(QPalette::WindowText, ink);
        palette.setColor(QPalette::ButtonText, ink);
        widget.setPalette(palette);
    }

    QColor own_;
};

}  // namespace talvor::platform
