#include "calendar/AppleCal.h"
#include "platform/CalendarStore.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "prefs/BoardingWinController.h"
#include "support/BuiltManual.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeClock.h"
#include "support/FakeScreens.h"
#include "support/FakeWorkspace.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "widgets/BFPageControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace talvor {
namespace {

// Records what the window asks of its video player.
class FakeVideoPlayer : public platform::VideoPlayer {
  public:
    explicit FakeVideoPlayer(QWidget* parent) : view_(new QWidget(parent)) {
        view_->setObjectName(QStringLiteral("videoView"));
    }
    QWidget* view() override { return view_; }
    void setPoster(const QImage& image) override { poster = image; }
    void playFromStart(const QUrl& file) override {
        played.push_back(file);
        playing = true;
    }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }

    QWidget* view_;
    QImage poster;
    std::vector<QUrl> played;
    bool playing = false;
};

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QLatin1String(w->metaObject()->className())
                                     : w->objectName();
}

// What a reader of `window` cannot read as it is now laid out: a label or button too small
// for its words, or another widget lying over them.
QStringList unreadableWords(QWidget& window) {
    QApplication::processEvents();  // the layout follows what the page shows
    QStringList problems;
    const QList<QWidget*> widgets = window.findChildren<QWidget*>();
    const auto shown = [&](const QWidget* w) { return w->isVisibleTo(&window); };
    for (QWidget* words : widgets) {
        QString text;
        QSize needed;
        if (auto* label = qobject_cast<QLabel*>(words)) {
            text = label->text();
            needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width()))
                                       : label->sizeHint();
        } else if (auto* button = qobject_cast<QAbstractButton*>(words)) {
            text = button->text();
            needed = button->minimumSizeHint();
        }
        if (text.isEmpty() || !shown(words)) {
            continue;
        }
        const QString name = nameOf(words);
        if (needed.width() > words->width() || needed.height() > words->height()) {
            problems << QStringLiteral("%1 is %2x%3 for words needing %4x%5")
                            .arg(name)
                            .arg(words->width())
                            .arg(words->height())
                            .arg(needed.width())
                            .arg(needed.height());
        }
        const QRect at(words->mapTo(&window, QPoint()), words->size());
        for (const QWidget* other : widgets) {
            if (other == words || !shown(other) || other->isAncestorOf(words) ||
                words->isAncestorOf(other)) {
                continue;
            }
            const QRect over(other->mapTo(&window, QPoint()), other->size());
            if (over.intersects(at)) {
                problems << QStringLiteral("%1 lies over %2").arg(nameOf(other), name);
            }
        }
    }
    return problems;
}

class prefsOnboarding : public ::testing::Test {
  protected:
    void SetUp() override {
        boarding = BoardingWinController::init([this](QWidget* parent) {
            auto p = std::make_unique<FakeVideoPlayer>(parent);
            player = p.get();
            ++playersMade;
            return p;
        });
        ASSERT_NE(boarding, nullptr);
        boarding->videoFor = [](const QString& name) {
            return QUrl(QStringLiteral("file:///videos/") + name + QStringLiteral(".webm"));
        };
        boarding->showWindow();
    }
    bool videoShown() const { return player != nullptr && player->view()->isVisible(); }
    bool videoPlaying() const { return player != nullptr && player->playing; }

    FakeVideoPlayer* player = nullptr;  // made at the first video page
    int playersMade = 0;
    std::unique_ptr<BoardingWinController> boarding;
};

TEST_F(prefsOnboarding, EachPageShowsItsOwnControls) {
    struct Row {
        bool title;  // the title label and its line
        bool video;
        bool help;
        bool cont;
        const char* titleText;
    };
    const Row rows[BoardingWinController::kPages] = {
        {false, false, true, false, ""},
        {false, false, false, false, ""},
        {true, true, false, false, "Video for turning off the desktop's clock"},
        {false, false, false, false, ""},
        {true, true, false, true, "Video for arranging the time & date items"},
    };
    // Forward, then back again: every page's state depends on that page alone.
    const int order[] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 4, 0};
    for (int page : order) {
        SCOPED_TRACE(page);
        boarding->pageControlDidSelectPageAtIndex(page);
        const Row& r = rows[page];
        EXPECT_EQ(boarding->currentPage(), page);
        EXPECT_EQ(boarding->control()->currentPage(), page);
        EXPECT_EQ(boarding->titleLbl()->isVisible(), r.title);
        EXPECT_EQ(boarding->titleLine()->isVisible(), r.title);
        EXPECT_EQ(boarding->stepsLbl()->isVisible(), r.title) << "a video's steps in words";
        EXPECT_EQ(videoShown(), r.video);
        EXPECT_EQ(videoPlaying(), r.video);
        EXPECT_EQ(boarding->currImg()->isVisible(), !r.video);
        EXPECT_EQ(boarding->btnHelpManual()->isVisible(), r.help);
        EXPECT_EQ(boarding->continueBtn()->isVisible(), r.cont);
        if (r.title) {
            EXPECT_EQ(boarding->titleLbl()->text(), QLatin1String(r.titleText));
        }
        // Nothing a page shows lies over the dots, which lead to the other pages.
        const QRect dots = boarding->control()->geometry();
        const QWidget* video = player != nullptr ? player->view() : nullptr;
        for (const QWidget* shown : std::initializer_list<const QWidget*>{
                 boarding->currImg(), boarding->titleLbl(), boarding->stepsLbl(),
                 boarding->btnHelpManual(), boarding->continueBtn(), video}) {
            if (shown != nullptr && shown->isVisible()) {
                EXPECT_FALSE(shown->geometry().intersects(dots))
                    << shown->objectName().toStdString() << " covers the page dots";
            }
        }
    }
}

// The video pages speak of this system: its desktops' clocks, and the strip's items as they
// are arranged here (the settings that show them, the strip's place), in the words the
// program's own menu and panes use.
// The manual's link says on the welcome window when nothing shows the manual, also when the
// desktop's opener only finds that out after it started.
TEST_F(prefsOnboarding, TheManualLinkSaysOnTheWindowWhenNothingShowsTheManual) {
    const test::ScopedBuiltManual manual;
    test::FakeWorkspace workspace;
    platform::Workspace::setShared(&workspace);
    boarding->pageControlDidSelectPageAtIndex(0);
    boarding->btnHelpManual()->click();
    ASSERT_EQ(workspace.openedURLs.size(), 1u);
    EXPECT_EQ(workspace.openedURLs.front().toString(), manual.page(QStringLiteral("contents")));
    workspace.sayNotOpened(workspace.openedURLs.front());
    QMessageBox* said = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("manualNotOpened") && w->isVisible()) {
            said = qobject_cast<QMessageBox*>(w);
        }
    }
    platform::Workspace::setShared(nullptr);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->parentWidget(), boarding->window());
    said->close();
}

TEST_F(prefsOnboarding, TheVideoPagesStepsAreThisSystems) {
    boarding->pageControlDidSelectPageAtIndex(4);
    const QString arrange = boarding->stepsLbl()->text();
    for (const char* words : {"Preferences...", "Time Menu", "Date Menu", "Show the time item",
                              "Show the date item", "strip"}) {
        EXPECT_TRUE(arrange.contains(QLatin1String(words))) << words;
    }
    boarding->pageControlDidSelectPageAtIndex(2);
    const QString clock = boarding->stepsLbl()->text();
    EXPECT_TRUE(clock.contains(QStringLiteral("KDE Plasma")));
    EXPECT_TRUE(clock.contains(QStringLiteral("GNOME")));
    for (const QString& text : {arrange, clock, boarding->titleLbl()->text()}) {
        for (const char* foreign : {"menubar", "menu bar", "apple", "Apple", "Command", "Mac"}) {
            EXPECT_FALSE(text.contains(QLatin1String(foreign)))
                << foreign << " in " << text.toStdString();
        }
    }
}

TEST_F(prefsOnboarding, LeavingAVideoPageStopsItsVideoAndComingBackStartsOver) {
    boarding->pageControlDidSelectPageAtIndex(4);
    ASSERT_EQ(player->played.size(), 1u);
    EXPECT_EQ(player->played.back().fileName(), QStringLiteral("5-MovingMenuItems.webm"));
    boarding->pageControlDidSelectPageAtIndex(3);
    EXPECT_FALSE(player->playing) << "a hidden video must not keep playing";
    EXPECT_FALSE(player->view()->isVisible());
    EXPECT_FALSE(boarding->continueBtn()->isVisible());
    boarding->pageControlDidSelectPageAtIndex(2);
    EXPECT_EQ(player->played.back().fileName(), QStringLiteral("3-TurningoffAppleClock.webm"));
    EXPECT_TRUE(player->playing);
    boarding->window()->close();
    EXPECT_FALSE(player->playing) << "closing the window stops the video";
}

TEST_F(prefsOnboarding, WithoutTheVideoInstalledThePicturesStandIn) {
    boarding->videoFor = [](const QString&) { return QUrl(); };
    boarding->pageControlDidSelectPageAtIndex(2);
    EXPECT_TRUE(boarding->currImg()->isVisible());
    EXPECT_FALSE(videoShown());
    EXPECT_EQ(player, nullptr) << "no video to show needs no player";
    EXPECT_TRUE(boarding->titleLbl()->isVisible());
}

// A player starts the media machinery: a welcome window read only for its pictures (and
// every first start shows it) must not pay for one, nor make a second one later.
TEST_F(prefsOnboarding, ThePlayerIsMadeAtTheFirstVideoPageAndKept) {
    for (int page : {0, 1, 3, 1}) {
        boarding->pageControlDidSelectPageAtIndex(page);
        EXPECT_EQ(playersMade, 0) << "page " << page;
    }
    boarding->pageControlDidSelectPageAtIndex(2);
    ASSERT_EQ(playersMade, 1);
    EXPECT_TRUE(videoShown());
    EXPECT_EQ(player->view()->size(), boarding->currImg()->size())
        << "the video takes the picture's place";
    const QRect picture = boarding->currImg()->geometry();
    boarding->pageControlDidSelectPageAtIndex(4);
    EXPECT_EQ(playersMade, 1);
    EXPECT_EQ(player->view()->geometry().topLeft(), picture.topLeft());
    EXPECT_EQ(player->played.size(), 2u);
}

// Page after page, as the user clicks through the dots: every word readable (no picture or
// video over the steps, none squeezed), and the window and its dots stay where they are.
TEST_F(prefsOnboarding, EveryPageIsReadableInOneSteadyWindow) {
    QWidget* w = boarding->window();
    BFPageControl* dots = boarding->control();
    const QRect window = w->geometry();
    const QRect dotsAt = dots->geometry();
    for (int page : {1, 2, 3, 4, 3, 2, 1, 0}) {
        SCOPED_TRACE(page);
        QTest::mouseClick(dots, Qt::LeftButton, {}, dots->dotRect(page).center().toPoint());
        ASSERT_EQ(boarding->currentPage(), page);
        EXPECT_EQ(unreadableWords(*w), QStringList());
        EXPECT_EQ(w->geometry(), window);
        EXPECT_EQ(dots->geometry(), dotsAt) << "the dots moved from under the pointer";
    }
}

// A video shows its page's picture the moment its page opens, not a black box until the
// media has loaded.
TEST_F(prefsOnboarding, AVideoOpensOnItsPagesPicture) {
    for (int page : {2, 4}) {
        SCOPED_TRACE(page);
        boarding->pageControlDidSelectPageAtIndex(page);
        ASSERT_TRUE(videoShown());
        EXPECT_EQ(player->poster,
                  OnboardingPictures::picture(BoardingWinController::pictureName(page),
                                              OnboardingPictures::kSize));
    }
}

TEST_F(prefsOnboarding, ClickingADotChoosesItsPage) {
    BFPageControl* dots = boarding->control();
    EXPECT_EQ(dots->numberOfPages(), BoardingWinController::kPages);
    // Centred, 50 points above the window's foot.
    const QWidget* w = boarding->window();
    EXPECT_NEAR(dots->x() + dots->width() / 2.0, w->width() / 2.0, 1.0);
    EXPECT_EQ(w->height() - (dots->y() + dots->height()), 50);
    QTest::mouseClick(dots, Qt::LeftButton, {}, dots->dotRect(3).center().toPoint());
    EXPECT_EQ(boarding->currentPage(), 3);
}

// The calendar access question is met early, in the welcome window (on every page until it
// is answered), not at the first look at a calendar. While it is open, the reminders of the
// user's own calendars still come; a refusal stops them, as the window then says.
class prefsOnboardingCalendarAccess : public prefsOnboarding {
  protected:
    void SetUp() override {
        platform::Clock::setShared(&clock);
        store.setDefaults(&defaults);
        cal.setDefaults(&defaults);
        platform::CalendarStore::setShared(&store);
        platform::CalendarStore::setConsentPrompt(
            [this](QWidget*, const std::function<void(bool)>&) { ++prompts; });
        store.calendarList = {{QStringLiteral("cal/home"), QStringLiteral("Home"),
                               platform::StoreCalendar::Type::Local, QColor(0, 150, 0), true}};
        platform::StoreOccurrence tea;
        tea.eventId = QStringLiteral("tea");
        tea.calendarId = QStringLiteral("cal/home");
        tea.title = QStringLiteral("Tea");
        tea.start = clock.now().addingTimeInterval(3600);
        tea.end = tea.start.addingTimeInterval(1800);
        tea.alarms = {{{QStringLiteral("ACTION"), QStringLiteral("DISPLAY")},
                       {QStringLiteral("TRIGGER"), QStringLiteral("-PT10M")}}};
        store.occurrences = {tea};
        prefsOnboarding::SetUp();
    }
    void TearDown() override {
        boarding.reset();
        platform::CalendarStore::setConsentPrompt(nullptr);
        platform::CalendarStore::setShared(nullptr);
        platform::Clock::setShared(nullptr);
    }
    std::size_t remindersDue() {
        return cal.eventAlarms(clock.now(), clock.now().addingTimeInterval(86400)).size();
    }
    bool asking() const {
        return boarding->allowCalendarBtn()->isVisible() &&
               boarding->denyCalendarBtn()->isVisible();
    }

    test::FakeClock clock{
        Date::fromQDateTime(QDateTime(QDate(2025, 3, 4), QTime(8, 0), QTimeZone::utc())),
        QTimeZone::utc()};
    platform::MemoryPreferenceStore prefs{QStringLiteral("test")};
    platform::UserDefaults defaults{prefs};
    test::FakeCalendarStore store;
    AppleCal cal{&store};
    int prompts = 0;
};

TEST_F(prefsOnboardingCalendarAccess, TheQuestionIsAskedOnEveryPageUntilItIsAnswered) {
    for (int page = 0; page < BoardingWinController::kPages; ++page) {
        boarding->pageControlDidSelectPageAtIndex(page);
        EXPECT_TRUE(asking()) << page;
        EXPECT_TRUE(boarding->calendarAccessLbl()->isVisible()) << page;
    }
    EXPECT_EQ(boarding->calendarAccessLbl()->text(),
              QStringLiteral("Talvor Pro would like to show and add events in your calendars, "
                             "and remind you of their alarms."));
    EXPECT_EQ(remindersDue(), 1u) << "unanswered, a reminder is not lost";

    // Closed unanswered: still nothing lost, and the question comes again next time.
    QTest::keyClick(boarding->window(), Qt::Key_Escape);
    EXPECT_FALSE(boarding->window()->isVisible());
    EXPECT_EQ(store.authorizationStatus(), platform::CalendarAccess::NotDetermined);
    EXPECT_EQ(remindersDue(), 1u);
    boarding->showWindow();

    boarding->allowCalendarBtn()->click();
    EXPECT_EQ(store.authorizationStatus(), platform::CalendarAccess::Authorized);
    EXPECT_FALSE(asking());
    EXPECT_EQ(boarding->calendarAccessLbl()->text(),
              QStringLiteral("Talvor Pro shows the events of your calendars and reminds you of "
                             "their alarms."));
    EXPECT_EQ(remindersDue(), 1u);
    // The first look at a calendar asks nothing more.
    std::optional<bool> granted;
    cal.requestCalendarAccess([&](bool g, const std::optional<QString>&) { granted = g; });
    EXPECT_EQ(granted, std::optional<bool>(true));
    EXPECT_EQ(prompts, 0);
}

TEST_F(prefsOnboardingCalendarAccess, DontAllowIsKeptAndSaysWhatItMeans) {
    boarding->pageControlDidSelectPageAtIndex(3);
    boarding->denyCalendarBtn()->click();
    EXPECT_EQ(store.authorizationStatus(), platform::CalendarAccess::Denied);
    EXPECT_FALSE(asking());
    EXPECT_EQ(boarding->calendarAccessLbl()->text(),
              QStringLiteral("Talvor Pro leaves your calendars alone: their events are not shown "
                             "and their alarms do not ring."));
    EXPECT_EQ(remindersDue(), 0u);
    // A new welcome window does not ask again.
    boarding = BoardingWinController::init({});
    boarding->showWindow();
    EXPECT_FALSE(asking());
    EXPECT_EQ(prompts, 0);
}

TEST(prefsOnboardingVideos, FoundWhereTheProgramsDataIsInstalled) {
    QTemporaryDir share;
    test::ScopedEnvVar data{"TALVOR_SYSTEM_DATA_DIR", share.path()};
    EXPECT_TRUE(OnboardingPictures::video(QStringLiteral("5-MovingMenuItems")).isEmpty());
    ASSERT_TRUE(QDir().mkpath(share.filePath(QStringLiteral("Onboarding"))));
    QFile file(share.filePath(QStringLiteral("Onboarding/5-MovingMenuItems.webm")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QUrl url = OnboardingPictures::video(QStringLiteral("5-MovingMenuItems"));
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), QFileInfo(file).absoluteFilePath());
}

// The pages show the pictures installed with the program (its own windows, rendered when it
// is built), whole; a page whose picture is missing keeps its words, and the log says so
// once, however often the page is shown.
TEST(prefsOnboardingPictures, PagesShowTheInstalledPicturesAndTheirWordsWhenOneIsMissing) {
    QTemporaryDir share;
    test::ScopedEnvVar data{"TALVOR_SYSTEM_DATA_DIR", share.path()};
    ASSERT_TRUE(QDir().mkpath(OnboardingPictures::folder()));
    QImage welcome(OnboardingPictures::kSize, QImage::Format_RGB32);
    welcome.fill(QColor(200, 30, 40));
    {
        QPainter p(&welcome);
        p.fillRect(QRect(40, 30, 100, 60), QColor(20, 40, 220));
    }
    ASSERT_TRUE(welcome.save(OnboardingPictures::folder() + BoardingWinController::pictureName(0)));
    // Made for another size: shown whole, not cut.
    QImage wide(QSize(1120, 160), QImage::Format_RGB32);
    wide.fill(QColor(20, 160, 60));
    ASSERT_TRUE(wide.save(OnboardingPictures::folder() + BoardingWinController::pictureName(1)));

    test::LogCapture log;
    auto boarding = BoardingWinController::init({});
    ASSERT_NE(boarding, nullptr);
    boarding->showWindow();
    const auto shown = [&] {
        return boarding->currImg()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    };
    boarding->pageControlDidSelectPageAtIndex(0);
    EXPECT_EQ(shown(), welcome);

    boarding->pageControlDidSelectPageAtIndex(1);
    const QImage fitted = shown();
    ASSERT_EQ(fitted.size(), OnboardingPictures::kSize);
    EXPECT_EQ(fitted.pixelColor(2, fitted.height() / 2), QColor(20, 160, 60)) << "its left end";
    EXPECT_EQ(fitted.pixelColor(fitted.width() - 3, fitted.height() / 2), QColor(20, 160, 60))
        << "its right end";
    EXPECT_NE(fitted.pixelColor(2, 2), QColor(20, 160, 60)) << "scaled whole, not stretched";

    const QString missing = BoardingWinController::pictureName(3);
    for (int i = 0; i < 2; ++i) {
        boarding->pageControlDidSelectPageAtIndex(3);
        EXPECT_EQ(shown().size(), OnboardingPictures::kSize);
        EXPECT_TRUE(boarding->currImg()->isVisible());
    }
    const QStringList said = log.lines().filter(missing);
    EXPECT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
}

// The pictures the build renders for both windows show their windows and menus whole, on the
// desktop, so no word is cut at a picture's edge: every pixel of its outermost rows and
// columns is the desktop's.
TEST(prefsOnboardingPictures, NoWordIsCutAtAPicturesEdge) {
    QStringList names;
    for (int page = 0; page < BoardingWinController::kPages; ++page) {
        names << BoardingWinController::pictureName(page);
    }
    for (int page = 0; page < TutorialWindowController::kPages; ++page) {
        names << TutorialWindowController::pictureName(page);
    }
    const QColor desktop(0x3a, 0x3f, 0x4b);
    const auto near = [&](QColor c) {
        return std::abs(c.red() - desktop.red()) + std::abs(c.green() - desktop.green()) +
                   std::abs(c.blue() - desktop.blue()) <=
               24;  // what the JPEG coding leaves of a flat field
    };
    names.removeDuplicates();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage picture(QStringLiteral(TALVOR_BUILD_SHARE_DIR "/Onboarding/") + name);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), OnboardingPictures::kSize);
        const int right = picture.width() - 1;
        const int bottom = picture.height() - 1;
        int cut = 0;
        for (int x = 0; x <= right; ++x) {
            cut += (near(picture.pixelColor(x, 0)) ? 0 : 1) +
                   (near(picture.pixelColor(x, bottom)) ? 0 : 1);
        }
        for (int y = 0; y <= bottom; ++y) {
            cut += (near(picture.pixelColor(0, y)) ? 0 : 1) +
                   (near(picture.pixelColor(right, y)) ? 0 : 1);
        }
        EXPECT_EQ(cut, 0) << "pixels of the edge that are not the desktop's";
    }
}

TEST(prefsPageDots, DotColoursAndTheirEdge) {
    BFPageControl dots;
    dots.setNumberOfPages(3);
    dots.setCurrentPage(1);
    EXPECT_EQ(dots.sizeHint().width(), 3 * 15 + 2 * 5);
    QImage image(dots.sizeHint(), QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0));
    dots.render(&image, {}, {}, QWidget::DrawChildren);
    const auto grey = [&](int dot, qreal dx, qreal dy) {
        const QPointF c = dots.dotRect(dot).center();
        return image.pixelColor(QPointF(c.x() + dx, c.y() + dy).toPoint());
    };
    const int tolerance = 2;
    for (const auto& [dot, expected] : {std::pair{0, 217}, std::pair{1, 115}, std::pair{2, 217}}) {
        SCOPED_TRACE(dot);
        const QColor centre = grey(dot, 0, 0);
        EXPECT_NEAR(centre.red(), expected, tolerance);
        EXPECT_EQ(centre.red(), centre.green());
        EXPECT_EQ(centre.green(), centre.blue());
        // Just below the dot's fill the white edge shows against the black background.
        const QColor edge = grey(dot, 0, 5.8);
        EXPECT_GT(edge.red(), 200) << "the light edge under the dot";
        // The faint ring darkens the dot's rim a little.
        const QColor rim = grey(dot, -4.9, 0);
        EXPECT_LT(rim.red(), centre.red());
    }
    // A pressed dot is grey 150.
    QImage pressed(QSize(15, 15), QImage::Format_ARGB32);
    pressed.fill(Qt::black);
    QPainter p(&pressed);
    BFPageControl::drawDot(p, QRectF(0, 0, 15, 15), false, true);
    p.end();
    EXPECT_NEAR(pressed.pixelColor(7, 7).red(), 150, tolerance);
}

TEST(prefsTutorial, TheEndsHideTheirButtonsAndTheLastOffersTheManual) {
    std::unique_ptr<TutorialWindowController> tutorial = TutorialWindowController::init();
    ASSERT_NE(tutorial, nullptr);
    tutorial->showWindow();
    struct State {
        bool back;
        bool forward;
        bool link;
    };
    const State states[TutorialWindowController::kPages] = {
        {false, true, false}, {true, true, false}, {true, false, true}};
    const auto check = [&](int page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(tutorial->currentPage(), page);
        EXPECT_EQ(tutorial->control()->currentPage(), page);
        EXPECT_EQ(tutorial->backButton()->isVisible(), states[page].back);
        EXPECT_EQ(tutorial->forwardButton()->isVisible(), states[page].forward);
        EXPECT_EQ(tutorial->linkButton()->isVisible(), states[page].link);
    };
    check(0);
    tutorial->forwardButton()->click();
    check(1);
    tutorial->forwardButton()->click();
    check(2);
    tutorial->backButton()->click();
    check(1);
    tutorial->pageControlDidSelectPageAtIndex(2);
    check(2);
}

// Page after page, by its buttons: every word readable, and the window and its dots steady.
TEST(prefsTutorial, EveryPageIsReadableInOneSteadyWindow) {
    std::unique_ptr<TutorialWindowController> tutorial = TutorialWindowController::init();
    ASSERT_NE(tutorial, nullptr);
    tutorial->showWindow();
    QWidget* w = tutorial->window();
    const QRect window = w->geometry();
    const QRect dotsAt = tutorial->control()->geometry();
    EXPECT_EQ(unreadableWords(*w), QStringList());
    for (QPushButton* step : {tutorial->forwardButton(), tutorial->forwardButton(),
                              tutorial->backButton(), tutorial->backButton()}) {
        step->click();
        SCOPED_TRACE(tutorial->currentPage());
        EXPECT_EQ(unreadableWords(*w), QStringList());
        EXPECT_EQ(w->geometry(), window);
        EXPECT_EQ(tutorial->control()->geometry(), dotsAt);
    }
}

// Without a window manager there is no title-bar button: on any page, its Close button and
// Escape take the tutorial off the screen.
TEST(prefsTutorial, CloseAndEscapeCloseIt) {
    for (const bool escape : {true, false}) {
        for (int page = 0; page < TutorialWindowController::kPages; ++page) {
            SCOPED_TRACE(testing::Message() << (escape ? "Escape" : "Close") << " on " << page);
            std::unique_ptr<TutorialWindowController> tutorial = TutorialWindowController::init();
            ASSERT_NE(tutorial, nullptr);
            tutorial->showWindow();
            tutorial->pageControlDidSelectPageAtIndex(page);
            QWidget* w = tutorial->window();
            if (escape) {
                // Where the keyboard is: a button of the window, or the window.
                QTest::keyClick(w->focusWidget() != nullptr ? w->focusWidget() : w, Qt::Key_Escape);
            } else {
                auto* close = w->findChild<QPushButton*>(QStringLiteral("closeButton"));
                ASSERT_NE(close, nullptr);
                ASSERT_TRUE(close->isVisible());
                EXPECT_EQ(close->text(), QStringLiteral("Close"));
                close->click();
            }
            EXPECT_FALSE(w->isVisible());
        }
    }
}

// Opened from the General pane, the tutorial is wholly below the strip, even without a
// window manager to place it.
TEST(prefsTutorial, OpensBelowTheStrip) {
    test::FakeScreens screens({QRectF(0, 0, 800, 600)});
    const int strip = 0;
    platform::Screens::reserve(&strip, QRectF(0, 0, 800, 24));
    std::unique_ptr<TutorialWindowController> tutorial = TutorialWindowController::init();
    ASSERT_NE(tutorial, nullptr);
    tutorial->showWindow();
    const QRect frame = tutorial->window()->frameGeometry();
    platform::Screens::reserve(&strip, QRectF());
    EXPECT_TRUE(QRect(0, 24, 800, 576).contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
}

}  // namespace
}  // namespace talvor
