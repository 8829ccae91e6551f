/*
 * Keeps a dialog that lists calendar reminders, the newest at the top. `add` puts a reminder
 * first, trims the list to `kMostShown`, then un-minimizes, shows and raises the window. `shown`
 * reads the item texts back in the same order. Closing through `done` empties the list, so a later
 * reminder starts a fresh list in the same window.
 */
#include "RemindersWindow.h"

#include "alarms/UserNotificationCenter.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvor {

RemindersWindow::RemindersWindow() {
    setWindowTitle(tr("Talvor: Reminders"));
    // The window appears without taking focus, so typing elsewhere goes on undisturbed.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    why_ = new QLabel(
        tr("No notification service shows notifications on this desktop, so Talvor shows "
           "calendar reminders here. Start one (your desktop's own, or a notification daemon "
           "such as dunst or mako) to have them as notifications."),
        this);
    why_->setWordWrap(true);
    layout->addWidget(why_);
    list_ = new QListWidget(this);
    list_->setWordWrap(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    resize(420, 280);
}

void RemindersWindow::add(const UserNotification& reminder) {
    QString text = reminder.subtitle;
    if (!reminder.informativeText.isEmpty()) {
        // The new line goes in only when both parts have text: an empty subtitle leaves just the
        // informative text.
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + reminder.informativeText;
    }
    list_->insertItem(0, text);
    // The oldest items sit at the bottom and are dropped first; `takeItem` hands the item over, so
    // it has to be deleted here.
    while (list_->count() > kMostShown) {
        delete list_->takeItem(list_->count() - 1);
    }
    // Minimized by the user earlier, it comes back: a reminder added out of sight is lost.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
}

QStringList RemindersWindow::shown() const {
    QStringList texts;
    for (int i = 0; i < list_->count(); ++i) {
        texts << list_->item(i)->text();
    }
    return texts;
}

void RemindersWindow::done(int result) {
    // Seen: the next reminder opens a list of its own.
    list_->clear();
    QDialog::done(result);
}

}  // namespace talvor
