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

    BodyInflater(BodyInflater&&) noexcept;
    BodyInflater& operator=(BodyInflater&&) noexcept;
    ~BodyInflater();

    // Appends what `input` inflates to onto `out`, while `out` holds fewer than `limit` bytes;
    // false when the input is not what it claims to be.
    bool inflate(QByteArrayView input, QByteArray& out, qint64 limit);
    // Whether every stream begun has ended: a body cut short has not.
    bool ended() const { return ended_; }

  private:
    BodyInflater();

    std::unique_ptr<z_stream_s> stream_;
    bool started_ = false;  // some input has come
    bool ended_ = true;
    bool triedRaw_ = false;
};

}  // namespace talvor::platform
