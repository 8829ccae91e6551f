#pragma once

#include <QObject>

class QWindow;

namespace talvor::platform {

// Keeps a modal window (a box opened over its window, or one that waits for the whole
// application) above the windows it blocks, with the keyboard. A window manager raises and
// activates whatever window the user clicks: i3 and sway do so for the window under a box,
// which then lies over the box and takes no input, and the user sees no box. Qt's X11 back
// end hands the activation on to an application-modal window only (for a window-modal one
// it finds the blocked window itself), and without a window manager the keys then go to
// the blocked window, which drops them. So whichever way one of our windows is activated
// while a modal window waits over it, the modal window is brought back on top with the
// keyboard, as the user would bring it back.
class ModalWindows : public QObject {
  public:
    // Watches the application's activations while it lives.
    ModalWindows();
    ~ModalWindows() override;
    ModalWindows(const ModalWindows&) = delete;
    ModalWindows& operator=(const ModalWindows&) = delete;

    // The shown modal window that waits over `window` (modal for it, for one of the windows
    // it belongs to, or for the application), the last of a chain of them; none when none
    // does.
    static QWindow* waitingOver(const QWindow& window);
};

}  // namespace talvor::platform
