#include "BodyInflater.h"

#include <QList>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace talvor::platform {
namespace {

// The codings named, in the order applied, without "identity".
QList<QByteArray> codingsOf(const QByteArray& contentEncoding) {
    QList<QByteArray> out;
    for (const QByteArray& part : contentEncoding.split(',')) {
        const QByteArray coding = part.trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity") {
            out.append(coding);
        }
    }
    return out;
}

// Output made at a time: a small answer needs no large buffer.
constexpr qint64 kStepBytes = 64 * 1024;
// Input given to zlib at a time, whose counts are 32 bits wide.
constexpr qsizetype kMostInput = std::numeric_limits<uInt>::max();

bool isGzip(unsigned char first, unsigned char second) {
    return first == 0x1f && second == 0x8b;
}

bool isZlib(unsigned char first, unsigned char second) {
    return (first & 0x0f) == Z_DEFLATED && ((first << 8) | second) % 31 == 0;
}

}  // namespace

bool BodyInflater::needed(const QByteArray& contentEncoding) {
    return !codingsOf(contentEncoding).isEmpty();
}

std::optional<BodyInflater> BodyInflater::forEncoding(const QByteArray& contentEncoding) {
    const QList<QByteArray> codings = codingsOf(contentEncoding);
    if (codings.size() != 1 ||
        (codings[0] != "gzip" && codings[0] != "x-gzip" && codings[0] != "deflate")) {
        return std::nullopt;
    }
    BodyInflater inflater;
    // Made ready here; the first bytes of each stream set its wrapping.
    if (inflateInit2(inflater.stream_.get(), MAX_WBITS + 32) != Z_OK) {
        return std::nullopt;
    }
    return inflater;
}

BodyInflater::BodyInflater() : stream_(new z_stream()) {}

void BodyInflater::StreamEnd::operator()(z_stream_s* stream) const noexcept {
    inflateEnd(stream);  // harmless on a stream never made ready
    delete stream;
}

bool BodyInflater::step(QByteArrayView& input, QByteArray& out, qint64 limit) {
    z_stream& s = *stream_;
    bool full = false;
    // zlib may hold back output for input it has taken: a step that filled its room is
    // followed by another, with input or without.
    do {
        const QByteArrayView slice = input.first(std::min(input.size(), kMostInput));
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(slice.data()));
        s.avail_in = static_cast<uInt>(slice.size());
        const qsizetype before = out.size();
        const auto room = static_cast<qsizetype>(std::min(limit - before, kStepBytes));
        out.resize(before + room);
        s.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        s.avail_out = static_cast<uInt>(room);
        const int result = ::inflate(&s, Z_NO_FLUSH);
        out.resize(before + room - static_cast<qsizetype>(s.avail_out));
        input = input.sliced(slice.size() - static_cast<qsizetype>(s.avail_in));
        full = s.avail_out == 0;
        if (result == Z_STREAM_END) {
            state_ = State::Between;
            return true;
        }
        if (result == Z_BUF_ERROR) {
            return true;  // nothing more without more input
        }
        if (result != Z_OK) {
            return false;
        }
    } while ((!input.isEmpty() || full) && out.size() < limit);
    return true;
}

bool BodyInflater::inflate(QByteArrayView input, QByteArray& out, qint64 limit) {
    // A first byte held from the last call comes first.
    QByteArray joined;
    if (!held_.isEmpty()) {
        joined = std::exchange(held_, QByteArray()) + input.toByteArray();
        input = joined;
    }
    while (!input.isEmpty() && out.size() < limit && state_ != State::Done) {
        if (state_ == State::Start || state_ == State::Between) {
            // A stream's first two bytes tell what it is.
            if (input.size() < 2) {
                held_ = input.toByteArray();
                return true;
            }
            const auto first = static_cast<unsigned char>(input[0]);
            const auto second = static_cast<unsigned char>(input[1]);
            if (state_ == State::Between && !isGzip(first, second)) {
                // Not another gzip member: bytes some servers leave after the body.
                state_ = State::Done;
                break;
            }
            // "deflate" comes in zlib's wrapping or, from some servers, bare.
            const bool wrapped = isGzip(first, second) || isZlib(first, second);
            if (inflateReset2(stream_.get(), wrapped ? MAX_WBITS + 32 : -MAX_WBITS) != Z_OK) {
                return false;
            }
            state_ = State::Inside;
        }
        if (!step(input, out, limit)) {
            return false;
        }
        if (state_ == State::Inside) {
            break;  // the input is used up, or the limit met
        }
    }
    return true;
}

}  // namespace talvor::platform
