// The alarm editor's page and the alarm item pane, offscreen, over the alarms' test world
// (a fake clock in Berlin on Monday 2024-03-04 10:00, in-memory defaults).
#include "alarms/AlarmsTestSupport.h"

#include "alarms/AlarmSetPreController.h"
#include "alarms/SavedAlarms.h"
#include "alarms/UsersNotificationManager.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/OpenDialogs.h"
#include "platform/Paths.h"
#include "platform/SharedInstance.h"
#include "prefs/AlarmSetController.h"
#include "services/AudioStorageController.h"
#include "services/SoundFadeOut.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeUserTimers.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace talvor::test {
namespace {

// The settings window as the alarm menu sees it: opening the alarm page makes the pane the
// menu's editor, as the real window does.
struct EditorHost : AlarmMenuHost {
    // The alarm menu hands its menu here on setup; keeping it lets a test look at what was added
    // without a real status bar.
    void addItem(std::shared_ptr<platform::Menu> m) override { menu = std::move(m); }
    // Each call counts one opening, so a test can check that Edit from the menu opened the page.
    // When a pane is attached, it is also made the main menu controller's editor, so the alarm
    // that editAlarm passes on lands in this pane.
    void showAlarmEditor() override {
        ++opened;
        if (pane != nullptr) {
            AlarmMenuController::mainMenuController().setAlarmSetController(pane);
        }
    }
    // Whatever menu was added last; it stays null until the controller is set up with this host.
    std::shared_ptr<platform::Menu> menu;
    // Not owned: it points into the fixture's pane and is set in SetUp before the controller is
    // set up, so the first showAlarmEditor already finds it.
    AlarmSetController* pane = nullptr;
    // Starts at zero for each test, because each test gets a new fixture and a new host.
    int opened = 0;
};

// A fixture that adds an offscreen alarm editor pane, its time settings and a fake sound system to
// the alarms' test world, all wired to the fixture's menu controller.
class AlarmEditorPane : public AlarmsTest {
  protected:
    // The order matters. The sound system and the time settings, installed as the shared instance,
    // exist before the pane is built, so the pane reads them when it loads. The pane is fixed to
    // 24-hour "HH:mm" so sentences do not depend on the machine's locale. The host learns the pane
    // before awakeFromNib, and the controller is pointed at the pane at once for tests that never
    // open the page.
    void SetUp() override {
        AlarmsTest::SetUp();
        // A computer that plays sounds, unless a test takes its output device away.
        sounds_.emplace(scheduler_);
        time_.emplace();
        sharedTime_.emplace(*time_);
        pane_.emplace(QStringLiteral("AlarmSetController"));
        pane_->setTimeFormat(QStringLiteral("HH:mm"));
        // A pane whose view failed to load would make every later widget access fail, so the test
        // stops here instead.
        ASSERT_NE(pane_->view(), nullptr);
        host_.pane = &*pane_;
        controller_.awakeFromNib(&host_);
        controller_.setAlarmSetController(&*pane_);
    }
    // Teardown runs in the reverse order of SetUp. Dialogs left open by a test are closed first.
    // The controller is detached from the host before the pane goes, so it keeps no pointer to a
    // destroyed pane. The shared-time override is dropped before the settings it points to.
    void TearDown() override {
        platform::closeOpenDialogs();
        controller_.awakeFromNib(nullptr);
        pane_.reset();
        sharedTime_.reset();
        time_.reset();
        sounds_.reset();
        AlarmsTest::TearDown();
    }

    // Shorthand for the fixture's pane; valid only between SetUp and TearDown.
    AlarmSetController& pane() { return *pane_; }
    // The description label is rewritten as the form changes, so reading it right after filling
    // the form shows the sentence for that state.
    QString sentence() const { return pane_->descriptionLabel()->text(); }
    // The alert on screen, if any.
    static QMessageBox* alert() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }
    // A relative alarm in the form.
    void fillIn(const QString& title, const QString& number, bool hours = false) {
        pane().titleBox()->setEditText(title);
        pane().timeRadio(0)->click();
        pane().inTimeField()->setText(number);
        pane().inTimeTypePopUp()->setCurrentIndex(hours ? 1 : 0);
    }
    // The third time radio is the weekday mode. Day checks are indexed from Monday: 0 is Monday, 4
    // Friday, 5 Saturday, 6 Sunday, as the sentence cases below show. With an empty list no day is
    // checked.
    void fillWeekdays(const QString& title, QTime time, std::initializer_list<int> days) {
        pane().titleBox()->setEditText(title);
        pane().timeRadio(2)->click();
        pane().atAlarmTimePicker()->setTime(time);
        for (int d : days) {
            pane().dayCheck(d)->setChecked(true);
        }
    }

    // Held in optionals so that SetUp and TearDown choose exactly when each is built and
    // destroyed, rather than the order of member construction.
    std::optional<FakeSoundSystem> sounds_;
    std::optional<TalvorTimeSettings> time_;
    // While it lives, the shared TalvorTimeSettings instance is time_, which is what the pane and
    // the item-box test read.
    std::optional<SharedInstance<TalvorTimeSettings>::Override> sharedTime_;
    std::optional<AlarmSetController> pane_;
    EditorHost host_;
};

using prefsAlarmEditor = AlarmEditorPane;

// One row of the sentence table: a label for the trace, what to put in the form, the time format
// to show times in, and the exact sentence expected.
struct SentenceCase {
    const char* name;
    // Gets the pane after it has been reset, so each fill starts from an empty form.
    std::function<void(AlarmSetController&)> fill;
    const char* timeFormat;
    const char* expected;
};

TEST_F(prefsAlarmEditor, TheSentenceFollowsTheForm) {
    using P = AlarmSetController;
    // Each builder returns a closure that captures its arguments by value. The const char* values
    // point to string literals, so they stay valid as long as the cases table.
    const auto relative = [](const char* title, const char* n, bool hours, bool repeat) {
        return [=](P& p) {
            p.titleBox()->setEditText(QString::fromUtf8(title));
            p.timeRadio(0)->click();
            p.inTimeField()->setText(QString::fromLatin1(n));
            p.inTimeTypePopUp()->setCurrentIndex(hours ? 1 : 0);
            p.repeatCheck()->setChecked(repeat);
        };
    };
    // Only the file's base name reaches the sentence: "/sounds/Ping.aiff" is said as sound 'Ping'.
    // An empty path with the box checked is said as a plain activation, with no sound.
    const auto sound = [](const char* path, bool fade) {
        return [=](P& p) {
            p.playSoundCheck()->setChecked(true);
            p.setSoundPath(QString::fromLatin1(path));
            p.shouldFadeInCheck()->setChecked(fade);
        };
    };
    const auto voice = [](const char* name) {
        return [=](P& p) {
            p.speakNameCheck()->setChecked(true);
            p.setVoiceName(QString::fromLatin1(name));
        };
    };
    using Fill = std::function<void(P&)>;
    // Runs up to three fills in order. The third defaults to doing nothing, so two-part cases
    // leave the form otherwise untouched.
    const auto both = [](
                          Fill a, Fill b, Fill c = [](P&) {}) {
        return [=](P& p) {
            a(p);
            b(p);
            c(p);
        };
    };
    // Sets the weekday mode and its days. Whether it repeats every week comes from the forever
    // box: true adds "every" before the day names.
    const auto weekday = [](const char* title, QTime t, std::vector<int> days, bool everyWeek) {
        return [=](P& p) {
            p.titleBox()->setEditText(QString::fromLatin1(title));
            p.timeRadio(2)->click();
            p.atAlarmTimePicker()->setTime(t);
            for (int d : days) {
                p.dayCheck(d)->setChecked(true);
            }
            p.foreverCheck()->setChecked(everyWeek);
        };
    };
    // Worked examples: 14:30 is shown as "14:30" with "HH:mm" and as "2:30 PM" with "h:mm AP".
    // Days {0, 4} with every week read "On every Monday Friday". The count agrees with its unit,
    // so 1 gives "1 minute" or "1 hour". A voice with a sound joins them with "and"; a fading
    // sound adds "fading in".
    const SentenceCase cases[] = {
        {"relative with a fading sound",
         both(relative("Tea", "10", false, false), sound("/sounds/Ping.aiff", true)), "HH:mm",
         "In 10 minutes alarm 'Tea' will be played with sound 'Ping' fading in."},
        {"repeating hours, silent", relative("Nap", "2", true, true), "HH:mm",
         "Every 2 hours alarm 'Nap' will be activated."},
        {"one minute", relative("Egg", "1", false, false), "HH:mm",
         "In 1 minute alarm 'Egg' will be activated."},
        {"every hour", relative("Stretch", "1", true, true), "HH:mm",
         "Every 1 hour alarm 'Stretch' will be activated."},
        {"voice and sound",
         both(relative("Go", "5", false, false), sound("/s/Bell.ogg", false), voice("Alex")),
         "HH:mm",
         "In 5 minutes alarm 'Go' will be spoken by voice 'Alex' and sound 'Bell' will "
         "be played."},
        {"voice and a fading sound",
         both(relative("Go", "5", false, false), sound("/s/Bell.ogg", true), voice("Alex")),
         "HH:mm",
         "In 5 minutes alarm 'Go' will be spoken by voice 'Alex' and sound 'Bell' will "
         "be played fading in."},
        {"voice only", both(relative("Go", "5", false, false), voice("Alex")), "HH:mm",
         "In 5 minutes alarm 'Go' will be spoken by voice 'Alex'."},
        {"sound on without a file", both(relative("Go", "5", false, false), sound("", true)),
         "HH:mm", "In 5 minutes alarm 'Go' will be activated."},
        {"24-hour time without a day has no AM/PM mark", weekday("Gym", QTime(14, 30), {}, false),
         "HH:mm", "At 14:30 alarm 'Gym' will be activated."},
        {"12-hour time", weekday("Gym", QTime(14, 30), {}, false), "h:mm AP",
         "At 2:30 PM alarm 'Gym' will be activated."},
        {"chosen days, every week", weekday("Gym", QTime(7, 5), {0, 4}, true), "HH:mm",
         "On every Monday Friday At 07:05 alarm 'Gym' will be activated."},
        {"chosen days once", weekday("Gym", QTime(7, 5), {5, 6}, false), "HH:mm",
         "On Saturday Sunday At 07:05 alarm 'Gym' will be activated."},
        {"a date",
         [](P& p) {
             // The second radio is the date mode. Mar 05 is the day after the test world's Monday,
             // so this date is still to come.
             p.titleBox()->setEditText(QStringLiteral("Dentist"));
             p.timeRadio(1)->click();
             p.atDatePicker()->setDate(QDate(2024, 3, 5));
             p.atTimePicker()->setTime(QTime(7, 15));
         },
         "HH:mm", "On Mar 05 at 07:15 alarm 'Dentist' will be activated."},
    };
    // The same pane serves every case, so each starts by resetting the form. The sound box is
    // unchecked because a new form checks it by default. The time format is set before filling, so
    // the first sentence is already in that format.
    for (const SentenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        pane().showWithAlarm(nullptr);
        pane().playSoundCheck()->setChecked(false);  // each case says what it plays
        pane().setTimeFormat(QString::fromLatin1(c.timeFormat));
        c.fill(pane());
        EXPECT_EQ(sentence(), QString::fromUtf8(c.expected));
    }
}

// Every field is left wrong at once: no title, no number, sound on with no file, voice on with no
// voice.
TEST_F(prefsAlarmEditor, EveryProblemIsToldInOneAlertAndNothingIsSet) {
    pane().titleBox()->setEditText(QString());
    pane().timeRadio(0)->click();
    pane().inTimeField()->clear();
    pane().playSoundCheck()->setChecked(true);
    pane().setSoundPath(QString());
    pane().speakNameCheck()->setChecked(true);
    pane().setVoiceName(QString());
    pane().setButton()->click();

    // The problems are listed in the order of the form, each followed by a newline, the last one
    // included.
    EXPECT_EQ(
        pane().lastAlertText(),
        QStringLiteral("Title must not be empty.\nAlarm time is not set.\nPlease select sound "
                       "to play.\nPlease select voice to speak with.\n"));
    // The alert shows the same lines under a fixed heading, without the trailing newline, and has
    // a single button, so it is one alert and not one per problem.
    QMessageBox* box = alert();
    ASSERT_NE(box, nullptr) << "one alert";
    EXPECT_EQ(box->text() + box->informativeText(),
              QStringLiteral("The alarm cannot be set yet.Title must not be empty.\nAlarm time is "
                             "not set.\nPlease select sound to play.\nPlease select voice to speak "
                             "with."));
    // Nothing reaches the alarm clock or the saved list, and no confirmation is built.
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_TRUE(alarmClock().allAlarms().empty());
    EXPECT_FALSE(SavedAlarms::exists());
    EXPECT_EQ(pane().customAlert(), nullptr);
}

// An alarm made with the form as it opens rings with a sound: the quick timers' one.
TEST_F(prefsAlarmEditor, ANewAlarmWithTheDefaultsPlaysASound) {
    // A freshly reset form checks the sound box and picks the default sound path. Its file name is
    // said as 'Ping'.
    pane().showWithAlarm(nullptr);
    EXPECT_TRUE(pane().playSoundCheck()->isChecked());
    fillIn(QStringLiteral("Tea"), QStringLiteral("4"));
    EXPECT_EQ(sentence(),
              QStringLiteral("In 4 minutes alarm 'Tea' will be played with sound 'Ping'."));
    pane().setButton()->click();
    ASSERT_EQ(alarmClock().allAlarms().size(), 1u);
    const auto& alarm = alarmClock().allAlarms().front();
    EXPECT_TRUE(alarm->isPlaySound());
    // The alarm stores the same path that AlarmSetPreController gives as the default, not a copy
    // named after the sentence.
    EXPECT_EQ(alarm->soundPath(), AlarmSetPreController::defaultSoundPath());
}

// The snooze pop-up counts its minutes in their number.
TEST_F(prefsAlarmEditor, TheSnoozeMinutesReadInTheirNumber) {
    // Each entry's text is collected in order. The unit agrees with the count, so 1 reads "minute"
    // and the rest "minutes". The preselected entry is 5 minutes.
    QStringList shown;
    for (int i = 0; i < pane().snoozeTimePopUp()->count(); ++i) {
        shown << pane().snoozeTimePopUp()->itemText(i);
    }
    EXPECT_EQ(shown, QStringList({"1 minute", "2 minutes", "5 minutes", "10 minutes", "15 minutes",
                                  "20 minutes", "30 minutes", "60 minutes"}));
    EXPECT_EQ(pane().snoozeTimePopUp()->currentText(), QStringLiteral("5 minutes"));
}

// On a computer with no sound output device (or nothing installed to play sounds) neither
// the form nor the confirmation promises a sound or a voice: they say it cannot be heard.
TEST_F(prefsAlarmEditor, WithoutASoundDeviceTheSetAlarmPromisesNoSound) {
    // output switches the fake's output device on or off. missing, when set, is the reason the
    // fake reports for sounds that cannot be played. speak also turns on the voice 'Alex'.
    struct Case {
        const char* name;
        bool output;
        std::optional<QString> missing;
        bool speak;
        const char* said;  // after "Alarm 'Tea' is set: "
    };
    // When nothing to play sounds is installed, this reason replaces the sound part of the
    // sentence.
    const QString noModule = QStringLiteral("No sound can be played: it is not installed.");
    const Case cases[] = {
        {"a sound device", true, std::nullopt, false,
         "In 1 minute alarm 'Tea' will be played with sound 'Ping'."},
        {"no sound device", false, std::nullopt, false,
         "In 1 minute alarm 'Tea' will be activated. No sound output device is available: "
         "this alarm cannot be heard."},
        {"no sound device, a voice too", false, std::nullopt, true,
         "In 1 minute alarm 'Tea' will be activated. No sound output device is available: "
         "this alarm cannot be heard."},
        {"nothing to play sounds", true, noModule, false,
         "In 1 minute alarm 'Tea' will be activated. No sound can be played: it is not "
         "installed."},
    };
    // The fake sound system is changed before the form is reset, so the reset and the sentence
    // both see the new state. The sound box stays checked in every case. A voice does not bring
    // the sentence back, because with no output device nothing can be heard.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sounds_->hasOutput = c.output;
        sounds_->missing = c.missing;
        pane().showWithAlarm(nullptr);
        fillIn(QStringLiteral("Tea"), QStringLiteral("1"));
        ASSERT_TRUE(pane().playSoundCheck()->isChecked());
        if (c.speak) {
            pane().speakNameCheck()->setChecked(true);
            pane().setVoiceName(QStringLiteral("Alex"));
        }
        EXPECT_EQ(sentence(), QString::fromUtf8(c.said));
        // The confirmation repeats the form's sentence after "Alarm 'Tea' is set: ", the no-sound
        // text included. It is closed and the form reset so the next case starts clean.
        pane().setButton()->click();
        CustomAlert* box = pane().customAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->message()->text(),
                  QStringLiteral("Alarm 'Tea' is set: ") + QString::fromUtf8(c.said));
        box->close();
        pane().showWithAlarm(nullptr);
    }
}

// Monday and Friday checked, the alarm at 09:00: on a Friday before that time it is due the
// same day, after it on the Monday after.
TEST_F(prefsAlarmEditor, AWeekdayAlarmIsDueOnItsNextCheckedDay) {
    // The test world's 2024-03-04 is a Monday, so 03-08 is a Friday. At 08:00 the 09:00 alarm is
    // due that day. At 10:00 the next checked day is Monday the 11th. At exactly 09:00 it is still
    // that same 09:00. From Wednesday the 6th the next checked day is Friday.
    struct Case {
        const char* now;
        const char* due;
    };
    for (const Case c : {Case{"2024-03-08T08:00:00", "2024-03-08T09:00:00"},
                         Case{"2024-03-08T10:00:00", "2024-03-11T09:00:00"},
                         Case{"2024-03-08T09:00:00", "2024-03-08T09:00:00"},
                         Case{"2024-03-06T10:00:00", "2024-03-08T09:00:00"}}) {
        SCOPED_TRACE(c.now);
        // The clock is set before the form is reset, so times are worked out from the new now.
        clock_.set(at(c.now));
        pane().showWithAlarm(nullptr);
        fillWeekdays(QStringLiteral("Gym"), QTime(9, 0), {0, 4});
        const auto alarm = pane().setButtonPushed();
        ASSERT_NE(alarm, nullptr);
        EXPECT_EQ(wall(alarm->time()), QString::fromLatin1(c.due));
        EXPECT_TRUE(alarm->isRunOnMon() && alarm->isRunOnFri() && !alarm->isRunOnTue());
        // Row 2 is the weekday mode, matching the third time radio.
        EXPECT_EQ(alarm->selRowNo(), 2);
    }
    // Without a day: the next 09:00 to come.
    for (const Case c : {Case{"2024-03-08T08:00:00", "2024-03-08T09:00:00"},
                         Case{"2024-03-08T10:00:00", "2024-03-09T09:00:00"}}) {
        // With no day checked, 09:00 at 10:00 on the 8th comes on the 9th, a Saturday, because any
        // day is allowed.
        SCOPED_TRACE(c.now);
        clock_.set(at(c.now));
        pane().showWithAlarm(nullptr);
        fillWeekdays(QStringLiteral("Gym"), QTime(9, 0), {});
        const auto alarm = pane().setButtonPushed();
        ASSERT_NE(alarm, nullptr);
        EXPECT_EQ(wall(alarm->time()), QString::fromLatin1(c.due));
    }
}

// The first fill works on the form as SetUp left it, with no reset. The third Set reuses the title
// Tea with 3 hours.
TEST_F(prefsAlarmEditor, SettingASavedTitleReplacesThatAlarm) {
    fillIn(QStringLiteral("Tea"), QStringLiteral("10"));
    ASSERT_NE(pane().setButtonPushed(), nullptr);
    pane().showWithAlarm(nullptr);
    fillIn(QStringLiteral("Soup"), QStringLiteral("30"));
    ASSERT_NE(pane().setButtonPushed(), nullptr);
    pane().showWithAlarm(nullptr);
    fillIn(QStringLiteral("Tea"), QStringLiteral("3"), true);
    ASSERT_NE(pane().setButtonPushed(), nullptr);

    // The saved list keeps one entry per title. Tea keeps its first place but now holds the newest
    // values: 3 in hour units. Soup stays second.
    const AlarmList saved = SavedAlarms::load();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]->title(), QStringLiteral("Tea"));
    EXPECT_EQ(saved[0]->ringWithinUnits(), 3);
    EXPECT_FALSE(saved[0]->isMinuteUnits());
    EXPECT_EQ(saved[1]->title(), QStringLiteral("Soup"));
    // The title box lists the saved titles in order.
    ASSERT_EQ(pane().titleBox()->count(), 2);
    EXPECT_EQ(pane().titleBox()->itemText(0), QStringLiteral("Tea"));
    // Each set alarm was activated and confirmed.
    EXPECT_EQ(alarmClock().allAlarms().size(), 3u);
    ASSERT_NE(pane().customAlert(), nullptr);
    EXPECT_TRUE(pane().customAlert()->isVisible());
}

// Text is typed key by key so the field's validator sees it as a user would. Everything but digits
// is dropped: "1a2" becomes 12, " 5" becomes 5, "-3" becomes 3. Digits that add up to zero, like
// "0" or "00", are shown but not accepted. Open dialogs are closed each time so the previous
// case's alert does not carry over.
TEST_F(prefsAlarmEditor, TheNumberFieldRefusesZeroLettersAndEmptyText) {
    struct Case {
        const char* typed;
        const char* shown;
        bool accepted;
    };
    for (const Case c : {Case{"abc", "", false}, Case{"1a2", "12", true}, Case{"0", "0", false},
                         Case{"00", "00", false}, Case{"", "", false}, Case{" 5", "5", true},
                         Case{"-3", "3", true}, Case{"45", "45", true}}) {
        SCOPED_TRACE(c.typed);
        platform::closeOpenDialogs();
        pane().showWithAlarm(nullptr);
        pane().titleBox()->setEditText(QStringLiteral("Tea"));
        pane().inTimeField()->clear();
        QTest::keyClicks(pane().inTimeField(), QString::fromLatin1(c.typed));
        EXPECT_EQ(pane().inTimeField()->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(pane().inTimeField()->hasAcceptableInput(), c.accepted);
        // Set succeeds exactly when the field accepts its text. When it does not, the only problem
        // reported is the missing time, since the title is filled.
        const auto alarm = pane().setButtonPushed();
        EXPECT_EQ(alarm != nullptr, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(pane().lastAlertText(), QStringLiteral("Alarm time is not set.\n"));
        }
    }
}

TEST_F(prefsAlarmEditor, EditFromTheMenuShowsTheAlarmAndSetReplacesIt) {
    // Soup runs 30 minutes from now in minute units. Tea is a date alarm at 16:00 with a 10-minute
    // snooze. Both are accepted into the alarm clock in that order.
    auto soup = relativeAlarm(30, true, clock_.now());
    soup->setTitle(QStringLiteral("Soup"));
    auto tea = dateAlarm(at("2024-03-04T16:00:00"));
    tea->setTitle(QStringLiteral("Tea"));
    tea->setSnoozeTime(10);
    controller_.acceptedAlarm(soup);
    controller_.acceptedAlarm(tea);
    ASSERT_EQ(alarmClock().allAlarms().size(), 2u);

    // Editing goes through the host, which opens the page once and hands Tea to the pane. The form
    // shows Tea's mode, time and snooze, and the title cannot be changed.
    controller_.editAlarm(tea);
    EXPECT_EQ(host_.opened, 1);
    EXPECT_EQ(pane().editingOne(), tea);
    EXPECT_EQ(pane().titleBox()->currentText(), QStringLiteral("Tea"));
    EXPECT_TRUE(pane().titleBox()->lineEdit()->isReadOnly()) << "an edited alarm keeps its title";
    EXPECT_TRUE(pane().timeRadio(1)->isChecked());
    EXPECT_EQ(pane().atTimePicker()->time(), QTime(16, 0));
    EXPECT_EQ(pane().snoozeTimePopUp()->currentData().toInt(), 10);

    pane().atTimePicker()->setTime(QTime(17, 30));
    // Set replaces Tea in the clock rather than adding one. The edited alarm then sits ahead of
    // Soup, although Tea was accepted after it.
    const auto edited = pane().setButtonPushed();
    ASSERT_NE(edited, nullptr);
    const AlarmList& active = alarmClock().allAlarms();
    ASSERT_EQ(active.size(), 2u) << "replaced, not added";
    EXPECT_EQ(active[0], edited);
    EXPECT_EQ(active[1], soup);
    EXPECT_EQ(wall(edited->time()), QStringLiteral("2024-03-04T17:30:00"));
    // Set again: the same alarm changes, no twin appears.
    pane().atTimePicker()->setTime(QTime(18, 0));
    const auto again = pane().setButtonPushed();
    ASSERT_EQ(alarmClock().allAlarms().size(), 2u);
    EXPECT_EQ(alarmClock().allAlarms()[0], again);
    EXPECT_EQ(wall(again->time()), QStringLiteral("2024-03-04T18:00:00"));

    // "Create alarm..." shows an empty form again.
    controller_.createAlarm();
    EXPECT_EQ(pane().editingOne(), nullptr);
    EXPECT_EQ(pane().titleBox()->currentText(), QString());
    EXPECT_FALSE(pane().titleBox()->lineEdit()->isReadOnly());
}

// Set once, then cleared from the menu so no alarm runs, then an hour passes: now is 11:00.
TEST_F(prefsAlarmEditor, EditingASavedAlarmActivatesItFromNow) {
    fillIn(QStringLiteral("Tea"), QStringLiteral("10"));
    ASSERT_NE(pane().setButtonPushed(), nullptr);
    controller_.clearFromMenu(alarmClock().allAlarms().front());
    ASSERT_TRUE(alarmClock().allAlarms().empty());
    clock_.advance(3600);

    // The alarm is loaded from the saved list, not from the running ones. Setting it counts its 10
    // minutes from the current 11:00, which gives 11:10, not from the 10:00 of its first Set.
    controller_.editAlarm(SavedAlarms::load().front());
    const auto again = pane().setButtonPushed();
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(alarmClock().allAlarms().size(), 1u);
    EXPECT_EQ(wall(again->time()), QStringLiteral("2024-03-04T11:10:00"));
}

// Two titles are saved, Tea and then Gym. Gym is a Wednesday alarm at 06:45. The Set results are
// not checked here.
TEST_F(prefsAlarmEditor, ChoosingASavedTitleLoadsItAndRemoveDeletesIt) {
    fillIn(QStringLiteral("Tea"), QStringLiteral("10"));
    pane().setButtonPushed();
    pane().showWithAlarm(nullptr);
    fillWeekdays(QStringLiteral("Gym"), QTime(6, 45), {2});
    pane().setButtonPushed();
    pane().showWithAlarm(nullptr);

    // setCurrentIndex alone does not emit activated, which is the signal the pane loads a saved
    // alarm on, so it is emitted by hand. Index 1 is Gym.
    pane().titleBox()->setCurrentIndex(1);
    emit pane().titleBox()->activated(1);
    EXPECT_TRUE(pane().timeRadio(2)->isChecked());
    EXPECT_TRUE(pane().dayCheck(2)->isChecked());
    EXPECT_EQ(pane().atAlarmTimePicker()->time(), QTime(6, 45));
    EXPECT_TRUE(pane().removeAlarmButton()->isEnabled());

    // Remove deletes the loaded entry from both the saved list and the title box. With no saved
    // alarm selected afterwards, the button turns off.
    pane().removeAlarmButton()->click();
    const AlarmList saved = SavedAlarms::load();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->title(), QStringLiteral("Tea"));
    EXPECT_EQ(pane().titleBox()->count(), 1);
    EXPECT_FALSE(pane().removeAlarmButton()->isEnabled());
}

TEST_F(prefsAlarmEditor, ASoundFileDroppedOnTheWellJoinsTheLibrary) {
    // A library of this test's own: the process's keeps the cache folder of the sandbox it was
    // first made in, gone by a repeat.
    AudioStorageController library(SoundSourceFolders::defaults(), false);
    AudioStorageController::setSharedController(&library);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Gong.ogg"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A file with just these bytes is enough for the drop here. Only the copy into the library is
    // checked, not whether the file plays.
    f.write("OggS");
    f.close();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(file)});
    // concludeDragOperation is called with the drop directly, so the test needs no drag-and-drop
    // session. The file must then exist, under its own name, in the library's sounds folder.
    pane().soundWell()->concludeDragOperation(drop);
    EXPECT_TRUE(QFileInfo::exists(library.soundsFolder() + QStringLiteral("/Gong.ogg")));
}

// A click on the well shows the folder where the user's sounds last, where taking one out
// takes it out of the library (the cache only mirrors it).
TEST_F(prefsAlarmEditor, TheWellShowsTheFolderTheUsersSoundsLastIn) {
    // This test builds its own pane with a delegate that records every URL opened and reports
    // success, so no file manager is launched. The fixture's pane is not used.
    AudioStorageController library(SoundSourceFolders::defaults(), false);
    AudioStorageController::setSharedController(&library);
    QList<QUrl> opened;
    PaneDelegate delegate;
    delegate.openURL = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };
    AlarmSetController pane(QStringLiteral("AlarmSetController"), delegate);
    ASSERT_NE(pane.view(), nullptr);
    // A click inside the well opens exactly one URL: the Sounds folder under the data directory.
    // That folder must exist on disk by then.
    QTest::mouseClick(pane.soundWell(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toLocalFile(), platform::Paths::dataDir() + "/Sounds");
    EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isDir());
}

// Play previews a long sound for 20 seconds, fading from the tenth; a second click starts
// it over rather than playing two.
TEST_F(prefsAlarmEditor, PlayPreviewsTwentySecondsFadingFromTheTenth) {
    // A second fake sound system holds a 180-second song. The sounds the preview creates are
    // recorded in this fake's list, one per click.
    FakeSoundSystem sounds(scheduler_);
    const QString song = QStringLiteral("/music/Song.ogg");
    sounds.addSound(song, 180.0);
    pane().playSoundCheck()->setChecked(true);
    pane().setSoundPath(song);
    QPushButton* play = pane().view()->findChild<QPushButton*>(QStringLiteral("playButton"));
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(play->isEnabled());
    // Two quick clicks create two sounds, and the first is stopped before the second starts, so
    // only one plays.
    play->click();
    play->click();
    ASSERT_EQ(sounds.created.size(), 2u);
    EXPECT_FALSE(sounds.created[0]->isPlaying()) << "the first preview stopped";
    // Volume is checked against the fake clock's start time. At 9 seconds it is 0.5. After 15
    // seconds it is below that. After 21 seconds the preview has stopped.
    const double start = clock_.now().timeIntervalSinceReferenceDate();
    scheduler_.advanceBy(9.0);
    EXPECT_FLOAT_EQ(sounds.created[1]->volumeAt(start + 9.0), 0.5f);
    scheduler_.advanceBy(6.0);
    EXPECT_LT(sounds.created[1]->volume(), 0.5f) << "fading";
    scheduler_.advanceBy(6.0);
    EXPECT_FALSE(sounds.created[1]->isPlaying()) << "stopped at 20 seconds";
    // Fade timers left over from the preview are stopped so they do not fire in later tests.
    FadeOut::stopTimers();
}

// An "At" alarm left at the prefilled minute, or at any time gone, means that time's next
// coming: the form says so before Set, and the alarm set waits for it instead of ringing.
TEST_F(prefsAlarmEditor, AnAtTimeThatHasPassedMeansItsNextComingAndTheFormSaysSo) {
    // note is the text the form shows under the pickers, or nullptr when none should show. due is
    // the wall time the alarm must be set for.
    struct Case {
        const char* name;
        QDate date;
        QTime time;
        const char* note;  // none: a time to come
        const char* due;
    };
    // Worked examples with now at Monday 10:00 in Berlin: 10:00 today counts as passed, so it
    // becomes 10:00 on the 5th. 07:30 also moves to tomorrow. A past date at 15:00 becomes 15:00
    // today, still to come. 10:01 stays. 02:30 on 2024-03-31 does not exist in Berlin because the
    // clocks go forward, so 03:30 is set.
    const Case cases[] = {
        {"the prefilled minute", QDate(2024, 3, 4), QTime(10, 0),
         "That time has passed: the alarm rings tomorrow at 10:00.", "2024-03-05T10:00:00"},
        {"earlier today", QDate(2024, 3, 4), QTime(7, 30),
         "That time has passed: the alarm rings tomorrow at 07:30.", "2024-03-05T07:30:00"},
        {"a day gone, later hour", QDate(2024, 3, 1), QTime(15, 0),
         "That date has passed: the alarm rings today at 15:00.", "2024-03-04T15:00:00"},
        {"to come", QDate(2024, 3, 4), QTime(10, 1), nullptr, "2024-03-04T10:01:00"},
        {"skipped when the clocks go forward", QDate(2024, 3, 31), QTime(2, 30), nullptr,
         "2024-03-31T03:30:00"},
    };
    // Each case gets its own title ("At 1", "At 2" ...) so a Set adds a new saved alarm instead of
    // replacing the last case's.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane().showWithAlarm(nullptr);
        EXPECT_EQ(pane().atDatePicker()->date(), QDate(2024, 3, 4)) << "prefilled";
        EXPECT_EQ(pane().atTimePicker()->time(), QTime(10, 0)) << "prefilled";
        pane().titleBox()->setEditText(QStringLiteral("At %1").arg(++n));
        pane().timeRadio(1)->click();
        pane().atDatePicker()->setDate(c.date);
        pane().atTimePicker()->setTime(c.time);
        // The note shows exactly when the chosen time or date has passed, and its text is repeated
        // in the confirmation.
        EXPECT_EQ(!pane().passedNoteLabel()->isHidden(), c.note != nullptr);
        EXPECT_EQ(pane().passedNoteLabel()->text(),
                  c.note != nullptr ? QString::fromUtf8(c.note) : QString());
        const std::shared_ptr<Alarm> set = pane().setButtonPushed();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(wall(set->time()), QLatin1String(c.due));
        if (c.note != nullptr) {
            EXPECT_TRUE(pane().customAlert()->message()->text().contains(QLatin1String(c.note)));
        }
    }
    // Thirty seconds on, no alarm from the cases has rung, including the one left at the prefilled
    // minute.
    scheduler_.advanceBy(30.0);
    EXPECT_TRUE(std::none_of(alarmClock().allAlarms().begin(), alarmClock().allAlarms().end(),
                             [](const auto& a) { return a->isTriggered(); }))
        << "none rings at once";
}

// Without a user service manager, alarms ring only while Talvor runs: the page says so as
// soon as the start has learnt it, and the confirmation of an alarm set says it again.
TEST_F(prefsAlarmEditor, WithoutAServiceManagerThePageAndTheSetAlarmSayAlarmsStopAtQuit) {
    // The exact text for a computer where no user service manager answers. It is shown on the page
    // and appended to the confirmation after a blank line.
    const QString silent = QStringLiteral(
        "Alarms ring only while Talvor runs: no user service manager (systemd --user) runs on "
        "this computer to ring them after a quit.");
    // Only these tool names are available to the code under test. gdbus is for the service probe
    // and paplay plays sounds.
    const test::ScopedTools tools({QStringLiteral("gdbus"), QStringLiteral("paplay")});
    // The same pane is checked with a manager and without one. Fake timers decide whether user
    // timers are available, and the notification center is this iteration's local one.
    for (const bool manager : {true, false}) {
        SCOPED_TRACE(manager ? "a manager answers" : "no manager");
        FakeUserTimers timers;
        timers.available = manager;
        UserTimerNotificationCenter center;
        center.setNotificationServiceProbe([] { return true; });
        UserNotificationCenter::setDefaultUserNotificationCenter(&center);
        pane().viewDidShow();
        // Before synchronizeWithAlarms runs, nothing is known, so the label stays hidden whether
        // or not a manager answers.
        EXPECT_TRUE(pane().afterQuitLabel()->isHidden()) << "not known before the start asks";

        // What the start does behind the strip: takes back the last run's alarms.
        UsersNotificationManager::synchronizeWithAlarms({});
        pane().viewDidShow();
        EXPECT_EQ(pane().afterQuitLabel()->isHidden(), manager);
        EXPECT_EQ(pane().afterQuitLabel()->text(), manager ? QString() : silent);

        // The two passes use different titles, Tea and Coffee. The confirmation ends with the
        // after-quit text only when no manager answers.
        fillIn(manager ? QStringLiteral("Tea") : QStringLiteral("Coffee"), QStringLiteral("4"));
        pane().setButton()->click();
        ASSERT_NE(pane().customAlert(), nullptr);
        EXPECT_EQ(pane().customAlert()->message()->text().endsWith(QStringLiteral("\n\n") + silent),
                  !manager)
            << pane().customAlert()->message()->text().toStdString();
        pane().showWithAlarm(nullptr);
        // The local center is destroyed at the end of each pass, so the fixture's center is put
        // back before that.
        UserNotificationCenter::setDefaultUserNotificationCenter(&notifications_);
    }

    // A manager, but nothing to play the sound after a quit: the page says what to install.
    const test::ScopedTools noPlayer({QStringLiteral("gdbus")});
    FakeUserTimers timers;
    timers.available = true;
    UserTimerNotificationCenter center;
    center.setNotificationServiceProbe([] { return true; });
    UserNotificationCenter::setDefaultUserNotificationCenter(&center);
    UsersNotificationManager::synchronizeWithAlarms({});
    pane().viewDidShow();
    EXPECT_FALSE(pane().afterQuitLabel()->isHidden());
    EXPECT_TRUE(pane().afterQuitLabel()->text().contains(QStringLiteral("pw-play")));
    // The local center and timers end with the test, so the fixture's center is put back first.
    UserNotificationCenter::setDefaultUserNotificationCenter(&notifications_);
}

// Saved alarms this copy cannot read are left as they are: the page says why Set adds
// nothing to them and Remove takes nothing away, and the alarm set rings all the same.
TEST_F(prefsAlarmEditor, UnreadableSavedAlarmsAreSaidOnThePageAndLeftAsTheyAre) {
    // With nothing stored, the page shows no note about unreadable alarms.
    pane().viewDidShow();
    EXPECT_TRUE(pane().savedUnreadableLabel()->isHidden());
    // Bytes that do not decode as saved alarms are put under the saved-alarms key. The next
    // showing names the backup key in its note.
    const QByteArray garbage("bplist00 not an archive of alarms");
    defaults_.setObject(QVariant(garbage), QStringLiteral("StoredAlarmsKey"));
    pane().viewDidShow();
    EXPECT_FALSE(pane().savedUnreadableLabel()->isHidden());
    EXPECT_TRUE(pane().savedUnreadableLabel()->text().contains(SavedAlarms::kUnreadableBackupKey));

    // Set still starts the alarm, but the stored bytes are left untouched and the note stays.
    fillIn(QStringLiteral("Tea"), QStringLiteral("4"));
    pane().setButton()->click();
    EXPECT_EQ(alarmClock().allAlarms().size(), 1u) << "it rings all the same";
    EXPECT_EQ(defaults_.objectForKey(QStringLiteral("StoredAlarmsKey")).toByteArray(), garbage);
    EXPECT_FALSE(pane().savedUnreadableLabel()->isHidden());

    // The value taken away by hand: a new list starts, and the note goes.
    defaults_.removeObjectForKey(QStringLiteral("StoredAlarmsKey"));
    pane().viewDidShow();
    EXPECT_TRUE(pane().savedUnreadableLabel()->isHidden());
}

// The confirmation grows with what it has to say: with the passed-time note and the
// after-quit paragraph, every line of its message shows, on a small screen too.
TEST_F(prefsAlarmEditor, TheSetAlarmsConfirmationShowsItsWholeMessage) {
    // No user timers are available and the start has run, so every confirmation in this test
    // carries the after-quit paragraph.
    FakeUserTimers timers;
    timers.available = false;
    UserTimerNotificationCenter center;
    center.setNotificationServiceProbe([] { return true; });
    UserNotificationCenter::setDefaultUserNotificationCenter(&center);
    UsersNotificationManager::synchronizeWithAlarms({});
    struct Case {
        const char* name;
        bool passed;  // the prefilled "At" minute: the note says when it rings instead
    };
    // passed leaves the "At" mode at the prefilled minute, which is now and therefore passed, with
    // a longer title. This adds the passed-time note to the message.
    for (const Case& c : {Case{"a relative alarm", false}, Case{"a passed time", true}}) {
        SCOPED_TRACE(c.name);
        pane().showWithAlarm(nullptr);
        if (c.passed) {
            pane().titleBox()->setEditText(QStringLiteral("Tea time with a longer title"));
            pane().timeRadio(1)->click();
        } else {
            fillIn(QStringLiteral("Tea"), QStringLiteral("4"));
        }
        pane().setButton()->click();
        CustomAlert* shown = pane().customAlert();
        ASSERT_NE(shown, nullptr);
        // Geometry is only final once the window is exposed, so the test waits before measuring.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        const QLabel& message = *shown->message();
        EXPECT_EQ(message.text().contains(QLatin1String("has passed")), c.passed);
        // The message fits inside the window, is at least as tall as its text needs at its width,
        // and the whole frame lies in the screen's available area.
        EXPECT_TRUE(shown->rect().contains(message.geometry()))
            << "the message reaches past the window";
        EXPECT_GE(message.height(), message.heightForWidth(message.width()))
            << "lines cut: " << message.height() << " of "
            << message.heightForWidth(message.width()) << " px";
        const QRect screen = shown->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(shown->frameGeometry()));
    }
    // The local center ends with the test, so the fixture's center is put back.
    UserNotificationCenter::setDefaultUserNotificationCenter(&notifications_);
}

TEST_F(prefsAlarmEditor, TheAlarmItemBoxesHeadThePage) {
    // Both boxes are looked up by object name on the page. The showAlarm box starts unchecked
    // here.
    auto* showAlarm = pane().view()->findChild<QCheckBox*>(QStringLiteral("showAlarm"));
    auto* showTake5 = pane().view()->findChild<QCheckBox*>(QStringLiteral("showTake5"));
    ASSERT_NE(showAlarm, nullptr);
    ASSERT_NE(showTake5, nullptr);
    EXPECT_FALSE(showAlarm->isChecked());
    // A click writes straight into the shared time settings, which are the fixture's time_ through
    // the override made in SetUp.
    showAlarm->click();
    EXPECT_TRUE(TalvorTimeSettings::sharedInstance().showAlarm);
}

}  // namespace
}  // namespace talvor::test
