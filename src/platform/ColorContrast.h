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
#include <utility>
#include <vector>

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

// A red for text that must stand out (a wrong value, a record not the user's own) that reads
// on `background`: a pure red reads on neither white nor a dark surface, so a deeper red on
// light ones and a paler one on dark ones; `fallback` when none reads.
inline QColor readableRed(const QColor& background, const QColor& fallback) {
    for (const QColor& red : {QColor(Qt::red), QColor(198, 40, 40), QColor(255, 138, 128)}) {
        if (contrastRatio(red, background) >= kReadableContrast) {
            return red;
        }
    }
    return fallback;
}

// Inks the widget it belongs to again each time the look changes.
class LookInk : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange ||
            event->type() == QEvent::ApplicationPaletteChange) {
            ink(*static_cast<QWidget*>(watched));
        }
        return false;
    }

  protected:
    explicit LookInk(QWidget& widget) : QObject(&widget) { widget.installEventFilter(this); }
    virtual void ink(QWidget& widget) const = 0;
};

// Inks a link-like label or button with its own colour where that reads on what it is drawn
// on, else with the look's link colour, else with the look's text colour; again each time
// the look changes, so a dark look never leaves a dark blue on a dark surface.
class LinkInk : public LookInk {
  public:
    LinkInk(QWidget& widget, const QColor& own) : LookInk(widget), own_(own) { ink(widget); }

  private:
    void ink(QWidget& widget) const override {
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

// Inks a widget's text with a colour of its own (a font shown in the colour it is drawn in, a
// warning's red) where that reads on what the text is drawn on, else with the first of
// `others` that does, else with the look's text colour; again each time the look changes.
class ReadableInk : public LookInk {
  public:
    // Where the text is drawn: on the window (a label) or in a field (an entry's base).
    enum class Surface { Window, Field };

    // Sets the ink of `widget`, kept by the widget from then on.
    static void apply(QWidget& widget, Surface surface, const QColor& own,
                      std::vector<QColor> others = {}) {
        ReadableInk* ink = nullptr;
        for (QObject* child : widget.children()) {
            if ((ink = dynamic_cast<ReadableInk*>(child)) != nullptr) {
                break;
            }
        }
        if (ink == nullptr) {
            ink = new ReadableInk(widget);
        }
        ink->surface_ = surface;
        ink->own_ = own;
        ink->others_ = std::move(others);
        ink->ink(widget);
    }

  private:
    explicit ReadableInk(QWidget& widget) : LookInk(widget) {}

    void ink(QWidget& widget) const override {
        const QPalette look = QApplication::palette(&widget);
        const bool field = surface_ == Surface::Field;
        const QColor background = look.color(field ? QPalette::Base : QPalette::Window);
        const QPalette::ColorRole role = field ? QPalette::Text : QPalette::WindowText;
        QColor chosen = look.color(role);
        if (contrastRatio(own_, background) >= kReadableContrast) {
            chosen = own_;
        } else {
            for (const QColor& other : others_) {
                if (contrastRatio(other, background) >= kReadableContrast) {
                    chosen = other;
                    break;
                }
            }
        }
        QPalette palette = widget.palette();
        // Setting the palette sends another PaletteChange: only a new ink is set.
        if (palette.color(role) == chosen) {
            return;
        }
        palette.setColor(role, chosen);
        widget.setPalette(palette);
    }

    Surface surface_ = Surface::Window;
    QColor own_;
    std::vector<QColor> others_;
};

}  // namespace talvor::platform
