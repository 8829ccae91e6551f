#pragma once

#include "platform/Menu.h"
#include "platform/StatusBar.h"

#include <QImage>

#include <memory>

namespace talvor::shot {

// The application's own time menu, built by its classes from sample settings (nothing of the
// user's is read or written while it lives) with world clocks for Oslo and Tokyo, at the demo
// bar's moment.
class SampleTimeMenu {
  public:
    // A new user's settings, or every group shown and the world clocks styled.
    enum class Look { NewUser, Styled };
    explicit SampleTimeMenu(Look look);
    ~SampleTimeMenu();
    SampleTimeMenu(const SampleTimeMenu&) = delete;
    SampleTimeMenu& operator=(const SampleTimeMenu&) = delete;
    std::shared_ptr<platform::Menu> menu() const;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// A bar like the application's at 12:00:01 PM: applications, date and time items, the
// time item with an analog icon and the application's own time menu.
struct DemoBar {
    platform::StatusBar bar;
    std::shared_ptr<platform::StatusItem> apps;
    std::shared_ptr<platform::StatusItem> date;
    std::shared_ptr<platform::StatusItem> time;
    std::shared_ptr<platform::Menu> timeMenu;
    std::unique_ptr<SampleTimeMenu> sampleTimeMenu;
};

std::unique_ptr<DemoBar> makeDemoBar();

// A screen `width` points wide, drawn whole: the demo bar across its top and, when
// `menuOpen`, the time menu under its item. Its height is the same with the menu open or not.
QImage renderSmallScreen(int width, bool menuOpen, double scale);
// The right end of the demo bar, from a little left of its time item.
QImage renderStripItems(double scale);

// The application's own time menu, every group shown, its world clocks styled.
QImage renderTimeMenuWithWorldClocks();

}  // namespace talvor::shot
