#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvor::platform {

class StatusBar;

// Where the status items show: the strip of our own, or the desktop's own panel.
enum class StatusItemsPlace { Strip, DesktopPanel };

// The user's choice, stored under `StatusItemsPlaceKey` as "strip" or "panel"; no value
// while the user has not chosen (then the panel serves where a host is present).
extern const QString StatusItemsPlaceKey;
std::optional<StatusItemsPlace> storedStatusItemsPlace();
void storeStatusItemsPlace(StatusItemsPlace place);
// The place used, given whether the desktop's panel has a host now.
StatusItemsPlace effectiveStatusItemsPlace(std::optional<StatusItemsPlace> chosen,
                                           bool hostPresent);

// The desktop's own panel as a presenter of the status bar: each status item shown in it,
// with its menu, while the presenter returned by `present` lives. Hosts come and go with
// the desktop's shell, so whether one is present is asked, never assumed.
class DesktopPanel {
  public:
    virtual ~DesktopPanel();

    // Answers on the main thread, once, whether a host shows status items now; `context`
    // going away first drops the answer.
    virtual void findHost(QObject* context, std::function<void(bool present)> answer) = 0;
    // Shows `bar`'s items in the panel; the bar must outlive the presenter. nullptr where
    // the panel cannot show them. `turnedDown` is called on the main thread, once, with the
    // reason, when the panel refuses or drops an item after all: the items then show nowhere.
    virtual std::unique_ptr<QObject> present(
        StatusBar& bar, std::function<void(const QString& why)> turnedDown) = 0;
    // Calls `changed` on the main thread with whether a host is present as the watch starts,
    // then each time one comes or goes (a panel that starts after the program, or restarts),
    // until `context` goes away. Never where no panel service can come.
    virtual void watchHost(QObject* context, const std::function<void(bool present)>& changed);

    // Why the panel turned the items down when they were last presented; empty when it took
    // them.
    const QString& turnedDownWhy() const { return *turnedDownWhy_; }

    // The installed system's panel (on Linux: StatusNotifierItems over D-Bus), else one
    // without a host that says so once in the log. Created on first use, kept to exit.
    static DesktopPanel& shared();
    // Replaces the shared panel (tests); nullptr restores the real one.
    static void setShared(DesktopPanel* panel);

  protected:
    // Where a presenter puts why it was turned down; it may outlive the panel.
    std::weak_ptr<QString> turnedDownWhySlot() const { return turnedDownWhy_; }

  private:
    std::shared_ptr<QString> turnedDownWhy_ = std::make_shared<QString>();
};

}  // namespace talvor::platform
