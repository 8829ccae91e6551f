#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace talvor {

// Gathers the program's own logs into one text file on the desktop, for a feedback mail.
// The logs are read, never moved or changed; a missing log is skipped.
class FeedbackLogs {
  public:
    // "Talvor<yy-MM-dd>Logs.txt".
    static QString fileName(QDate day);
    // Where gather writes them: `folder`/fileName(day).
    static QString pathIn(const QString& folder, QDate day);
    // The folders searched for logs: the crash kit's records under the cache folder.
    static QStringList standardSources();
    // The desktop folder; the home folder when the desktop has none.
    static QString desktopFolder();

    // Writes every "*.log" file found under `sources` (files or folders, searched in
    // order, each folder's files sorted by path) into `folder`/fileName(day), each after a
    // line naming it. The file is made even with no log found. Its path, or nullopt (and a
    // log line, and in `error` why) when it could not be written.
    static std::optional<QString> gather(const QStringList& sources, const QString& folder,
                                         QDate day, QString* error = nullptr);
};

// The feedback mail: with Alt held, first the logs go to the desktop; then the desktop's mail
// program opens a message to the maker.
namespace FeedbackMail {

// The message to the maker, naming the program and its version.
QUrl feedbackURL();
// Gathers the logs when Alt is held (the event being handled, else the keys held now). When
// they could not be put on the desktop: what to tell the user, who looks for the file there.
std::optional<QString> gatherLogsWhenAsked(
    const QStringList& logSources = FeedbackLogs::standardSources(),
    const QString& desktop = FeedbackLogs::desktopFolder());
// `gatherLogsWhenAsked`, then hands the mail to `openURL`.
void SendFeedBackViaMail(const std::function<void(const QUrl&)>& openURL,
                         const QStringList& logSources = FeedbackLogs::standardSources(),
                         const QString& desktop = FeedbackLogs::desktopFolder());

}  // namespace FeedbackMail

}  // namespace talvor
