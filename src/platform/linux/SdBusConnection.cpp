/*
 * Drives an sd-bus session connection from the Qt event loop of the thread that opened it. Two
 * socket notifiers on the bus descriptor and a single-shot timer all call process, which handles
 * up to kMessagesPerPass messages and then calls arm. arm asks sd-bus what to wait for next:
 * POLLOUT enables the write notifier, and the bus's deadline sets the timer. Callers that queue a
 * message outside process call sent, so that arm sees the new output. A negative sd-bus result
 * closes the connection and emits lost. The sdbus helpers marshal Qt strings, variants, maps and
 * integer lists into and out of messages, each returning sd-bus's result code.
 */
#include "SdBusConnection.h"

#include <QSocketNotifier>

#include <systemd/sd-bus.h>

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace talvor::platform {
namespace {

// Messages read in one pass of the event loop: a flooding bus must not starve the windows.
constexpr int kMessagesPerPass = 64;

// sd-bus returns negated errno values, so -ENOENT is reported as strerror(ENOENT)'s text.
QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(-error));
}

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // This is the clock sd-bus uses for its deadlines, counted in microseconds.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000U +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
}

}  // namespace

void SdBusSlotRelease::operator()(sd_bus_slot* slot) const {
    sd_bus_slot_unref(slot);
}

std::unique_ptr<SdBusConnection> SdBusConnection::openSession(QString* error) {
    sd_bus* bus = nullptr;
    const int opened = sd_bus_open_user(&bus);
    if (opened < 0) {
        if (error != nullptr) {
            *error = reasonOf(opened);
        }
        return nullptr;
    }
    // The constructor is private: only openSession makes a connection, and only from a bus that
    // opened.
    return std::unique_ptr<SdBusConnection>(new SdBusConnection(bus));
}

SdBusConnection::SdBusConnection(sd_bus* bus) : bus_(bus) {
    const int fd = sd_bus_get_fd(bus_);
    reader_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writer_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A socket that is ready for writing would wake the loop without end, so arm enables this
    // notifier only while sd-bus has output queued.
    writer_->setEnabled(false);
    connect(reader_, &QSocketNotifier::activated, this, &SdBusConnection::process);
    connect(writer_, &QSocketNotifier::activated, this, &SdBusConnection::process);
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, &SdBusConnection::process);
    // Arming at once picks up the queued greeting and any deadline.
    arm();
}

SdBusConnection::~SdBusConnection() {
    // The notifiers go before the bus, so that none of them watches a closed descriptor.
    delete reader_;
    delete writer_;
    // Slots still held elsewhere keep the object alive until they go; the socket closes now.
    sd_bus_close_unref(bus_);
}

void SdBusConnection::sent() {
    // Inside process, arm runs at the end of the pass anyway.
    if (!processing_) {
        arm();
    }
}

void SdBusConnection::process() {
    // processing_ keeps a nested wake-up from re-entering while sd_bus_process is running
    // handlers.
    if (!isOpen() || processing_) {
        return;
    }
    processing_ = true;
    int result = 0;
    for (int i = 0; i < kMessagesPerPass; ++i) {
        result = sd_bus_process(bus_, nullptr);
        // Zero means there is nothing more to do now; a negative result is an error that is
        // handled below.
        if (result <= 0) {
            break;
        }
    }
    processing_ = false;
    if (result < 0) {
        close(reasonOf(result));
        return;
    }
    // When a capped pass leaves messages unread, sd-bus reports a deadline of now, so arm starts a
    // zero timer and the rest is read on the next pass.
    arm();
}

void SdBusConnection::arm() {
    if (!isOpen()) {
        return;
    }
    const int events = sd_bus_get_events(bus_);
    if (events < 0) {
        close(reasonOf(events));
        return;
    }
    writer_->setEnabled((events & POLLOUT) != 0);
    // The earliest deadline of a call waiting for its answer; now when messages already read
    // wait to be handled.
    std::uint64_t until = 0;
    // UINT64_MAX means there is no deadline, so no timer is set.
    if (sd_bus_get_timeout(bus_, &until) < 0 || until == UINT64_MAX) {
        timeout_.stop();
        return;
    }
    const std::uint64_t now = monotonicMicroseconds();
    // Rounded up to whole milliseconds so the timer never fires early: 1500 µs left gives 2 ms.
    const std::uint64_t waitMs = until > now ? (until - now + 999) / 1000 : 0;
    // Capped at one day to fit QTimer's int milliseconds; when that wait ends, process runs and
    // arms again.
    timeout_.start(static_cast<int>(std::min<std::uint64_t>(waitMs, 24U * 3600U * 1000U)));
}

void SdBusConnection::close(const QString& reason) {
    reader_->setEnabled(false);
    writer_->setEnabled(false);
    timeout_.stop();
    // The object stays for the slots that still name it; nothing more goes over it.
    sd_bus_close(bus_);
    closed_ = true;
    // Emitted after closed_ is set, so handlers already see isOpen() as false.
    emit lost(reason);
}

namespace sdbus {

int appendString(sd_bus_message* message, const QString& text) {
    // The temporary QByteArray lives until the end of the full expression, which covers the call
    // that copies the string into the message.
    return sd_bus_message_append_basic(message, 's', text.toUtf8().constData());
}

int appendVariant(sd_bus_message* message, const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            // sd-bus reads a 'b' argument from the variadic list as an int, hence the cast.
            return sd_bus_message_append(message, "v", "b", static_cast<int>(value.toBool()));
        case QMetaType::Int:
            return sd_bus_message_append(message, "v", "i", value.toInt());
        case QMetaType::UInt:
            return sd_bus_message_append(message, "v", "u", value.toUInt());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            int r = sd_bus_message_open_container(message, 'v', "ay");
            if (r >= 0) {
                r = sd_bus_message_append_array(message, 'y', bytes.constData(),
                                                static_cast<size_t>(bytes.size()));
            }
            return r < 0 ? r : sd_bus_message_close_container(message);
        }
        // Every other type, doubles included, is sent as its string form.
        default:
            return sd_bus_message_append(message, "v", "s", value.toString().toUtf8().constData());
    }
}

int appendVariantMap(sd_bus_message* message, const QVariantMap& map) {
    // Stops at the first failure; the outer container is closed only when every entry went in.
    int r = sd_bus_message_open_container(message, 'a', "{sv}");
    for (auto it = map.begin(); r >= 0 && it != map.end(); ++it) {
        r = sd_bus_message_open_container(message, 'e', "sv");
        if (r >= 0) {
            r = appendString(message, it.key());
        }
        if (r >= 0) {
            r = appendVariant(message, it.value());
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(message);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(message);
}

int readStrings(sd_bus_message* message, QStringList* into) {
    char** strings = nullptr;
    const int r = sd_bus_message_read_strv(message, &strings);
    if (r < 0) {
        return r;
    }
    // sd-bus hands over a NULL-terminated array that it allocated, and both each string and the
    // array itself are freed here.
    for (char** s = strings; s != nullptr && *s != nullptr; ++s) {
        into->append(QString::fromUtf8(*s));
        std::free(*s);
    }
    std::free(strings);
    return r;
}

int readIntegers(sd_bus_message* message, QList<int>* into) {
    const void* data = nullptr;
    size_t size = 0;
    const int r = sd_bus_message_read_array(message, 'i', &data, &size);
    if (r < 0) {
        return r;
    }
    // The array is borrowed from the message, so it is copied out here: a size of 12 bytes gives 3
    // integers.
    const auto count = static_cast<qsizetype>(size / sizeof(std::int32_t));
    into->resize(count);
    if (count > 0) {
        std::memcpy(into->data(), data, static_cast<size_t>(count) * sizeof(std::int32_t));
    }
    return r;
}

int appendIntegers(sd_bus_message* message, const QList<int>& values) {
    return sd_bus_message_append_array(message, 'i', values.constData(),
                                       static_cast<size_t>(values.size()) * sizeof(int));
}

}  // namespace sdbus

}  // namespace talvor::platform
