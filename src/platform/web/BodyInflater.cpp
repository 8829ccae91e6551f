#include "BodyInflater.h"

#include <QList>

#include <zlib.h>

#include <algorithm>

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
    // 32 more: a gzip or a zlib header, whichever comes.
    if (inflateInit2(inflater.stream_.get(), MAX_WBITS + 32) != Z_OK) {
        inflater.stream_.reset();
        return std::nullopt;
    }
    return inflater;
}

BodyInflater::BodyInflater() : stream_(std::make_unique<z_stream>()) {}

BodyInflater::BodyInflater(BodyInflater&&) noexcept = default;
BodyInflater& BodyInflater::operator=(BodyInflater&& other) noexcept {
    if (this != &other) {
        if (stream_) {
            inflateEnd(stream_.get());
        }
        stream_ = std::move(other.stream_);
        started_ = other.started_;
        ended_ = other.ended_;
        triedRaw_ = other.triedRaw_;
    }
    return *this;
}

BodyInflater::~BodyInflater() {
    if (stream_) {
        inflateEnd(stream_.get());
    }
}

bool BodyInflater::inflate(QByteArrayView input, QByteArray& out, qint64 limit) {
    z_stream& s = *stream_;
    const bool first = !started_;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uInt>(input.size());
    while (s.avail_in > 0 && out.size() < limit) {
        if (ended_) {
            // gzip allows several members one after another.
            if (started_ && inflateReset(&s) != Z_OK) {
                return false;
            }
            started_ = true;
            ended_ = false;
        }
        const qsizetype before = out.size();
        const auto room = static_cast<qsizetype>(std::min(limit - before, kStepBytes));
        out.resize(before + room);
        s.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        s.avail_out = static_cast<uInt>(room);
        const int result = ::inflate(&s, Z_NO_FLUSH);
        out.resize(before + room - static_cast<qsizetype>(s.avail_out));
        if (result == Z_STREAM_END) {
            ended_ = true;
        } else if (result == Z_DATA_ERROR && first && !triedRaw_ && s.total_out == 0) {
            // Some servers send "deflate" without the zlib header around it.
            triedRaw_ = true;
            if (inflateEnd(&s) != Z_OK || inflateInit2(&s, -MAX_WBITS) != Z_OK) {
                return false;
            }
            s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
            s.avail_in = static_cast<uInt>(input.size());
        } else if (result == Z_BUF_ERROR) {
            break;  // wants more input
        } else if (result != Z_OK) {
            return false;
        }
    }
    return true;
}

}  // namespace talvor::platform
