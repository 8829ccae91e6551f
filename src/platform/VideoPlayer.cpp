/*
 * Picks the video player at creation: the media backend's player when mediaBackend() yields one,
 * else a player that only shows the poster in a label and whose playing calls do nothing.
 */
#include "VideoPlayer.h"

#include "MediaBackend.h"

#include <QLabel>

namespace talvor::platform {
namespace {

// Without the media module: the poster stays where the video would be.
class NoVideoPlayer : public VideoPlayer {
  public:
    // The label belongs to `parent`, which deletes it; view_ is never freed here.
    explicit NoVideoPlayer(QWidget* parent) : view_(new QLabel(parent)) {
        view_->setObjectName(QStringLiteral("videoView"));
        view_->setScaledContents(true);
    }
    QWidget* view() override { return view_; }
    void setPoster(const QImage& poster) override { view_->setPixmap(QPixmap::fromImage(poster)); }
    void playFromStart(const QUrl&) override {}
    void stop() override {}
    bool isPlaying() const override { return false; }

  private:
    QLabel* view_;
};

}  // namespace

std::unique_ptr<VideoPlayer> VideoPlayer::create(QWidget* parent) {
    if (MediaBackend* media = mediaBackend()) {
        return media->videoPlayer(parent);
    }
    return std::make_unique<NoVideoPlayer>(parent);
}

}  // namespace talvor::platform
