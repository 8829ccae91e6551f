#pragma once

#include <QImage>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace talvor::platform {

// A video shown in a window: plays a file from its start, stops on request. Until the file's
// first frame is decoded, and for good when none comes (no Qt Multimedia backend, a file that
// does not load), the view shows its poster: never a black box while the media loads.
class VideoPlayer {
  public:
    virtual ~VideoPlayer() = default;
    // The view the picture is drawn in; owned by its parent widget.
    virtual QWidget* view() = 0;
    // What the view shows until a frame of the file is decoded; scaled to the view.
    virtual void setPoster(const QImage& poster) = 0;
    // Plays `file` from its beginning (again, when it is the file playing), showing the
    // poster until its first frame is decoded.
    virtual void playFromStart(const QUrl& file) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    using Factory = std::function<std::unique_ptr<VideoPlayer>(QWidget* parent)>;
    // Qt Multimedia's player drawing its frames in a plain widget (only the poster without the
    // media module).
    static std::unique_ptr<VideoPlayer> create(QWidget* parent);
};

}  // namespace talvor::platform
