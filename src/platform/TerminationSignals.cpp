#include "TerminationSignals.h"

#include "Log.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <utility>

namespace talvor::platform {
namespace {

int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// What each signal did before, put back at the end.
struct sigaction gPrevious[std::size(kSignals)];
bool gTaken[std::size(kSignals)] = {};

// Runs in signal context: only write(2), and errno left as found.
void onSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (gPipe[0] >= 0) {
        log(QStringLiteral("TerminationSignals: already installed"));
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPipe) != 0) {
        log(QStringLiteral("Quitting by signal will not save: no socket pair"));
        return;
    }
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        const int s = kSignals[i];
        ::sigaction(s, nullptr, &gPrevious[i]);
        // Started with `nohup`, or in the background of a script: a hang-up or an interrupt
        // the starter chose to ignore must not quit us.
        if (s != SIGTERM && gPrevious[i].sa_handler == SIG_IGN) {
            continue;
        }
        gTaken[i] = ::sigaction(s, &action, nullptr) == 0;
    }
}

TerminationSignals::~TerminationSignals() {
    if (notifier_ == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (std::exchange(gTaken[i], false)) {
            ::sigaction(kSignals[i], &gPrevious[i], nullptr);
        }
    }
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

std::optional<int> TerminationSignals::pending() const {
    unsigned char byte = 0;
    if (notifier_ != nullptr && ::recv(gPipe[0], &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1) {
        return byte;
    }
    return std::nullopt;
}

void TerminationSignals::drain() {
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1) {
        emit terminationRequested(byte);
    }
}

}  // namespace talvor::platform
