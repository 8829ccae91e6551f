#include "Clock.h"

#include "Log.h"
#include "SharedInstance.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

namespace talvor::platform {
namespace {

// The zone files, in the folder that holds them.
const QStringList kZoneFiles = {QStringLiteral("localtime"), QStringLiteral("timezone")};
// TZ cannot be watched; it and any missed file event are caught by this slow poll.
constexpr int kZonePollMs = 30000;

QByteArray systemZoneId(const QString& etc) {
    QByteArray tz = qgetenv("TZ");
    if (!tz.isEmpty()) {
        return tz;
    }
    const QFileInfo link(etc + QStringLiteral("/localtime"));
    if (link.isSymLink()) {
        return QFile::encodeName(link.symLinkTarget());
    }
    return QTimeZone::systemTimeZoneId();
}

}  // namespace

Clock::~Clock() {
    SharedInstance<Clock>::withdraw(this);
}

Clock& Clock::shared() {
    return SharedInstance<Clock>::getOr(&Clock::system);
}

Clock& Clock::system() {
    static SystemClock* clock = new SystemClock();
    return *clock;
}

void Clock::setShared(Clock* clock) {
    SharedInstance<Clock>::setStandIn(clock);
}

SystemClock::SystemClock(QObject* parent) : SystemClock(QStringLiteral("/etc"), parent) {}

SystemClock::SystemClock(QString etcFolder, QObject* parent)
    : Clock(parent), etc_(std::move(etcFolder)), zoneId_(systemZoneId(etc_)) {
    watcher_ = new QFileSystemWatcher(this);
    const auto changed = [this] {
        watchZoneFiles();
        checkZone();
    };
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    // timedatectl and the desktops' settings replace the localtime link with a new one: the
    // file watch follows the old link to a zone file that never changes, the folder hears it.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    watcher_->addPath(etc_);
    watchZoneFiles();
    zonePoll_ = new QTimer(this);
    zonePoll_->setInterval(kZonePollMs);
    connect(zonePoll_, &QTimer::timeout, this, &SystemClock::checkZone);
    zonePoll_->start();
    armJumpDetector();
}

SystemClock::~SystemClock() {
    if (jumpFd_ >= 0) {
        ::close(jumpFd_);
    }
}

Date SystemClock::now() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromUnix(std::chrono::duration<double>(since).count());
}

double SystemClock::monotonic() const {
    // CLOCK_BOOTTIME counts a suspend, so a timer due during one fires on waking.
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double SystemClock::secondsAsleep() const {
    // CLOCK_MONOTONIC stops while the machine sleeps; CLOCK_BOOTTIME runs on.
    timespec awake{};
    ::clock_gettime(CLOCK_MONOTONIC, &awake);
    const double boot = monotonic();
    return std::max(0.0, boot - (static_cast<double>(awake.tv_sec) +
                                 static_cast<double>(awake.tv_nsec) * 1e-9));
}

QTimeZone SystemClock::currentZone() const {
    return QTimeZone::systemTimeZone();
}

void SystemClock::watchZoneFiles() {
    // A replaced file drops out of the watch list; add it back.
    for (const QString& name : kZoneFiles) {
        const QString f = etc_ + QLatin1Char('/') + name;
        if (QFileInfo::exists(f) && !watcher_->files().contains(f)) {
            watcher_->addPath(f);
        }
    }
}

void SystemClock::checkZone() {
    const QByteArray id = systemZoneId(etc_);
    if (id == zoneId_) {
        return;
    }
    zoneId_ = id;
    ::tzset();
    log(QStringLiteral("The time zone changed to %1")
            .arg(QString::fromUtf8(QTimeZone::systemTimeZoneId())));
    emit zoneChanged();
}

// A realtime timer armed far in the future with TFD_TIMER_CANCEL_ON_SET wakes us when
// anyone sets the clock; reading it then fails with ECANCELED.
void SystemClock::armJumpDetector() {
    if (jumpFd_ < 0) {
        jumpFd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (jumpFd_ < 0) {
            log(QStringLiteral("Clock changes will not be noticed: timerfd is unavailable"));
            return;
        }
        jumpNotifier_ = new QSocketNotifier(jumpFd_, QSocketNotifier::Read, this);
        connect(jumpNotifier_, &QSocketNotifier::activated, this, &SystemClock::onJumpDetected);
    }
    itimerspec spec{};
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    if (::timerfd_settime(jumpFd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) !=
        0) {
        log(QStringLiteral("Clock changes will not be noticed: the timer could not be armed"));
    }
}

void SystemClock::onJumpDetected() {
    uint64_t expirations = 0;
    const ssize_t n = ::read(jumpFd_, &expirations, sizeof expirations);
    if (n < 0 && errno == ECANCELED) {
        armJumpDetector();
        emit timeJumped();
        checkZone();
    }
}

}  // namespace talvor::platform
