#pragma once

#include <QProxyStyle>

namespace talvor {

// Fusion outlines check boxes and radio buttons a shade darker than the window. In the dark
// look the fields and tables under them are darker than the window already, and an unticked
// box all but vanishes (1.1:1). Over Fusion, on a dark palette, this draws those outlines as
// Fusion would for a mid-grey window instead, which reads on either (3:1 or more); the light
// look, and every other style, draw as they do.
class ReadableIndicatorStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // Puts itself over the application's style when that is Fusion (Qt's own where the
    // desktop names no other). Once, before the first window.
    static void installOverFusion();
};

}  // namespace talvor
