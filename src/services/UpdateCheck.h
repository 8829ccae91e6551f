#pragma once

#include "platform/WebClient.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvor {

// One release in an appcast feed (an RSS channel with Sparkle's release attributes).
struct AppcastItem {
    QString version;       // sparkle:version, else sparkle:shortVersionString
    QString shortVersion;  // what users read; the version when absent
    QString title;
    QString notes;  // the item's description
    QUrl download;  // the enclosure; never fetched by the check
};

namespace Appcast {
// The newest item of the feed; nullopt with `error` set when the text is not a feed, or
// a feed without a versioned item.
std::optional<AppcastItem> newest(const QByteArray& xml, QString* error = nullptr);
// Compares dotted versions part by part, numbers as numbers ("1.10" > "1.9"); a missing
// part counts as 0. Negative, 0 or positive.
int compareVersions(const QString& a, const QString& b);
}  // namespace Appcast

// Asks the update feed named in the settings whether a newer version exists. It only reads
// the feed: downloading and installing is left to the user.
class UpdateCheck : public QObject {
    Q_OBJECT
  public:
    enum class Outcome { NoChannel, UpToDate, NewerVersion, Failed };
    struct Result {
        Outcome outcome = Outcome::NoChannel;
        std::optional<AppcastItem> offer;  // with NewerVersion
        QString message;                   // one line for the user
    };

    // A longer feed is not read.
    static constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;

    // The feed of the standard user defaults' "SUFeedURL"; only an https address counts.
    static std::optional<QUrl> configuredFeed();
    static QString noChannelMessage();

    // No feed: every check answers NoChannel.
    explicit UpdateCheck(std::optional<QUrl> feed, QString currentVersion,
                         QObject* parent = nullptr);
    ~UpdateCheck() override;

    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // Certificates (PEM) trusted besides the system's: tests trust their own with this.
    void setTrustedCertificates(QList<QByteArray> pems) { trusted_ = std::move(pems); }

    bool hasChannel() const { return feed_.has_value(); }
    bool isChecking() const { return call_.isRunning(); }
    // Starts a check; `done` runs once, on the main thread. A check already running is
    // replaced (its callback does not run).
    void check(std::function<void(const Result&)> done);

  private:
    Result resultOf(const platform::WebReply& reply) const;

    std::optional<QUrl> feed_;
    QString current_;
    std::chrono::milliseconds timeout_{15000};
    QList<QByteArray> trusted_;
    std::unique_ptr<platform::WebClient> web_;
    platform::WebCall call_;
};

}  // namespace talvor
