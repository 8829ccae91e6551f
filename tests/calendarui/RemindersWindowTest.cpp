// The window of reminders that no notification service showed.
#include "alarms/UserNotificationCenter.h"
#include "calendarui/RemindersWindow.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace talvor {
namespace {

UserNotification reminder(const QString& title, const QString& begins) {
    return {QStringLiteral("Minnow"), title, begins, Date()};
}

TEST(calendaruiRemindersWindow, ListsTheNewestFirstUntilClosedAndSaysWhy) {
    RemindersWindow window;
    EXPECT_FALSE(window.isVisible());
    window.add(reminder(QStringLiteral("Dentist"), QStringLiteral("Begins on March 4 at 10:15")));
    window.add(reminder(QStringLiteral("Tea"), QString()));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal()) << "it must not block the calendars or the settings";
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating))
        << "a reminder must not take the keyboard from what the user is typing in";
    EXPECT_EQ(window.shown(), QStringList({QStringLiteral("Tea"),
                                           QStringLiteral("Dentist\nBegins on March 4 at 10:15")}));
    bool saysWhy = false;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        saysWhy = saysWhy || label->text().contains(QLatin1String("notification service"));
    }
    EXPECT_TRUE(saysWhy) << "the user can only mend what the window names";

    // Closed, it is seen: the next reminder comes alone.
    window.accept();
    EXPECT_FALSE(window.isVisible());
    window.add(reminder(QStringLiteral("Standup"), QString()));
    EXPECT_EQ(window.shown(), QStringList({QStringLiteral("Standup")}));
    window.reject();
    EXPECT_TRUE(window.shown().isEmpty()) << "Escape or the title bar's close button too";

    // Minimized meanwhile, the next reminder brings it back.
    window.add(reminder(QStringLiteral("Lunch"), QString()));
    window.showMinimized();
    window.add(reminder(QStringLiteral("Call"), QString()));
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
}

// Many due at once (the computer woke after a night): the newest are kept, the list is bounded.
TEST(calendaruiRemindersWindow, KeepsOnlyTheNewestWhenManyComeAtOnce) {
    RemindersWindow window;
    for (int i = 0; i < RemindersWindow::kMostShown + 10; ++i) {
        window.add(reminder(QString::number(i), QString()));
    }
    const QStringList shown = window.shown();
    ASSERT_EQ(shown.size(), RemindersWindow::kMostShown);
    EXPECT_EQ(shown.front(), QString::number(RemindersWindow::kMostShown + 9));
    EXPECT_EQ(shown.back(), QStringLiteral("10"));
}

}  // namespace
}  // namespace talvor
