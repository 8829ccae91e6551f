// The media module's video player, on a walkthrough video the program ships.
#include "platform/VideoPlayer.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace talvor;
using namespace talvor::platform;

namespace {

QColor centre(QWidget& view) {
    const QImage shown = view.grab().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

// The poster the moment the video starts, however long the media takes to load; then the
// file's own frames, drawn in the view where the layout put it.
TEST(platformVideoPlayer, ShowsItsPosterAtOnceThenTheFramesOfTheFile) {
    const QString file =
        QStringLiteral(TALVOR_BUILD_SHARE_DIR "/Onboarding/5-MovingMenuItems.webm");
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    QWidget window;
    std::unique_ptr<VideoPlayer> video = VideoPlayer::create(&window);
    ASSERT_NE(video, nullptr);
    QWidget* view = video->view();
    view->setGeometry(0, 0, 160, 90);
    QImage poster(QSize(160, 90), QImage::Format_RGB32);
    poster.fill(QColor(200, 30, 40));
    video->setPoster(poster);
    video->playFromStart(QUrl::fromLocalFile(file));
    EXPECT_EQ(centre(*view), QColor(200, 30, 40)) << "the poster, not a black box";
    EXPECT_TRUE(QTest::qWaitFor([&] { return centre(*view) != QColor(200, 30, 40); }, 20000))
        << "no frame of the video was drawn";
    video->stop();
    // Played again, it opens on its poster again until its first frame.
    video->playFromStart(QUrl::fromLocalFile(file));
    EXPECT_EQ(centre(*view), QColor(200, 30, 40));
    video->stop();
}

}  // namespace
