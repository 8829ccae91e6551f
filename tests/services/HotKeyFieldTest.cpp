// The shortcut recorder driven by synthetic key and focus events offscreen, the key
// broadcaster's notification and the capture panel's conflict check.
#include "platform/OpenDialogs.h"
#include "services/HotKeyField.h"
#include "services/HotKeyKeys.h"
#include "services/TalvorKeyBroadcaster.h"
#include "services/TalvorKeyComboPanel.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "support/FakeHotKeyBackend.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

using namespace talvor;
using platform::AlternateKeyMask;
using platform::CommandKeyMask;
using platform::ControlKeyMask;
using platform::ShiftKeyMask;

namespace {

// One step of a recording session.
struct Step {
    // Kind picks how run delivers the step; qtKey and held matter only for the key and modifier
    // kinds.
    enum Kind { FocusIn, FocusOut, ModifierDown, ModifierUp, Key, Clear, ClickClear } kind;
    int qtKey = 0;
    Qt::KeyboardModifiers held = Qt::NoModifier;
};
Step focusIn() {
    return {Step::FocusIn};
}
Step focusOut() {
    return {Step::FocusOut};
}
// heldBefore is the modifier state sent with the press; for example, modDown(Qt::Key_Alt,
// Qt::ControlModifier) presses Alt while Control is down.
Step modDown(int key, Qt::KeyboardModifiers heldBefore = Qt::NoModifier) {
    return {Step::ModifierDown, key, heldBefore};
}
// Takes the state from before the release, so releasing Control passes Qt::ControlModifier.
Step modUp(int key, Qt::KeyboardModifiers heldBefore) {
    return {Step::ModifierUp, key, heldBefore};
}
Step key(int k, Qt::KeyboardModifiers held = Qt::NoModifier) {
    return {Step::Key, k, held};
}
Step clearStep() {
    return {Step::Clear};
}
Step clickClear() {
    return {Step::ClickClear};
}

// One field with a clear button and a Spy as its action target. The fake backend is made shared
// and beeps are counted, and both are undone in TearDown.
class hotkeysRecorder : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::HotKeyBackend::setShared(&backend);
        // The handler that setBeepHandler hands back is kept, so TearDown can put it back.
        previousBeep = platform::setBeepHandler([this] { ++beeps; });
        field.setClearButton(&clearButton);
        // Each change calls Spy::changed, which records the field's code at that moment, so
        // spy.seen is the list of codes the target heard.
        field.setAction(ObjectExtras::buildInvocation(&spy, &Spy::changed));
    }
    void TearDown() override {
        platform::setBeepHandler(previousBeep);
        platform::HotKeyBackend::setShared(nullptr);
    }

    // Events go straight to the field with sendEvent, so no window, event loop or real focus is
    // needed.
    void run(const Step& s) {
        switch (s.kind) {
            case Step::FocusIn: {
                QFocusEvent e(QEvent::FocusIn, Qt::TabFocusReason);
                QApplication::sendEvent(&field, &e);
                break;
            }
            case Step::FocusOut: {
                QFocusEvent e(QEvent::FocusOut, Qt::MouseFocusReason);
                QApplication::sendEvent(&field, &e);
                break;
            }
            // A modifier press is sent as an ordinary KeyPress whose key is the modifier itself.
            case Step::ModifierDown:
            case Step::Key: {
                QKeyEvent e(QEvent::KeyPress, s.qtKey, s.held);
                QApplication::sendEvent(&field, &e);
                break;
            }
            case Step::ModifierUp: {
                QKeyEvent e(QEvent::KeyRelease, s.qtKey, s.held);
                QApplication::sendEvent(&field, &e);
                break;
            }
            case Step::Clear:
                field.clear();
                break;
            case Step::ClickClear:
                clearButton.click();
                break;
        }
    }

    struct Spy : QObject {
        QList<qint32> seen;
        void changed(HotKeyField& f) { seen.append(f.keyCode()); }
    };

    test::FakeHotKeyBackend backend;
    platform::BeepHandler previousBeep;
    int beeps = 0;
    QPushButton clearButton;
    HotKeyField field;
    Spy spy;
};

using servicesHotkeysRecorder = hotkeysRecorder;

TEST_F(servicesHotkeysRecorder, Sessions) {
    constexpr qint32 kT = 17;
    constexpr platform::ModifierFlags kOld = CommandKeyMask | ShiftKeyMask;
    // Each case gives a start state and steps, then the expected code and flags, the codes told to
    // the target, the beeps and whether recording is still on.
    struct Case {
        const char* what;
        qint32 startCode;
        platform::ModifierFlags startFlags;
        std::vector<Step> steps;
        qint32 code;
        platform::ModifierFlags flags;
        QList<qint32> told;
        int beeps;
        bool recording;
    };
    // Rules these cases fix: focus in alone tells nobody. The first modifier press, or a taken
    // key, tells -1. A key needs a modifier other than Shift, or it beeps and recording goes on.
    // Losing focus without a key restores and tells the start shortcut. Qt's Control arrives as
    // CommandKeyMask and Meta as ControlKeyMask.
    const Case cases[] = {
        {"modifiers only, then focus lost: the old shortcut is back, told twice",
         kT,
         kOld,
         {focusIn(), modDown(Qt::Key_Control), modUp(Qt::Key_Control, Qt::ControlModifier),
          focusOut()},
         kT,
         kOld,
         {-1, kT},
         0,
         false},
        {"clear on an empty field still tells the target",
         -1,
         0,
         {clearStep()},
         -1,
         0,
         {-1},
         0,
         false},
        {"the clear button on a shortcut", kT, kOld, {clickClear()}, -1, 0, {-1}, 0, false},
        {"a key with a modifier ends the recording",
         -1,
         0,
         {focusIn(), modDown(Qt::Key_Control), modDown(Qt::Key_Alt, Qt::ControlModifier),
          key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier)},
         8,
         CommandKeyMask | AlternateKeyMask,
         {-1, 8},
         0,
         false},
        {"a key without modifier is refused with a beep and recording goes on",
         kT,
         kOld,
         {focusIn(), key(Qt::Key_T)},
         kT,
         kOld,
         {},
         1,
         true},
        {"shift alone is refused: the grab would steal typing",
         kT,
         kOld,
         {focusIn(), modDown(Qt::Key_Shift), key(Qt::Key_T, Qt::ShiftModifier), focusOut()},
         kT,
         kOld,
         {-1, kT},
         1,
         false},
        {"refused, then taken",
         -1,
         0,
         {focusIn(), key(Qt::Key_T), modDown(Qt::Key_Meta), key(Qt::Key_T, Qt::MetaModifier)},
         kT,
         ControlKeyMask,
         {-1, kT},
         1,
         false},
        {"modifiers held before focus count at the key press",
         -1,
         0,
         {focusIn(), key(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier)},
         122,
         CommandKeyMask | ShiftKeyMask,
         {-1, 122},
         0,
         false},
        {"a keypad key",
         -1,
         0,
         {focusIn(), modDown(Qt::Key_Control),
          key(Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier)},
         83,
         CommandKeyMask,
         {-1, 83},
         0,
         false},
        {"keys while not recording are ignored",
         kT,
         kOld,
         {key(Qt::Key_C, Qt::ControlModifier), modDown(Qt::Key_Control)},
         kT,
         kOld,
         {},
         0,
         false},
        {"tab is a key while recording",
         -1,
         0,
         {focusIn(), modDown(Qt::Key_Alt), key(Qt::Key_Tab, Qt::AltModifier)},
         48,
         AlternateKeyMask,
         {-1, 48},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // setKeyCode sets the start state without telling the target, so spy.seen, cleared next,
        // only gets what the steps cause.
        field.setKeyCode(c.startCode, c.startFlags);
        spy.seen.clear();
        beeps = 0;
        for (const Step& s : c.steps) {
            run(s);
        }
        EXPECT_EQ(field.keyCode(), c.code);
        EXPECT_EQ(field.flags(), c.flags);
        EXPECT_EQ(spy.seen, c.told);
        EXPECT_EQ(beeps, c.beeps);
        EXPECT_EQ(field.isActive(), c.recording);
        // Ends any recording a case left running, so the next case starts from an idle field.
        run(focusOut());
    }
}

// A key pressed without a modifier is refused with a beep and a word on what a hot key needs,
// shown at the field.
TEST_F(servicesHotkeysRecorder, AKeyWithoutAModifierSaysWhatAHotKeyNeeds) {
    // Hidden first so a tooltip left over from earlier cannot satisfy the check.
    QToolTip::hideText();
    run(focusIn());
    run(key(Qt::Key_T));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(QToolTip::text().contains(QLatin1String("Ctrl"))) << QToolTip::text().toStdString();
    QToolTip::hideText();
    run(focusOut());
}

TEST_F(servicesHotkeysRecorder, ClearButtonAndRecordingColour) {
    // The clear button is on when there is a shortcut and no modifier recording is running: focus
    // in keeps it on, a modifier press turns it off, and focus out turns it back on.
    field.setKeyCode(17, CommandKeyMask);
    EXPECT_TRUE(clearButton.isEnabled());
    run(focusIn());
    EXPECT_TRUE(clearButton.isEnabled());
    EXPECT_FALSE(field.isRecordingModifiers());
    run(modDown(Qt::Key_Control));
    EXPECT_FALSE(clearButton.isEnabled()) << "recording after a modifier press";
    EXPECT_TRUE(field.isRecordingModifiers());
    run(focusOut());
    EXPECT_TRUE(clearButton.isEnabled());
    field.setKeyCode(-1, 0);
    EXPECT_FALSE(clearButton.isEnabled());
    // The -1 comes from the modifier press and the 17 from the focus out that restored the
    // shortcut.
    EXPECT_EQ(spy.seen, (QList<qint32>{-1, 17})) << "setKeyCode tells nobody";
}

TEST_F(servicesHotkeysRecorder, FieldSaysWhenTheDesktopHasNoGlobalKeys) {
    field.show();
    EXPECT_TRUE(field.toolTip().isEmpty());
    // Hidden, then shown again after the backend goes unavailable, so the note is checked on a
    // fresh show.
    field.hide();
    backend.setAvailable(false);
    field.show();
    EXPECT_EQ(field.toolTip(), HotKeyField::unavailableNote());
    EXPECT_TRUE(field.toolTip().contains(QStringLiteral("not available on this desktop")));
}

// Both texts must agree. The modifier order is fixed as Ctrl, Alt, Shift, Super, whatever order
// the flags were set in, and code -1 leaves the modifiers with a trailing plus.
TEST_F(servicesHotkeysRecorder, ShortcutTextOrder) {
    struct Case {
        qint32 code;
        platform::ModifierFlags flags;
        QString text;
    };
    const Case cases[] = {
        // The names of a Linux keyboard: the command flag is the Ctrl key, control is Super.
        {122, ControlKeyMask | AlternateKeyMask | ShiftKeyMask | CommandKeyMask,
         QStringLiteral("Ctrl+Alt+Shift+Super+F1")},
        {0, CommandKeyMask | ShiftKeyMask, QStringLiteral("Ctrl+Shift+A")},
        {-1, AlternateKeyMask, QStringLiteral("Alt+")},
        {83, CommandKeyMask, QStringLiteral("Ctrl+Pad 1")},
    };
    for (const Case& c : cases) {
        field.setKeyCode(c.code, c.flags);
        EXPECT_EQ(field.stringValueForKeys(), c.text);
        EXPECT_EQ(field.displayString(), c.text);
    }
}

TEST(servicesHotkeysRecorderRules, CapsLockAloneIsNoModifier) {
    // The recorder is used without a widget: flags arrive as a raw word and key downs as bare
    // codes.
    HotKeyRecorder r;
    r.becomeFirstResponder();
    r.flagsChanged(1u << 16);  // the Caps Lock bit of the flags word
    // Caps Lock alone counts as no modifier, so the key is refused and recording goes on.
    EXPECT_EQ(r.keyDown(17), HotKeyRecorder::KeyResult::Refused);
    EXPECT_TRUE(r.isActive);
    r.flagsChanged((1u << 16) | AlternateKeyMask);
    // 0x10011 has 0x0011, that is 17, in its low half; with Alt added, the key is taken.
    EXPECT_EQ(r.keyDown(0x10011), HotKeyRecorder::KeyResult::Taken);
    EXPECT_EQ(r.currKeyCode, 17) << "the low 16 bits";
    // A taken key ends the recording, so the next key is ignored.
    EXPECT_EQ(r.keyDown(17), HotKeyRecorder::KeyResult::Ignored);
}

// Alerts are collected as "title|message" instead of being shown.
class hotkeysPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::HotKeyBackend::setShared(&backend);
        previousBeep = platform::setBeepHandler([this] { ++beeps; });
        panel.setAlertHandler([this](const QString& title, const QString& message) {
            alerts.append(title + QLatin1Char('|') + message);
        });
    }
    void TearDown() override {
        platform::setBeepHandler(previousBeep);
        platform::HotKeyBackend::setShared(nullptr);
    }
    // Key presses go to the panel's broadcaster widget, whose notifications and conflict checks
    // these tests observe.
    void type(int qtKey, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, qtKey, mods);
        QApplication::sendEvent(panel.broadcaster(), &e);
    }

    test::FakeHotKeyBackend backend;
    TalvorKeyComboPanel panel{&backend};
    platform::BeepHandler previousBeep;
    int beeps = 0;
    QStringList alerts;
};

using servicesHotkeysPanel = hotkeysPanel;

TEST_F(servicesHotkeysPanel, BroadcasterPostsKeyCodeAndModifiers) {
    QList<platform::Notification> notes;
    // The observation is kept in `o` for the whole test so the observer stays registered while
    // keys are typed.
    platform::Observation o = platform::NotificationCenter::defaultCenter().addObserver(
        keys::KeyBraodcasterKeyEvent, QVariant(),
        [&](const platform::Notification& n) { notes.append(n); });
    type(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    type(Qt::Key_Shift, Qt::ShiftModifier);
    // The Shift press alone adds no notification; only the T press posts one.
    ASSERT_EQ(notes.size(), 1) << "modifier keys alone post nothing";
    EXPECT_EQ(notes[0].object, platform::senderObject(panel.broadcaster()));
    // Qt's T arrives as code 17, as in the recorder tests; both values are stored as qint64.
    EXPECT_EQ(notes[0].userInfo.value(QStringLiteral("KeyCode")), QVariant(qint64(17)));
    EXPECT_EQ(notes[0].userInfo.value(QStringLiteral("Modifiers")),
              QVariant(qint64(0x100 + 0x800 + 0x1000 + 0x200)));
}

// The panel returns at once; its answer comes when a button closes it, and the quit
// path's closing of dialogs answers Cancel.
TEST_F(servicesHotkeysPanel, RunsWithoutWaitingAndAnswersOnClosing) {
    std::vector<int> results;
    // runModal returns before any answer; the callback runs later, when the panel closes.
    panel.runModal([&](int result) { results.push_back(result); });
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_TRUE(results.empty());
    panel.ok();
    EXPECT_EQ(results, std::vector<int>{1});
    EXPECT_FALSE(panel.window()->isVisible());

    // The +10 and +20 tag the second and third runs: cancel answers 0 and closeOpenDialogs answers
    // Cancel as 0, which gives 10 and 20.
    panel.runModal([&](int result) { results.push_back(result + 10); });
    panel.cancel();
    panel.runModal([&](int result) { results.push_back(result + 20); });
    // It returns 1 here, with the one panel open.
    EXPECT_EQ(platform::closeOpenDialogs(), 1);
    EXPECT_EQ(results, (std::vector<int>{1, 10, 20})) << "each run answers once, to its caller";
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST_F(servicesHotkeysPanel, ConflictsAreRefusedWithAnAlert) {
    // Ctrl+Shift+T is marked as held elsewhere on the fake backend.
    backend.holdElsewhere(17, CommandKeyMask | ShiftKeyMask);
    type(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    // A refused combination leaves the combo clear and the field empty, with one beep and one
    // alert.
    EXPECT_EQ(panel.keyCombo(), TalvorKeyCombo::clearKeyCombo());
    EXPECT_EQ(panel.textField()->text(), QString());
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0],
              QStringLiteral("Talvor Global hot key conflict|This key combination is already used "
                             "by a keyboard shortcut of the desktop.\n\nChoose another "
                             "combination, or free this one in the keyboard settings of your "
                             "desktop."));

    // Free again: taken.
    backend.releaseElsewhere(17, CommandKeyMask | ShiftKeyMask);
    // Once the combination is released, the same keys are taken, and the alert count stays at one.
    type(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(panel.keyCombo(), TalvorKeyCombo(17, 0x300));
    EXPECT_EQ(panel.textField()->text(), QStringLiteral("Ctrl+Shift+T"));
    EXPECT_EQ(alerts.size(), 1);

    // clear empties both the combo and the text.
    panel.clear();
    EXPECT_FALSE(panel.keyCombo().isValid());
    EXPECT_EQ(panel.textField()->text(), QString());
}

}  // namespace
