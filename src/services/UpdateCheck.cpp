/*
 * Finds out from an appcast feed whether a release newer than the running one exists. check sends
 * one bounded request to the configured https feed. resultOf hands the reply body to
 * Appcast::newest, which picks the highest-versioned item, then compares that item with the
 * current version through compareVersions. Only one request is tracked at a time, in call_, and
 * the outcome reaches the caller's done callback as a Result with a message for the user.
 */
#include "UpdateCheck.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QXmlStreamReader>

namespace talvor {
namespace {

// Version elements and attributes count only in this namespace; a version tag without it is
// ignored.
const QString kSparkleNs = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

}  // namespace

namespace Appcast {

// Parts are compared pairwise, the shorter list padded with "0", so "1.0" equals "1". Two numeric
// parts compare as unsigned numbers ("10" > "9"). If either part fails to parse, the pair compares
// as case-sensitive text ("1.0b" > "1.0a"). The first unequal pair decides.
int compareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const QString x = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString y = i < pb.size() ? pb[i] : QStringLiteral("0");
        bool okx = false;
        bool oky = false;
        const qulonglong nx = x.toULongLong(&okx);
        const qulonglong ny = y.toULongLong(&oky);
        if (okx && oky) {
            if (nx != ny) {
                return nx < ny ? -1 : 1;
            }
        } else if (const int c = QString::compare(x, y); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

// Reads the feed as a stream, building one AppcastItem between each item's start and end tags;
// child elements seen outside an item are ignored.
std::optional<AppcastItem> newest(const QByteArray& xml, QString* error) {
    QXmlStreamReader reader(xml);
    std::optional<AppcastItem> best;
    std::optional<AppcastItem> item;
    bool sawChannel = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("channel")) {
                sawChannel = true;
            } else if (name == QLatin1String("item")) {
                item.emplace();
            } else if (item && name == QLatin1String("title") && reader.namespaceUri().isEmpty()) {
                item->title = reader.readElementText();
            } else if (item && name == QLatin1String("description")) {
                item->notes = reader.readElementText();
            } else if (item && name == QLatin1String("version") &&
                       reader.namespaceUri() == kSparkleNs) {
                item->version = reader.readElementText().trimmed();
            } else if (item && name == QLatin1String("shortVersionString") &&
                       reader.namespaceUri() == kSparkleNs) {
                item->shortVersion = reader.readElementText().trimmed();
            } else if (item && name == QLatin1String("enclosure")) {
                const QXmlStreamAttributes attrs = reader.attributes();
                item->download = QUrl(attrs.value(QStringLiteral("url")).toString());
                if (item->version.isEmpty()) {
                    item->version = attrs.value(kSparkleNs, QStringLiteral("version")).toString();
                }
                if (item->shortVersion.isEmpty()) {
                    item->shortVersion =
                        attrs.value(kSparkleNs, QStringLiteral("shortVersionString")).toString();
                }
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && item) {
            if (item->version.isEmpty()) {
                item->version = item->shortVersion;
            }
            if (item->shortVersion.isEmpty()) {
                item->shortVersion = item->version;
            }
            if (!item->version.isEmpty() &&
                (!best || compareVersions(item->version, best->version) > 0)) {
                best = std::move(item);
            }
            item = std::nullopt;
        }
    }
    const auto fail = [error](const QString& why) -> std::optional<AppcastItem> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    // A parse error takes precedence over any items already found, and is reported with the
    // reader's message and line.
    if (reader.hasError()) {
        return fail(QStringLiteral("the update feed is not valid XML (%1, line %2)")
                        .arg(reader.errorString())
                        .arg(reader.lineNumber()));
    }
    // A document without a channel element, or whose items all lack versions, is not treated as a
    // feed.
    if (!sawChannel || !best) {
        return fail(QStringLiteral("the update feed lists no version"));
    }
    return best;
}

}  // namespace Appcast

std::optional<QUrl> UpdateCheck::configuredFeed() {
    // The setting must name a valid https address with a host; an http address or an empty setting
    // gives nullopt.
    const QUrl url(platform::UserDefaults::standard().stringForKey(QStringLiteral("SUFeedURL")));
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QString UpdateCheck::noChannelMessage() {
    return tr(
        "No updates channel is set up: update checks are off. They come on when the "
        "setting \"SUFeedURL\" names the https address of an update feed.");
}

UpdateCheck::UpdateCheck(std::optional<QUrl> feed, QString currentVersion, QObject* parent)
    : QObject(parent),
      feed_(std::move(feed)),
      current_(std::move(currentVersion)),
      web_(platform::makeWebClient()) {}

UpdateCheck::~UpdateCheck() = default;

// Without a feed, done runs at once, before check returns, and no request is sent.
void UpdateCheck::check(std::function<void(const Result&)> done) {
    if (!feed_) {
        done({Outcome::NoChannel, std::nullopt, noChannelMessage()});
        return;
    }
    call_.cancel();
    platform::WebRequest request;
    request.url = *feed_;
    request.idleTimeout = timeout_;
    // The reply body is bounded by kMaxFeedBytes (4 MiB), and the idle wait by timeout_, which is
    // 15 s unless setTimeout changed it.
    request.maxBytes = kMaxFeedBytes;
    request.trustedCertificates = trusted_;
    call_ = web_->send(request, [this, done = std::move(done)](const platform::WebReply& reply) {
        // Cleared before done runs, so isChecking() reads false inside it and a check started from
        // done keeps its own call_.
        call_ = platform::WebCall();
        done(resultOf(reply));
    });
}

UpdateCheck::Result UpdateCheck::resultOf(const platform::WebReply& reply) const {
    Result result;
    // Transport failures, a timeout among them, get their own message and skip parsing.
    if (!reply.answered() || !reply.error.isEmpty()) {
        result.outcome = Outcome::Failed;
        result.message = reply.failure == platform::WebReply::Failure::TimedOut
                             ? tr("The update feed did not answer in time.")
                             : tr("The update feed could not be read: %1").arg(reply.error);
        platform::log(QStringLiteral("Update check: ") + result.message);
        return result;
    }
    QString error;
    std::optional<AppcastItem> newest = Appcast::newest(reply.body, &error);
    if (!newest) {
        result.outcome = Outcome::Failed;
        result.message = tr("The update feed could not be read: %1").arg(error);
        platform::log(QStringLiteral("Update check: ") + error);
    } else if (Appcast::compareVersions(newest->version, current_) > 0) {
        result.outcome = Outcome::NewerVersion;
        result.message =
            tr("Talvor %1 is available (you have %2).").arg(newest->shortVersion, current_);
        result.offer = std::move(newest);
    } else {
        result.outcome = Outcome::UpToDate;
        result.message = tr("Talvor %1 is the newest version.").arg(current_);
    }
    return result;
}

}  // namespace talvor
