#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;

namespace talvor {

struct UserNotification;

// Calendar reminders that the desktop's notification service did not show (a bare window
// manager without a notification daemon, a daemon that died): one window of our own lists
// them, the newest first, until the user closes it. It says why it is there, so that the
// user can start a service. It does not take the keyboard from what the user is typing in.
class RemindersWindow : public QDialog {
  public:
    // The most it lists: a long sleep can bring many reminders due at once.
    static constexpr int kMostShown = 50;

    RemindersWindow();

    // Lists the reminder at the top and brings the window up.
    void add(const UserNotification& reminder);
    // What it lists, the newest first: the event's title, a new line, its start.
    QStringList shown() const;

  protected:
    void done(int result) override;

  private:
    QLabel* why_ = nullptr;
    QListWidget* list_ = nullptr;
};

}  // namespace talvor
