#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

struct z_stream_s;

namespace talvor::platform {

// Inflates a body sent gzip'd or deflated, as it streams, never past the output it is allowed.
// Qt's own inflating runs ahead of the reader (it counts the whole body as it comes, and gives
// up on a large one with an error of its own), so a cap could never see it in time.
class BodyInflater {
  public:
    // For a Content-Encoding header; none where it names a coding this cannot undo (or several).
    // An empty one, or "identity", needs no inflater either: `needed` tells the two apart.
    static std::optional<BodyInflater> forEncoding(const QByteArray& contentEncoding);
    static bool needed(const QByteArray& contentEncoding);

    // Appends what `input` inflates to onto `out`, while `out` holds fewer than `limit` bytes;
    // false when the input is not what it claims to be.
    bool inflate(QByteArrayView input, QByteArray& out, qint64 limit);
    // Whether the body has come to an end: one cut short has not.
    bool ended() const { return state_ == State::Between || state_ == State::Done; }

  private:
    enum class State {
        Start,    // before the first stream: its first bytes tell its wrapping
        Inside,   // within a stream
        Between,  // a stream ended: another gzip member may follow
        Done,     // what follows the last stream is not read
    };

    BodyInflater();
    // Inflates from `input` (taking what it uses) until a stream ends, the input is used up, or
    // `out` holds `limit` bytes; false when the input is damaged.
    bool step(QByteArrayView& input, QByteArray& out, qint64 limit);

    // Ends zlib's use of a stream before it goes.
    struct StreamEnd {
        void operator()(z_stream_s* stream) const noexcept;
    };

    std::unique_ptr<z_stream_s, StreamEnd> stream_;
    State state_ = State::Start;
    QByteArray held_;  // a stream's first byte, until its second comes
};

}  // namespace talvor::platform
