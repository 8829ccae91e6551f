/*
 * Builds and maintains the IP lines of the time menu: one external-address line, filled in by an
 * asynchronous fetch of an IP-echo page, and numbered blocks of interface-address lines per
 * family. Each line is created by makeLine, carries a tag, and is found again by that tag for
 * replacing, counting, retitling and removing. A fetch goes from getIP (delayed) or
 * insertExternalLine (at once) through getIPBGThread, replied and fetchEnded, which stores the
 * address and the title. latestFetch_ numbers the fetches so that only the newest one's answer
 * reaches the menu; network notices come through center_ into NetworkChanged.
 */
#include "IpAddressItems.h"

#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "services/IXSCNotificationCenter.h"
#include "services/SystemEventNames.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include <chrono>
#include <memory>

namespace talvor {
namespace {

// Path used when the configured address has no path or only "/".
const QString kEchoPath = QStringLiteral("/ExIP.php");
// An echo page answers with a few bytes; a larger body is not read past this.
constexpr qint64 kMaxReplyBytes = 64 * 1024;

// Fixed error titles: the page's own body never becomes a menu title.
const QString kTimedOutText = QStringLiteral("The IP-echo page did not answer in time");
const QString kNotAnAddressText = QStringLiteral("The IP-echo page did not answer with an address");
// An error line longer than this is cut: it is a menu line, not a report.
constexpr qsizetype kMaxErrorTitle = 80;

// Flattens white space and, past kMaxErrorTitle, keeps 79 characters plus an ellipsis, so a
// 100-character error becomes exactly 80 characters.
QString capped(const QString& text) {
    QString line = text.simplified();
    if (line.size() > kMaxErrorTitle) {
        line.truncate(kMaxErrorTitle - 1);
        // Cutting between the halves of a surrogate pair would leave half a character before the
        // ellipsis.
        if (line.back().isHighSurrogate()) {
            line.chop(1);
        }
        line += QChar(0x2026);
    }
    return line;
}

// Interface lines of a family take consecutive tags from this base, so the base alone finds the
// whole block.
qint64 firstTag(IpAddressItems::Family family) {
    return family == IpAddressItems::Family::IPv4 ? TimeMenu::kFirstIPv4Tag
                                                  : TimeMenu::kFirstIPv6Tag;
}

}  // namespace

std::optional<QUrl> ipEchoURL(const QString& configured) {
    QString text = configured.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (!text.contains(QStringLiteral("://"))) {
        text.prepend(QStringLiteral("https://"));
    }
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return std::nullopt;
    }
    // An explicit path other than "/" is kept as the user gave it.
    if (url.path().isEmpty() || url.path() == QStringLiteral("/")) {
        url.setPath(kEchoPath);
    }
    return url;
}

std::optional<QString> addressFromEchoReply(const QByteArray& body) {
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    const QString text = QString::fromUtf8(body).remove(tags).simplified();
    if (std::optional<QString> address = platform::numericAddress(text)) {
        return address;
    }
    // Text with no space is a single word that already failed to parse above.
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    if (space < 0) {
        return std::nullopt;
    }
    return platform::numericAddress(text.mid(space + 1));
}

IpAddressItems::IpAddressItems(platform::Menu& timeMenu, TalvorTimeSettings& settings,
                               QObject* parent)
    : QObject(parent), menu_(timeMenu), settings_(settings), web_(platform::makeWebClient()) {}

// The notification center goes first, so that no network notice can start a fetch while the client
// is being destroyed.
IpAddressItems::~IpAddressItems() {
    center_.reset();
    // A fetch still running goes with its client, unanswered.
    web_.reset();
}

// The family names are compared case-sensitively: "ipv4" gives an empty list, like an unknown
// family.
QStringList IpAddressItems::getIPAddress(const QString& family) const {
    Family wanted;
    QString label;
    if (family == QStringLiteral("IPV4")) {
        wanted = Family::IPv4;
        label = QStringLiteral("IPv4");
    } else if (family == QStringLiteral("IPV6")) {
        wanted = Family::IPv6;
        label = QStringLiteral("IPv6");
    } else {
        return {};
    }
    const auto addresses = platform::NetworkInterfaces::shared().addresses();
    if (!addresses) {
        return {};
    }
    QStringList entries;
    for (const platform::InterfaceAddress& a : *addresses) {
        // Linux names its loopback "lo"; the flag catches any other one.
        if (a.family != wanted || a.loopback || a.name == QStringLiteral("lo")) {
            continue;
        }
        entries.append(QStringLiteral("%1 (%2): %3").arg(label, a.name, a.host));
    }
    return entries;
}

std::shared_ptr<platform::MenuItem> IpAddressItems::makeLine(const QString& title, qint64 tag) {
    auto item = platform::MenuItem::create(
        title,
        [self = QPointer<IpAddressItems>(this)](platform::MenuItem& sender) {
            if (self) {
                self->copyIPtoClipboard(sender);
            }
        },
        QString());
    item->setTag(tag);
    return item;
}

int IpAddressItems::insertExternalLine(int index) {
    // The old line's position is read before removal, so that the new line takes its place and
    // `index` is only used when there was none.
    const int existing = menu_.indexOfItemWithTag(TimeMenu::kExternalIPTag);
    removeExternalLine();
    if (!menu_.insertItem(
            makeLine(QString::fromLatin1(kCopyIPAddressTitle), TimeMenu::kExternalIPTag),
            existing >= 0 ? existing : index)) {
        // A failed insertion starts no fetch and reports 0 lines.
        return 0;
    }
    // The fetch starts at once, not through getIP's one-second delay.
    getIPBGThread();
    return 1;
}

void IpAddressItems::removeExternalLine() {
    // Loops until no line has the tag, so duplicates are removed too.
    while (platform::MenuItem* item = menu_.itemWithTag(TimeMenu::kExternalIPTag)) {
        menu_.removeItem(item);
    }
}

int IpAddressItems::insertInterfaceLines(Family family, int index) {
    QStringList entries =
        getIPAddress(family == Family::IPv4 ? QStringLiteral("IPV4") : QStringLiteral("IPV6"));
    // Capped so that a family's tags cannot reach the next family's base.
    if (entries.size() > kMaxLinesPerFamily) {
        entries.resize(kMaxLinesPerFamily);
    }
    const int existing = menu_.indexOfItemWithTag(firstTag(family));
    removeInterfaceLines(family);
    const int start = existing >= 0 ? existing : index;
    int inserted = 0;
    // Tags and positions grow together: with three entries and the block starting at 5, tags
    // base+0..2 land at 5, 6 and 7. The first failed insertion ends the block, keeping its tags
    // contiguous.
    for (const QString& entry : entries) {
        if (!menu_.insertItem(
                makeLine(QStringLiteral("Local %1").arg(entry), firstTag(family) + inserted),
                start + inserted)) {
            break;
        }
        ++inserted;
    }
    return inserted;
}

void IpAddressItems::removeInterfaceLines(Family family) {
    // Removal stops at the first missing tag, which relies on insertInterfaceLines having used
    // contiguous tags from the base.
    for (qint64 tag = firstTag(family); menu_.itemWithTag(tag) != nullptr; ++tag) {
        while (platform::MenuItem* item = menu_.itemWithTag(tag)) {
            menu_.removeItem(item);
        }
    }
}

int IpAddressItems::interfaceLineCount(Family family) const {
    int count = 0;
    // Counts from the base until a tag is missing, the same rule removeInterfaceLines follows.
    while (menu_.itemWithTag(firstTag(family) + count) != nullptr) {
        ++count;
    }
    return count;
}

// Only used when a family has no lines yet; otherwise insertInterfaceLines puts them back at their
// existing position.
int IpAddressItems::freshIndex(Family family) const {
    if (family == Family::IPv6) {
        const int ipv4 = menu_.indexOfItemWithTag(TimeMenu::kFirstIPv4Tag);
        if (ipv4 >= 0) {
            // Example: the IPv4 block starts at 2 and holds 3 lines, so IPv6 starts at 5.
            return ipv4 + interfaceLineCount(Family::IPv4);
        }
    }
    return menu_.indexOfItemWithTag(TimeMenu::kExternalIPTag) + 1;
}

// IPv4 is refreshed first, so that IPv6's fresh index counts the new IPv4 block.
void IpAddressItems::setIPV4AndIPV6IP() {
    if (settings_.showIPV4IP) {
        insertInterfaceLines(Family::IPv4, freshIndex(Family::IPv4));
    }
    if (settings_.showIPV6IP) {
        insertInterfaceLines(Family::IPv6, freshIndex(Family::IPv6));
    }
    if (linesChanged_) {
        linesChanged_();
    }
}

void IpAddressItems::stopObservingNetwork() {
    center_.reset();
    pendingFetch_.cancel();
}

// Each call takes a new number; any earlier fetch that still answers is ignored in fetchEnded.
void IpAddressItems::getIPBGThread() {
    const quint64 fetch = ++latestFetch_;
    // The preference is read again on every fetch, so a changed address applies to the next fetch
    // without a restart.
    const QString configured = PreferenceDomain::readText(kIPEchoURLKey, QString());
    const std::optional<QUrl> url = ipEchoURL(configured);
    // copyIPtoClipboard checks this to open the setting instead of copying.
    echoAddressUnusable_ = !url;
    if (!url) {
        const bool unset = configured.trimmed().isEmpty();
        // Each of these two log lines is written at most once per object, whatever the number of
        // fetches.
        if (!loggedNoEchoURL_) {
            loggedNoEchoURL_ = true;
            platform::log(
                unset ? QStringLiteral("No IP-echo address set (preference %1): the "
                                       "external IP address is not fetched")
                            .arg(kIPEchoURLKey)
                      : QStringLiteral("The IP-echo address \"%1\" is not valid").arg(configured));
        }
        // The line still gets a title that tells the user what to do.
        fetchEnded(fetch, std::nullopt,
                   QString::fromLatin1(unset ? kNoEchoURLTitle : kBadEchoURLTitle));
        return;
    }
    if (url->scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0 &&
        !loggedPlainHttp_) {
        loggedPlainHttp_ = true;
        platform::log(QStringLiteral("The IP-echo address %1 is not encrypted: anyone on the way "
                                     "can change its answer (an https address is safer)")
                          .arg(url->toString()));
    }
    // One fetch at a time: a page that never finishes must not pile up connections.
    current_.cancel();
    // A POST with a form content type, but no body is set here.
    platform::WebRequest request;
    request.verb = "POST";
    request.url = *url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       // An address needs no compression.
                       {"Accept-Encoding", "identity"}};
    request.maxBytes = kMaxReplyBytes;
    request.idleTimeout = std::chrono::milliseconds(requestTimeoutMs_);
    // The idle wait restarts with every byte: a page sending one now and then would hold the
    // fetch open for ever.
    request.deadline = request.idleTimeout;
    // An answer reached after more than three redirects is not followed further.
    request.maxRedirects = 3;
    // `this` is captured raw: the client is owned by web_, which the destructor resets before the
    // object is gone.
    current_ = web_->send(
        request, [this, fetch](const platform::WebReply& reply) { replied(fetch, reply); });
}

// The checks run from the most specific failure to the general one; a reply passing all of them
// still has to contain an address.
void IpAddressItems::replied(quint64 fetch, const platform::WebReply& reply) {
    using Failure = platform::WebReply::Failure;
    // A page sending more than an address is cut off, not read.
    if (reply.failure == Failure::TooLarge) {
        fetchEnded(fetch, std::nullopt, kNotAnAddressText);
        return;
    }
    if (reply.failure == Failure::TimedOut) {
        fetchEnded(fetch, std::nullopt, kTimedOutText);
        return;
    }
    // The page's own words (its reason phrase, its body) never reach the menu: a status code
    // is all a user needs to tell the page is failing.
    if (reply.status != 0 && (reply.status < 200 || reply.status > 299)) {
        fetchEnded(fetch, std::nullopt,
                   QStringLiteral("The IP-echo page failed (HTTP status %1)").arg(reply.status));
        return;
    }
    if (!reply.answered()) {
        // Qt's own words about the connection; capped all the same.
        fetchEnded(fetch, std::nullopt, capped(reply.error));
        return;
    }
    const std::optional<QString> address = addressFromEchoReply(reply.body);
    if (!address) {
        fetchEnded(fetch, std::nullopt, kNotAnAddressText);
        return;
    }
    platform::log(QStringLiteral("External ip: %1").arg(*address));
    fetchEnded(fetch, address, QStringLiteral("External IP: %1").arg(*address));
}

// Every way a fetch ends comes here; a failure passes nullopt, which clears the last fetched
// address.
void IpAddressItems::fetchEnded(quint64 fetch, std::optional<QString> address,
                                const QString& title) {
    // Example: fetch 1 is still running when fetch 2 starts; fetch 1's late answer arrives with 1
    // != latestFetch_ (2) and is dropped.
    if (fetch != latestFetch_) {
        return;
    }
    externalIP_ = std::move(address);
    tempIP_ = title;
    updateIPMenuWithTitle();
}

void IpAddressItems::updateIPMenuWithTitle() {
    // Without an external line in the menu, only the stored title changes.
    if (platform::MenuItem* item = menu_.itemWithTag(TimeMenu::kExternalIPTag)) {
        item->setTitle(tempIP_);
    }
}

void IpAddressItems::NetworkChanged(const platform::Notification& notification) {
    QString userInfo;
    QString object;
    // QDebug writes its formatting into the strings; noquote and nospace keep them compact for the
    // log line.
    QDebug(&userInfo).noquote().nospace() << notification.userInfo;
    QDebug(&object).noquote().nospace() << notification.object;
    platform::log(QStringLiteral("NetworkChanged: %1 userInfo=%2 self=%3 obj=%4")
                      .arg(notification.name, userInfo,
                           QString::asprintf("%p", static_cast<const void*>(this)), object));
    if (settings_.showIP) {
        getIP();
    }
    setIPV4AndIPV6IP();
}

// Fetches requested within a second collapse into one.
void IpAddressItems::getIP() {
    hasNetwork_ = true;
    // Re-arming drops the fetch still waiting: the network settles before we ask.
    pendingFetch_ = platform::Scheduler::shared().scheduleAfter(1.0, [this] { getIPBGThread(); });
}

void IpAddressItems::copyIPtoClipboard(platform::MenuItem& sender) {
    if (sender.tag() == TimeMenu::kExternalIPTag && echoAddressUnusable_ &&
        openEchoAddressSetting_) {
        openEchoAddressSetting_();
        return;
    }
    std::optional<QString> address;
    const QStringList parts = sender.title().split(QStringLiteral("):"));
    // The external line's title may be an error text: only a fetched address is copied.
    if (sender.tag() != TimeMenu::kExternalIPTag && parts.size() > 1) {
        address = parts.at(1).trimmed();
    } else if (externalIP_) {
        address = externalIP_->trimmed();
    }
    // Nothing is written to the pasteboard when there is no address, so its previous content
    // stays.
    if (!address || address->isEmpty()) {
        platform::log(QStringLiteral("No IP address to copy from \"%1\"").arg(sender.title()));
        return;
    }
    platform::Pasteboard::generalPasteboard().setString(*address);
}

// The line was just removed, so insertExternalLine finds no old position and inserts at 0.
void IpAddressItems::UpdateIP() {
    removeExternalLine();
    if (settings_.showIP) {
        insertExternalLine(0);
    }
}

std::optional<QString> IpAddressItems::getExternalIP() const {
    const platform::MenuItem* item = menu_.itemWithTag(TimeMenu::kExternalIPTag);
    if (item == nullptr) {
        return std::nullopt;
    }
    // After the first colon only: an IPv6 address has colons of its own.
    const QString& title = item->title();
    const qsizetype colon = title.indexOf(QLatin1Char(':'));
    return (colon < 0 ? title : title.mid(colon + 1)).trimmed();
}

void IpAddressItems::startObservingNetwork(
    std::unique_ptr<platform::InterfaceChangeSource> source) {
    // Only the first call creates a center; a later source is dropped unused.
    if (center_) {
        return;
    }
    center_ = std::make_unique<IXSCNotificationCenter>(kIXSCShellPattern, std::move(source));
    center_->addObserver(
        this, [this](const platform::Notification& note) { NetworkChanged(note); }, QString());
}

}  // namespace talvor
