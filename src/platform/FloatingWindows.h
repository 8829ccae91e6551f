#pragma once

#include <QObject>

class QWindow;

namespace talvor::platform {

// Has tiling window managers float our windows at their own size. Such managers (sway and
// its kind on Wayland; i3, dwm, xmonad on X11) tile every toplevel but one with a parent or
// with equal minimum and maximum sizes, and decide so when it maps; on X11 a dialog or a tool
// window floats by its type. So every such window maps with both limits at its size and gets
// its own limits back once mapped: a window can still grow (the mini calendar's day view),
// and the user can still resize the settings window. Popups with a parent are the
// compositor's popups and need nothing.
class FloatingWindows : public QObject {
  public:
    // When a window's limits are fixed for its mapping.
    enum class Mapping {
        None,
        // Wayland: at the first exposure, the compositor's first configure, whose frame maps
        // the window. Every toplevel: Wayland has no window types.
        AtFirstFrame,
        // X11: as it shows, before it is mapped; the window manager reads the limits as it
        // takes the window, which is exposed after. Plain windows only.
        AtShow,
    };

    // Watches the windows the application shows while it lives (by default, as this
    // platform maps them: none offscreen).
    explicit FloatingWindows(Mapping mapping = mappingHere());
    ~FloatingWindows() override;
    FloatingWindows(const FloatingWindows&) = delete;
    FloatingWindows& operator=(const FloatingWindows&) = delete;

    static Mapping mappingHere();
    // Leaves the window's limits to it: a dock, which the window manager places by its type.
    static void leaveAsItIs(QWindow& window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Mapping mapping_;
};

}  // namespace talvor::platform
