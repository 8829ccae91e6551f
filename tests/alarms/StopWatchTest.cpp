// The stopwatch on the fake clock: its time texts, the start-time titles, the stored
// settings, start/lap/stop/reset, the count-down to ZERO with its sound, the arrows, the keys
// and the distributed notification's objects.
#include "AlarmsTestSupport.h"

#include "alarms/StopWatch.h"
#include "platform/Log.h"
#include "platform/Screens.h"
#include "support/FakeScreens.h"
#include "support/FakeSoundPlayer.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>

namespace talvor::test {
namespace {

struct FormatCase {
    double seconds;
    int32_t resolution;
    const char* text;
};

// Rounded to the resolution before the split: 59.7 s never reads "00:60".
TEST(alarmsStopWatchText, FormatTable) {
    const FormatCase cases[] = {
        {0, 1, "00:00.0"},        {5.24, 1, "00:05.2"},    {59.7, 1, "00:59.7"},
        {59.96, 1, " 1:00.0"},    {75.7, 1, " 1:15.7"},    {3599.96, 1, "1:00:00.0"},
        {3725.3, 1, "1:02:05.0"}, {0, 10, "00:00"},        {59.4, 10, "00:59"},
        {59.7, 10, "01:00"},      {75.7, 10, "01:16"},     {3599.6, 10, "1:00:00"},
        {3725.3, 10, "1:02:05"},  {59.7, 60, "0:00 min."}, {3725.3, 60, "1:02 min."},
        {-3, 10, "00:00"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatStopwatchTime(c.seconds, c.resolution), QString::fromLatin1(c.text));
    }
}

TEST(alarmsStopWatchText, StartTimeTitles) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0 sec"},
        {30, "30 sec"},
        {60, "1 min"},
        {90, "1 min, 30 sec"},
        {3600, "1 hour"},
        {7200, "2 hours"},
        {3605, "1 hour, 5 sec"},
        {5400, "1 hour, 30 min"},
        {9000, "2 hours, 30 min"},
        {3725, "1 hour, 2 min, 5 sec"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(startTimeTitle(seconds), QString::fromLatin1(text));
    }
}

// The stored text round-trips; a window layer written as a long reads the same.
TEST(alarmsStopWatchText, SettingsRoundTrip) {
    const StopWatchSettings s{10, 1, 1, 90.5};
    EXPECT_EQ(s.text(), QStringLiteral("R[10] D[1] W[1] C[90.5]"));
    EXPECT_EQ(StopWatchSettings::parse(s.text()), s);
    EXPECT_EQ(StopWatchSettings::parse(QStringLiteral("R[1] D[0] W[0] C[70000]"))->countDown,
              70000.0);
    EXPECT_FALSE(StopWatchSettings::parse(QStringLiteral("nonsense")).has_value());
}

class StopWatch : public AlarmsTest {
  protected:
    StopWatchWinController& make() {
        window_.emplace();
        return *window_;
    }
    void TearDown() override {
        window_.reset();
        AlarmsTest::TearDown();
    }
    void key(int k, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&*window_, &press);
    }
    std::optional<StopWatchWinController> window_;
};

using alarmsStopWatch = StopWatch;

// Counting up in tenths: start, a look while running (the lap), stop keeps the time, start
// goes on from it, reset returns to zero.
TEST_F(alarmsStopWatch, StartLapStopReset) {
    StopWatchWinController& w = make();
    EXPECT_EQ(w.text(), QStringLiteral("00:00.0"));
    w.startButton()->click();
    EXPECT_TRUE(w.isRunning());
    EXPECT_EQ(w.startButton()->property("tag").toInt(), 1);
    scheduler_.advanceBy(12.32);
    EXPECT_EQ(w.text(), QStringLiteral("00:12.3"));
    scheduler_.advanceBy(50.0);
    EXPECT_EQ(w.text(), QStringLiteral(" 1:02.3"));
    w.startButton()->click();
    EXPECT_FALSE(w.isRunning());
    EXPECT_NEAR(w.timeCounter(), 62.32, 1e-6);
    scheduler_.advanceBy(100.0);
    EXPECT_EQ(w.text(), QStringLiteral(" 1:02.3")) << "stopped";
    w.StartClock();
    scheduler_.advanceBy(2.0);
    EXPECT_NEAR(w.timeCounter(), 64.32, 0.11);
    w.ResetClock();
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.text(), QStringLiteral("00:00.0"));
}

// A count-down ends by itself at zero: "ZERO", the end sound once, the button back to Start.
TEST_F(alarmsStopWatch, CountDownEndsAtZeroWithTheSound) {
    FakeSoundSystem sounds(scheduler_);
    StopWatchWinController& w = make();
    const QString bell = w.swSound()->itemData(w.swSound()->currentIndex()).toString();
    sounds.addSound(bell, 2.0);
    w.SetCountDown(5.0);
    w.StartClock();
    scheduler_.advanceBy(2.05);
    EXPECT_EQ(w.text(), QStringLiteral("00:03.0"));
    scheduler_.advanceBy(3.2);
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.text(), QStringLiteral("ZERO"));
    EXPECT_EQ(w.startButton()->property("tag").toInt(), 0);
    if (!bell.isEmpty()) {
        EXPECT_EQ(sounds.created.size(), 1u);
    }
}

// A count-down that ran out resets to the time it started from, as one stopped short does,
// and keeps it for the next opening.
TEST_F(alarmsStopWatch, ResetAfterZeroGivesTheStartAgain) {
    StopWatchWinController& w = make();
    QRadioButton* down = nullptr;
    for (QRadioButton* b : w.findChildren<QRadioButton*>()) {
        if (b->text() == QLatin1String("Down")) {
            down = b;
        }
    }
    ASSERT_NE(down, nullptr);
    down->click();
    QComboBox* starts = w.startingAt();
    int item = -1;
    for (int i = 0; i < starts->count() && item < 0; ++i) {
        const int seconds = starts->itemData(i).toInt();
        item = seconds > 0 && seconds < 600 ? i : -1;
    }
    ASSERT_GE(item, 0) << "a start time under ten minutes";
    const double start = starts->itemData(item).toDouble();
    starts->setCurrentIndex(item);
    emit starts->activated(item);
    const QString startText = formatStopwatchTime(start, w.resolution());
    EXPECT_EQ(w.text(), startText);

    w.startButton()->click();
    scheduler_.advanceBy(start + 0.5);
    ASSERT_EQ(w.text(), QStringLiteral("ZERO"));
    auto* reset = w.findChild<QPushButton*>(QStringLiteral("resetButton"));
    ASSERT_NE(reset, nullptr);
    reset->click();
    EXPECT_EQ(w.text(), startText);
    EXPECT_EQ(starts->currentIndex(), item);

    // It counts down from there again, and the window keeps it when it closes.
    w.startButton()->click();
    scheduler_.advanceBy(1.05);
    EXPECT_EQ(w.text(), formatStopwatchTime(start - 1.0, w.resolution()));
    scheduler_.advanceBy(start);
    ASSERT_EQ(w.text(), QStringLiteral("ZERO"));
    w.close();
    const std::optional<StopWatchSettings> kept =
        StopWatchSettings::parse(defaults_.stringForKey(QStringLiteral("swSettings")));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->countDown, start);
}

// The window's list of start times reads one way: hours written out, minutes and seconds by
// their symbols, the parts a comma apart.
TEST_F(alarmsStopWatch, TheStartListReadsOneWay) {
    StopWatchWinController& w = make();
    QStringList titles;
    for (int i = 0; i < w.startingAt()->count(); ++i) {
        if (!w.startingAt()->itemText(i).isEmpty()) {  // not a separator
            titles << w.startingAt()->itemText(i);
        }
    }
    EXPECT_EQ(titles, QStringList({"10 sec", "30 sec", "1 min", "1 min, 30 sec", "2 min", "3 min",
                                   "5 min", "10 min", "15 min", "20 min", "30 min", "45 min",
                                   "1 hour", "1 hour, 30 min", "2 hours"}));
}

// An end sound that is not heard is said under the time, with why; one heard says nothing.
TEST_F(alarmsStopWatch, AnEndSoundNotHeardIsSaidUnderTheTime) {
    FakeSoundSystem sounds(scheduler_);
    sounds.addSound(QStringLiteral("/sounds/Bell.ogg"), 2.0);
    StopWatchWinController& w = make();
    w.swSound()->addItem(QStringLiteral("Bell"), QStringLiteral("/sounds/Bell.ogg"));
    w.swSound()->addItem(QStringLiteral("Gone"), QStringLiteral("/sounds/Gone.ogg"));
    struct Case {
        const char* name;
        const char* sound;
        bool output;  // a device plays it
        std::optional<QString> missing;
        const char* said;  // part of the note; none: no note
    };
    const Case cases[] = {
        {"heard", "Bell", true, std::nullopt, nullptr},
        {"no output device", "Bell", false, std::nullopt, "No sound output device"},
        {"unreadable", "Gone", true, std::nullopt, "\u201cGone\u201d cannot be played"},
        {"no sound support", "Bell", true, QStringLiteral("No sound can be played: no module."),
         "no module"},
        {"heard again", "Bell", true, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sounds.hasOutput = c.output;
        sounds.missing = c.missing;
        w.swSound()->setCurrentIndex(w.swSound()->findText(QLatin1String(c.sound)));
        w.SetCountDown(1.0);
        w.StartClock();
        scheduler_.advanceBy(1.2);
        ASSERT_EQ(w.text(), QStringLiteral("ZERO"));
        EXPECT_EQ(w.soundNote()->isHidden(), c.said == nullptr)
            << w.soundNote()->text().toStdString();
        if (c.said != nullptr) {
            EXPECT_TRUE(w.soundNote()->text().contains(QString::fromUtf8(c.said)))
                << w.soundNote()->text().toStdString();
        }
    }
    // A new count starts without the last one's note.
    sounds.hasOutput = false;
    w.SetCountDown(1.0);
    w.StartClock();
    scheduler_.advanceBy(1.2);
    ASSERT_FALSE(w.soundNote()->isHidden());
    w.StartClock();
    EXPECT_TRUE(w.soundNote()->isHidden());
}

// Setting the wall clock, by hand or by a time server, neither eats nor adds counted time:
// both directions, counting up and down.
TEST_F(alarmsStopWatch, ASetClockDoesNotMoveTheCount) {
    struct Case {
        int direction;
        double jump;
        const char* shown;
    };
    for (const Case c : {Case{0, -3600, "00:15.0"}, Case{0, 3600, "00:15.0"},
                         Case{1, -3600, "00:45.0"}, Case{1, 3600, "00:45.0"}}) {
        SCOPED_TRACE(::testing::Message() << "direction " << c.direction << " jump " << c.jump);
        StopWatchWinController& w = make();
        if (c.direction == 1) {
            w.SetCountDown(60.0);
        }
        w.StartClock();
        scheduler_.advanceBy(10.0);
        clock_.jumpTo(clock_.now().addingTimeInterval(c.jump));
        scheduler_.advanceBy(5.02);
        EXPECT_EQ(w.text(), QString::fromLatin1(c.shown));
        EXPECT_TRUE(w.isRunning());
    }
}

// The down arrow below zero clamps to 0 and beeps; keys: space starts and stops, c resets,
// the arrows step a minute, an unknown function key is logged.
TEST_F(alarmsStopWatch, ArrowsAndKeys) {
    StopWatchWinController& w = make();
    QStringList logged;
    auto previous = platform::setLogSink([&](const QString& line) { logged << line; });
    w.downButton()->click();
    EXPECT_EQ(w.timeCounter(), 0.0);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(w.timeCounter(), 120.0);
    key(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(w.isRunning());
    key(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_FALSE(w.isRunning());
    key(Qt::Key_C, QStringLiteral("c"));
    EXPECT_EQ(w.timeCounter(), 0.0);
    key(Qt::Key_F5);
    platform::setLogSink(previous);
    EXPECT_TRUE(logged.contains(QStringLiteral("stopwatch key 5  not supported.")))
        << logged.join(QLatin1Char('|')).toStdString();
}

// A stored count-down out of range loads as 30 seconds; the settings are written on close.
TEST_F(alarmsStopWatch, LoadClampsAndCloseSaves) {
    store().setValue(QStringLiteral("swSettings"), QStringLiteral("R[10] D[1] W[1] C[70000]"));
    StopWatchWinController& w = make();
    EXPECT_EQ(w.countDown(), 30.0);
    EXPECT_EQ(w.text(), QStringLiteral("00:30"));
    EXPECT_EQ(w.resolution(), 10);
    w.SetCountDown(90);
    w.close();
    EXPECT_EQ(defaults_.stringForKey(QStringLiteral("swSettings")),
              QStringLiteral("R[10] D[1] W[1] C[90]"));
}

// Each choice is kept as it is made, not at the close alone: a kill or a lost display later
// loses none of them.
TEST_F(alarmsStopWatch, EachChangeIsKeptAtOnce) {
    store().setValue(QStringLiteral("swSettings"), QStringLiteral("R[1] D[1] W[0] C[30]"));
    StopWatchWinController& w = make();
    const auto indexOf = [](QComboBox* box, int data) {
        const int i = box->findData(data);
        EXPECT_GE(i, 0) << data;
        return i;
    };
    const int lastStart = w.startingAt()->count() - 1;
    ASSERT_GE(lastStart, 0);
    const QString startTime = w.startingAt()->itemData(lastStart).toString();
    struct Step {
        const char* name;
        std::function<void()> change;
        QString stored;
    };
    const Step steps[] = {
        {"resolution", [&] { w.SetResolution(indexOf(w.swResolution(), 10)); },
         QStringLiteral("R[10] D[1] W[0] C[30]")},
        {"counting up", [&] { w.ModeSet(0); }, QStringLiteral("R[10] D[0] W[0] C[30]")},
        {"a count-down", [&] { w.SetCountDown(90); }, QStringLiteral("R[10] D[1] W[0] C[90]")},
        {"an arrow", [&] { w.ChangeTime(StopWatchWinController::kStep); },
         QStringLiteral("R[10] D[1] W[0] C[150]")},
        {"a start time", [&] { w.SetStartTime(lastStart); },
         QStringLiteral("R[10] D[1] W[0] C[%1]").arg(startTime)},
        {"the window level",
         [&] {
             const int i = indexOf(w.windowLayer(), 1);
             w.windowLayer()->setCurrentIndex(i);
             w.WindowModeSet(i);
         },
         QStringLiteral("R[10] D[1] W[1] C[%1]").arg(startTime)},
        {"another program's zero", [&] { w.StopWatchNotify(QStringLiteral("0")); },
         QStringLiteral("R[10] D[1] W[1] C[0]")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(defaults_.stringForKey(QStringLiteral("swSettings")), step.stored);
    }
}

// An 800 x 600 screen without a window manager, the strip along its top.
class StopWatchOnASmallScreen : public AlarmsTest {
  protected:
    void SetUp() override {
        AlarmsTest::SetUp();
        platform::Screens::reserve(this, kStrip);
    }
    void TearDown() override {
        MyStopWatchObj::sharedPanel().reset();
        platform::Screens::reserve(this, QRectF());
        AlarmsTest::TearDown();
    }
    static QWidget& shown() {
        MyStopWatchObj& panel = MyStopWatchObj::sharedPanel();
        if (!panel.stopwatchShown()) {
            panel.orderStopWatch();
        }
        return *panel.window();
    }
    static constexpr QRectF kStrip{0, 0, 800, 24};
    FakeScreens screens{{QRectF(0, 0, 800, 600)}};
};

using alarmsStopWatchWindow = StopWatchOnASmallScreen;

// Shown the first time (its hot key, the time menu): wholly below the strip; Escape closes
// it, since without a window manager it has no title bar.
TEST_F(alarmsStopWatchWindow, OpensBelowTheStripAndClosesWithEscape) {
    QWidget& w = shown();
    EXPECT_TRUE(QRect(0, 24, 800, 576).contains(w.frameGeometry())) << w.y();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(MyStopWatchObj::sharedPanel().stopwatchShown());
}

// Its place is kept under "Talvor StopWatch Window": hidden and shown, or after a restart,
// it opens where the user left it; a kept place the strip now covers is not used.
TEST_F(alarmsStopWatchWindow, KeepsItsFrameUnderItsAutosaveName) {
    const QString key = QStringLiteral("NSWindow Frame Talvor StopWatch Window");
    QWidget& w = shown();
    w.move(300, 200);
    EXPECT_TRUE(defaults_.stringForKey(key).startsWith(QStringLiteral("300 200 ")))
        << "kept as it moves: " << defaults_.stringForKey(key).toStdString();
    MyStopWatchObj::sharedPanel().orderStopWatch();
    ASSERT_FALSE(MyStopWatchObj::sharedPanel().stopwatchShown());
    EXPECT_TRUE(defaults_.stringForKey(key).startsWith(QStringLiteral("300 200 ")))
        << defaults_.stringForKey(key).toStdString();
    EXPECT_EQ(shown().pos(), QPoint(300, 200)) << "shown again where it was";

    MyStopWatchObj::sharedPanel().reset();  // as after a restart
    EXPECT_EQ(shown().pos(), QPoint(300, 200));

    MyStopWatchObj::sharedPanel().reset();
    defaults_.setObject(QStringLiteral("0 0 320 116"), key);
    EXPECT_GE(shown().y(), 24) << "not over the strip";

    // A quit with it open (the menu's Quit, a signal, a newer copy taking over) keeps it too.
    shown().move(340, 220);
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    EXPECT_FALSE(MyStopWatchObj::sharedPanel().stopwatchShown());
    EXPECT_TRUE(defaults_.stringForKey(key).startsWith(QStringLiteral("340 220 ")))
        << defaults_.stringForKey(key).toStdString();
}

// The notification's objects: "Open" only rebuilds the menu, a number starts a count-down
// while stopped, "0" stops a running count-down, "0" while stopped only sets zero.
TEST_F(alarmsStopWatch, NotificationObjects) {
    StopWatchWinController& w = make();
    w.StopWatchNotify(QStringLiteral("Open"));
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.dirFlag(), 0);
    w.StopWatchNotify(QStringLiteral("90"));
    EXPECT_TRUE(w.isRunning());
    EXPECT_EQ(w.dirFlag(), 1);
    scheduler_.advanceBy(10.05);
    EXPECT_EQ(w.text(), QStringLiteral(" 1:20.0"));
    w.StopWatchNotify(QStringLiteral("0"));
    EXPECT_FALSE(w.isRunning());
    w.StopWatchNotify(QStringLiteral("0"));
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.timeCounter(), 0.0);
}

}  // namespace
}  // namespace talvor::test
