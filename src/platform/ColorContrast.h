#pragma once

// How well one colour reads on another: the contrast ratio of their relative luminances (the
// measure of WCAG 2), from 1 (the same luminance) to 21 (black on white).
#include <QColor>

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

}  // namespace talvor::platform
