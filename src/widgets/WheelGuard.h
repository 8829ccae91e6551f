#pragma once

#include <QObject>

class QWidget;

namespace talvor {

// A wheel turned over a menu, number or date field, slider or tab bar that does not have the
// keyboard focus changes nothing: it goes on to what the control sits in, so that scrolling a
// long pane does not change the settings that pass under the pointer. A focused control
// still takes the wheel, and the wheel no longer gives such a control the focus. Covers every
// control under the guarded widget, also those added later.
class WheelGuard : public QObject {
  public:
    // Guards `root` and everything under it; the guard goes with `root`.
    static void install(QWidget& root);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit WheelGuard(QWidget& root);
    void watch(QWidget& widget);
    // Whether a wheel over `widget` would change a value shown in it.
    static bool changesOnWheel(const QWidget& widget);
    static void keepWheelFromFocusing(QWidget& widget);
};

}  // namespace talvor
