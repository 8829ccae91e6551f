#include "QtVideoPlayer.h"

#include "platform/Log.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

namespace talvor::platform {
namespace {

// Draws the latest decoded frame, or the poster before the first: a plain widget, laid out
// as any other (a native video window would sit over its neighbours and show black until the
// media has started).
class FrameView : public QWidget {
  public:
    explicit FrameView(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("videoView"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void setPoster(const QImage& poster) {
        poster_ = poster;
        update();
    }
    void setFrame(const QVideoFrame& frame) {
        frame_ = frame;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        if (frame_.isValid()) {
            QVideoFrame::PaintOptions options;
            options.aspectRatioMode = Qt::KeepAspectRatio;
            options.backgroundColor = palette().window().color();
            frame_.paint(&p, QRectF(rect()), options);
        } else if (!poster_.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(rect()), poster_);
        }
    }

  private:
    QImage poster_;
    QVideoFrame frame_;
};

class QtVideoPlayer : public VideoPlayer {
  public:
    explicit QtVideoPlayer(QWidget* parent) : view_(new FrameView(parent)) {
        audio_.setMuted(true);  // the walkthrough videos have no sound to offer
        player_.setAudioOutput(&audio_);
        player_.setVideoOutput(&sink_);
        // Frames come from the decoder's thread; the view takes them on its own.
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, view_,
                         [view = view_](const QVideoFrame& frame) { view->setFrame(frame); });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, view_,
                         [](QMediaPlayer::Error, const QString& text) {
                             log(QStringLiteral("Video: %1").arg(text));
                         });
    }
    QWidget* view() override { return view_; }
    void setPoster(const QImage& poster) override { view_->setPoster(poster); }
    void playFromStart(const QUrl& file) override {
        view_->setFrame(QVideoFrame());
        if (player_.source() != file) {
            player_.setSource(file);
        }
        player_.setPosition(0);
        player_.play();
    }
    void stop() override { player_.stop(); }
    bool isPlaying() const override {
        return player_.playbackState() == QMediaPlayer::PlayingState;
    }

  private:
    FrameView* view_;  // owned by its parent widget, which may go first
    QMediaPlayer player_;
    QAudioOutput audio_;
    QVideoSink sink_;
};

}  // namespace

std::unique_ptr<VideoPlayer> makeQtVideoPlayer(QWidget* parent) {
    return std::make_unique<QtVideoPlayer>(parent);
}

}  // namespace talvor::platform
