#pragma once

#include <QObject>

namespace talvor::platform {

// Has tiling compositors float our windows at their own size. Wayland has no window types:
// sway and its kind tile every toplevel but one with a parent or with equal minimum and
// maximum sizes, and decide so when it maps. So every top-level window without a parent maps
// with both limits at its size and gets its own limits back once mapped: a window can still
// grow (the mini calendar's day view), and the user can still resize the settings window.
// Popups with a parent are the compositor's popups and need nothing. X11 window managers read
// the window types and transient hints instead: there the windows are left as they are.
class FloatingWindows : public QObject {
  public:
    // Watches the windows the application shows while it lives; `active` false: none
    // (by default, active on Wayland only).
    explicit FloatingWindows(bool active = onWayland());
    ~FloatingWindows() override;
    FloatingWindows(const FloatingWindows&) = delete;
    FloatingWindows& operator=(const FloatingWindows&) = delete;

    static bool onWayland();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace talvor::platform
