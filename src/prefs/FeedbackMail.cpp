/*
 * Gathers the program's log files into one dated text file on the desktop, and builds the mailto
 * link for a feedback message. logsUnder turns each source, a file or a folder searched through
 * its subfolders, into a sorted list of .log paths. gather copies them in turn into a QSaveFile,
 * each under a "==== path" line, and commits the file only after every write. The mail path runs
 * gatherLogsWhenAsked, which gathers only while Alt is held, then hands feedbackURL to the
 * caller's opener.
 */
#include "FeedbackMail.h"

#include "platform/Clock.h"
#include "platform/EventModifiers.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrlQuery>

#include <algorithm>

namespace talvor {
namespace {

const QString kSupportAddress = QStringLiteral("support@larkspindle.com");

// A path that is a file is taken as it stands, whatever its suffix; a missing path gives an empty
// list. The sort is over whole paths, so files in subfolders sit among the rest by name.
QStringList logsUnder(const QString& source) {
    const QFileInfo info(source);
    if (info.isFile()) {
        return {info.absoluteFilePath()};
    }
    if (!info.isDir()) {
        return {};
    }
    QStringList found;
    QDirIterator it(source, {QStringLiteral("*.log")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

QString FeedbackLogs::fileName(QDate day) {
    return QStringLiteral("Talvor%1Logs.txt").arg(day.toString(QStringLiteral("yy-MM-dd")));
}

QString FeedbackLogs::pathIn(const QString& folder, QDate day) {
    return QDir(folder).filePath(fileName(day));
}

QStringList FeedbackLogs::standardSources() {
    // A relative or empty XDG_CACHE_HOME is ignored, as the XDG base directory rules require, and
    // ~/.cache is used instead.
    QString caches = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!caches.startsWith(QLatin1Char('/'))) {
        caches = QDir::homePath() + QStringLiteral("/.cache");
    }
    return {caches + QStringLiteral("/talvor/com.wreckord.data")};
}

QString FeedbackLogs::desktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? QDir::homePath() : desktop;
}

std::optional<QString> FeedbackLogs::gather(const QStringList& sources, const QString& folder,
                                            QDate day, QString* error) {
    // The folder is made first, since QSaveFile cannot open a file in a folder that does not
    // exist.
    QDir().mkpath(folder);
    const QString path = pathIn(folder, day);
    QSaveFile out(path);
    // Logs the failure, fills `error` when one was given, and yields nullopt for gather to return.
    const auto failed = [&](const QString& why) {
        platform::log(
            QStringLiteral("Feedback: the log file %1 could not be written: %2").arg(path, why));
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    if (!out.open(QIODevice::WriteOnly)) {
        return failed(out.errorString());
    }
    for (const QString& source : sources) {
        for (const QString& log : logsUnder(source)) {
            QFile in(log);
            if (!in.open(QIODevice::ReadOnly)) {
                continue;  // gone or unreadable since it was listed
            }
            out.write("==== " + log.toUtf8() + "\n");
            out.write(in.readAll());
            out.write("\n");
        }
    }
    // QSaveFile writes to a temporary file and renames it only on commit, so a failed gather
    // leaves no half-written file and keeps any earlier file under the same name.
    if (!out.commit()) {
        return failed(out.errorString());
    }
    return path;
}

namespace FeedbackMail {

QUrl feedbackURL() {
    QUrl url(QStringLiteral("mailto:") + kSupportAddress);
    QUrlQuery query;
    const QString version = QCoreApplication::applicationVersion();
    // Without an application version set, the subject leaves the version out rather than showing
    // an empty gap.
    query.addQueryItem(QStringLiteral("subject"),
                       version.isEmpty() ? QStringLiteral("Talvor feedback")
                                         : QStringLiteral("Talvor %1 feedback").arg(version));
    url.setQuery(query);
    return url;
}

std::optional<QString> gatherLogsWhenAsked(const QStringList& logSources, const QString& desktop) {
    // Without Alt held, nothing is gathered and nothing is reported.
    if ((platform::currentEventModifierFlags() & platform::AlternateKeyMask) == 0) {
        return std::nullopt;
    }
    platform::log(QStringLiteral("--- running Talvor debug log"));
    const platform::Clock& clock = platform::Clock::shared();
    // The day is taken in the clock's current zone, so the file name carries the user's local
    // date.
    const QDate today = clock.now().toQDateTime().toTimeZone(clock.currentZone()).date();
    QString why;
    // A successful gather also returns nullopt: a message comes back only on failure, and it names
    // the expected path and the reason.
    if (FeedbackLogs::gather(logSources, desktop, today, &why)) {
        return std::nullopt;
    }
    return QCoreApplication::translate("talvor::FeedbackMail",
                                       "Talvor could not write %1 (%2). Check that its folder can "
                                       "be written and that the disk has room, then hold Alt and "
                                       "choose Send Feedback... again.")
        .arg(FeedbackLogs::pathIn(desktop, today), why);
}

void SendFeedBackViaMail(const std::function<void(const QUrl&)>& openURL,
                         const QStringList& logSources, const QString& desktop) {
    gatherLogsWhenAsked(logSources, desktop);
    // An empty opener skips the mail, while the logs are still gathered.
    if (openURL) {
        openURL(feedbackURL());
    }
}

}  // namespace FeedbackMail

}  // namespace talvor
