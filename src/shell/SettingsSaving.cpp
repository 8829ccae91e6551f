#include "SettingsSaving.h"

#include "alarms/ActiveAlarms.h"
#include "foundation/TalvorDateSettings.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/OpenDialogs.h"
#include "platform/Preferences.h"
#include "platform/SharedInstance.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QMessageBox>
#include <QPointer>

namespace talvor {
namespace {

const QString kSaveFailureTitle = QStringLiteral("Talvor cannot save its settings");

void showSaveFailure(const QString& why) {
    static QPointer<QMessageBox> shown;
    // One notice at a time; one answered and not yet deleted does not count.
    if (shown && shown->isVisible()) {
        return;
    }
    QString reason = why;
    if (!reason.isEmpty()) {
        reason[0] = reason[0].toUpper();
    }
    // The alarms' own file is promised only where it can be written: on a read-only or full
    // home it cannot either.
    const QString alarms =
        unsavedAlarmsCanBeKept()
            ? QStringLiteral("Meanwhile your alarms are also kept in %1.").arg(unsavedAlarmsPath())
            : QStringLiteral(
                  "Your alarms cannot be kept in %1 either: alarms set or changed now "
                  "are lost if Talvor quits before then.")
                  .arg(unsavedAlarmsPath());
    shown = new QMessageBox(
        QMessageBox::Warning, kSaveFailureTitle,
        QStringLiteral("%1.\n\nChanges made now are kept while Talvor runs and saved as soon as "
                       "the settings can be written again. %2")
            .arg(reason, alarms),
        QMessageBox::NoButton);
    shown->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    platform::openDialog(shown);
}

void showKeptAside(const QString& path, const QString& aside) {
    // A stored value is named in the user's words: no file of its own to put back.
    const QString text =
        QDir::isAbsolutePath(path)
            ? QStringLiteral(
                  "%1 could not be read. It has been kept as %2, and a new one is used in "
                  "its place (at a start, with the defaults).\n\nIf settings, places or "
                  "alarms are missing, they are in that copy: to have them back, quit "
                  "Talvor, repair the copy (or take one from a backup) and put it back as "
                  "%1.")
                  .arg(path, aside)
            : QStringLiteral(
                  "%1 in Talvor's settings could not be read: any of them missing "
                  "now must be set again. What they held is kept in %2.")
                  .arg(path, aside);
    // One notice a file: a file damaged again and again (by a sync tool, say) updates it with
    // the newest copy.
    static QHash<QString, QPointer<QMessageBox>> shown;
    if (QPointer<QMessageBox> open = shown.value(path); open && open->isVisible()) {
        open->setText(text);
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("A file of Talvor's was damaged"),
                        text, QMessageBox::NoButton);
    shown.insert(path, box);
    box->setObjectName(QStringLiteral("fileKeptAside"));
    // Found at a start, it comes before the windows a start opens (the welcome of a settings
    // file started anew): it stays above them.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    platform::openDialog(box);
}

}  // namespace

void noticeSettingsThatCannotBeSaved() {
    platform::setKeptAsideHandler([](const QString& path, const QString& aside) {
        // Kept aside on any thread (the location table is read on one of its own).
        QMetaObject::invokeMethod(
            qApp, [path, aside] { showKeptAside(path, aside); }, Qt::QueuedConnection);
    });
    platform::Preferences::setFailureHandler([](const QString&, const QString& why) {
        // Logged at once: a save that fails while quitting has no loop left to show it.
        platform::log(QStringLiteral("%1: %2").arg(kSaveFailureTitle, why));
        // A save on any thread may fail; the notice is shown from the main loop.
        QMetaObject::invokeMethod(
            qApp, [why] { showSaveFailure(why); }, Qt::QueuedConnection);
    });
}

bool saveSettingsForQuit() {
    // Only models that were in use: making one now would load it just to write it back.
    if (TalvorTimeSettings* time = SharedInstance<TalvorTimeSettings>::existing()) {
        time->writePrefs();
    }
    if (TalvorDateSettings* date = SharedInstance<TalvorDateSettings>::existing()) {
        date->writePrefs();
    }
    platform::Preferences::disableAutoSync();
    if (!platform::Preferences::synchronizeAll()) {
        platform::log(QStringLiteral("Some settings could not be saved"));
        return false;
    }
    return true;
}

}  // namespace talvor
