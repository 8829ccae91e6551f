// The hot-key registry with a fake back end: registration numbers, observers, held time,
// the "HotKeys" store, and refused or damaged combinations.
#include "services/HotKeyKeys.h"
#include "services/HotKeyManager.h"

#include "platform/PreferenceStore.h"
#include "platform/SystemServices.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11HotKeyBackend.h"
#include "support/FakeClock.h"
#include "support/FakeHotKeyBackend.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

using namespace talvor;
using platform::AlternateKeyMask;
using platform::CommandKeyMask;
using platform::ControlKeyMask;
using platform::HotKeyRefusal;
using platform::ShiftKeyMask;

namespace {

// kT and kC are the codes the recorder tests expect for Qt's T and C keys.
constexpr qint32 kT = 17;
constexpr qint32 kC = 8;
constexpr platform::ModifierFlags kCmdOpt = CommandKeyMask | AlternateKeyMask;

// Records what it hears, with a tag, into a shared journal.
struct Listener {
    QString tag;
    QStringList* journal;
    std::vector<double>* durations = nullptr;
    void down(HotKey& key) { journal->append(tag + QStringLiteral(" down ") + key.name()); }
    void up(HotKey& key) {
        journal->append(tag + QStringLiteral(" up ") + key.name());
        if (durations != nullptr) {
            durations->push_back(key.duration());
        }
    }
};

// Members are built in declaration order, so the manager is made after the backend, clock and
// defaults it points to, and destroyed before them.
class hotkeysRegistry : public ::testing::Test {
  protected:
    test::FakeHotKeyBackend backend;
    test::FakeClock clock{Date::fromReference(1000)};
    platform::MemoryPreferenceStore store{QStringLiteral("hotkeys-test")};
    platform::UserDefaults defaults{store};
    HotKeyManager manager{&backend, &clock, &defaults};
    QStringList journal;

    // Leaves out any field passed as an invalid QVariant, so cases can omit the name, code or
    // flags.
    QVariantMap entry(const QVariant& name, const QVariant& code, const QVariant& flags) {
        QVariantMap m;
        if (name.isValid())
            m.insert(keys::HotKeyName, name);
        if (code.isValid())
            m.insert(keys::HotKeyCode, code);
        if (flags.isValid())
            m.insert(keys::HotKeyFlags, flags);
        return m;
    }
    // Wraps the number as a 64-bit QVariant, which also lets a case store flags wider than 32
    // bits.
    static QVariant n(qint64 v) { return QVariant(v); }
};

using servicesHotkeysRegistry = hotkeysRegistry;

TEST_F(servicesHotkeysRegistry, RegistrationNumbersGrowAndLeaveTheMap) {
    // Both keys exist before binding because bindHotKeyCode only binds names already made.
    HotKey& toggle = manager.findOrMakeHotKeyNamed(keys::ToggleHotKey);
    HotKey& center = manager.findOrMakeHotKeyNamed(keys::CenterHotKey);
    ASSERT_TRUE(manager.bindHotKeyCode(kT, kCmdOpt, keys::ToggleHotKey));
    const quint32 first = toggle.hotKeyID();
    // Every successful bind draws a new, larger id; an id of 0 means unbound.
    EXPECT_NE(first, 0u);
    EXPECT_EQ(HotKey::hotKeyForID(first), &toggle);

    ASSERT_TRUE(manager.bindHotKeyCode(kC, kCmdOpt, keys::CenterHotKey));
    EXPECT_GT(center.hotKeyID(), first);

    // Unbinding resets the id to 0 and the code to -1, removes the id from the lookup and
    // unregisters the combination on the backend.
    manager.unbindHotKeyNamed(keys::ToggleHotKey);
    EXPECT_EQ(toggle.hotKeyID(), 0u);
    EXPECT_EQ(toggle.keyCode(), -1);
    EXPECT_EQ(HotKey::hotKeyForID(first), nullptr);
    EXPECT_FALSE(backend.isRegistered(kT, kCmdOpt));

    // The same combination again: a fresh, higher number.
    ASSERT_TRUE(manager.bindHotKeyCode(kT, kCmdOpt, keys::ToggleHotKey));
    EXPECT_GT(toggle.hotKeyID(), center.hotKeyID());
    EXPECT_EQ(HotKey::hotKeyForID(toggle.hotKeyID()), &toggle);

    // Rebinding while bound unregisters first.
    const quint32 before = toggle.hotKeyID();
    // bindToKeyCode on a bound key unregisters its old combination first, so only center's and
    // toggle's new registrations remain: two.
    ASSERT_TRUE(toggle.bindToKeyCode(kT, CommandKeyMask | ShiftKeyMask));
    EXPECT_GT(toggle.hotKeyID(), before);
    EXPECT_EQ(HotKey::hotKeyForID(before), nullptr);
    EXPECT_FALSE(backend.isRegistered(kT, kCmdOpt));
    EXPECT_EQ(backend.registrationCount(), 2u);
}

TEST_F(servicesHotkeysRegistry, BindingAnUnknownNameCreatesNothing) {
    // An unknown name is neither made nor registered, and unbinding it makes no backend call
    // either.
    EXPECT_FALSE(manager.bindHotKeyCode(kT, kCmdOpt, QStringLiteral("Nobody")));
    EXPECT_EQ(manager.hotKeyNamed(QStringLiteral("Nobody")), nullptr);
    manager.unbindHotKeyNamed(QStringLiteral("Nobody"));
    EXPECT_EQ(backend.registerCalls(), 0);
}

TEST_F(servicesHotkeysRegistry, ObserversAreCalledInTheOrderAddedAndOnlyWhileAlive) {
    auto first = std::make_shared<Listener>(Listener{QStringLiteral("first"), &journal});
    auto second = std::make_shared<Listener>(Listener{QStringLiteral("second"), &journal});
    auto gone = std::make_shared<Listener>(Listener{QStringLiteral("gone"), &journal});
    // Observers can be added before any bind. Down goes to each live observer in the order added;
    // up goes only to those that gave an up handler.
    manager.addObserver(first, &Listener::down, &Listener::up, keys::ToggleHotKey);
    manager.addObserver(gone, &Listener::down, nullptr, keys::ToggleHotKey);
    manager.addObserver(second, &Listener::down, nullptr, keys::ToggleHotKey);
    EXPECT_EQ(backend.registerCalls(), 0) << "adding observers registers nothing";
    // Dropped before the press, so "gone" must not appear in the journal.
    gone.reset();

    ASSERT_TRUE(manager.bindHotKeyCode(kT, kCmdOpt, keys::ToggleHotKey));
    ASSERT_TRUE(backend.press(kT, kCmdOpt));
    ASSERT_TRUE(backend.release(kT, kCmdOpt));
    EXPECT_EQ(journal, (QStringList{"first down ToggleHotKey", "second down ToggleHotKey",
                                    "first up ToggleHotKey"}));
}

TEST_F(servicesHotkeysRegistry, HeldDurationAndKeyDownTime) {
    std::vector<double> durations;
    auto listener = std::make_shared<Listener>(Listener{QStringLiteral("l"), &journal, &durations});
    manager.addObserver(listener, &Listener::down, &Listener::up, keys::CenterHotKey);
    ASSERT_TRUE(manager.bindHotKeyCode(kC, kCmdOpt, keys::CenterHotKey));
    HotKey& key = *manager.hotKeyNamed(keys::CenterHotKey);

    // Without event times the clock decides.
    backend.press(kC, kCmdOpt);
    EXPECT_EQ(key.keyDownTime(), clock.now());
    clock.advance(1.5);
    backend.release(kC, kCmdOpt);
    ASSERT_EQ(durations.size(), 1u);
    EXPECT_DOUBLE_EQ(durations[0], 1.5);

    // A second press resets the duration until its release; repeats are not presses.
    clock.advance(10);
    backend.press(kC, kCmdOpt);
    const Date down = clock.now();
    EXPECT_EQ(key.duration(), 0.0);
    clock.advance(0.5);
    // {true, true, 0} is sent as a repeat. It keeps the first press's down time and adds no down,
    // so the journal holds two downs, one per real press.
    backend.send(kC, kCmdOpt, {true, true, 0});
    EXPECT_EQ(key.keyDownTime(), down);
    EXPECT_EQ(journal.count(QStringLiteral("l down CenterHotKey")), 2);
    clock.advance(0.25);
    backend.release(kC, kCmdOpt);
    // The second press's down time plus 0.5 and 0.25 gives 0.75.
    EXPECT_DOUBLE_EQ(durations.back(), 0.75);

    // With event times, those decide (the main loop may have been late).
    backend.press(kC, kCmdOpt, 40'000);
    clock.advance(3);
    backend.release(kC, kCmdOpt, 40'200);
    EXPECT_DOUBLE_EQ(durations.back(), 0.2);
}

TEST_F(servicesHotkeysRegistry, SavingStoresOnlyBoundHotKeys) {
    manager.findOrMakeHotKeyNamed(keys::ToggleHotKey);
    // An unbound key writes an empty list rather than nothing.
    manager.saveToPrefs(keys::HotKeys);
    EXPECT_EQ(defaults.objectForKey(keys::HotKeys), QVariant(QVariantList()));

    manager.findOrMakeHotKeyNamed(keys::CenterHotKey);
    manager.bindHotKeyCode(kC, kCmdOpt | ControlKeyMask, keys::CenterHotKey);
    manager.saveToPrefs(keys::HotKeys);
    // Once Center is bound, it alone is stored, as a name, code and flags map.
    const QVariantList saved = defaults.objectForKey(keys::HotKeys).toList();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].toMap(),
              entry(QStringLiteral("CenterHotKey"), n(kC), n(kCmdOpt | ControlKeyMask)));
}

TEST_F(servicesHotkeysRegistry, LoadingBindsStoredEntriesAndLeavesOthersAlone) {
    manager.findOrMakeHotKeyNamed(keys::ToggleHotKey);
    manager.bindHotKeyCode(kT, kCmdOpt, keys::ToggleHotKey);
    defaults.setObject(QVariantList{entry(QStringLiteral("CenterHotKey"), n(kC), n(kCmdOpt)),
                                    entry(QStringLiteral("Unused"), n(0), n(CommandKeyMask))},
                       keys::HotKeys);
    // Stored entries are bound on load. Toggle, bound before and absent from the list, stays
    // registered.
    manager.loadFromPrefs(keys::HotKeys);

    EXPECT_TRUE(manager.hotKeyNamed(keys::CenterHotKey)->isRegistered());
    EXPECT_TRUE(manager.hotKeyNamed(keys::ToggleHotKey)->isRegistered());
    // A stored name nobody observes is registered all the same; pressing it calls nothing.
    ASSERT_NE(manager.hotKeyNamed(QStringLiteral("Unused")), nullptr);
    // The press reaches the registered Unused key, but with no observers the journal stays empty.
    EXPECT_TRUE(backend.press(0, CommandKeyMask));
    EXPECT_TRUE(journal.isEmpty());

    // Round trip through a second registry.
    manager.saveToPrefs(keys::HotKeys);
    test::FakeHotKeyBackend otherBackend;
    HotKeyManager other(&otherBackend, &clock, &defaults);
    other.loadFromPrefs(keys::HotKeys);
    EXPECT_TRUE(otherBackend.isRegistered(kT, kCmdOpt));
    EXPECT_TRUE(otherBackend.isRegistered(kC, kCmdOpt));
    EXPECT_TRUE(otherBackend.isRegistered(0, CommandKeyMask));

    // Nothing stored: nothing happens.
    HotKeyManager empty(&otherBackend, &clock, &defaults);
    // A key with nothing stored under it leaves the fresh manager without even the Toggle key.
    empty.loadFromPrefs(QStringLiteral("Absent"));
    EXPECT_EQ(empty.hotKeyNamed(keys::ToggleHotKey), nullptr);
}

TEST_F(servicesHotkeysRegistry, DamagedOrUnsafeStoredEntriesAreSkipped) {
    struct Case {
        const char* what;
        QVariant entry;
    };
    // Each bad entry is followed by a good one, so every case checks that loading skips the bad
    // entry with exactly one log line and still registers the good one.
    const Case cases[] = {
        {"not a dictionary", QVariant(QStringLiteral("ToggleHotKey"))},
        {"no code", entry(QStringLiteral("a"), QVariant(), n(kCmdOpt))},
        {"no flags", entry(QStringLiteral("b"), n(kT), QVariant())},
        {"code as text", entry(QStringLiteral("c"), QVariant(QStringLiteral("17")), n(kCmdOpt))},
        {"no name", entry(QVariant(), n(kT), n(kCmdOpt))},
        {"no modifier", entry(QStringLiteral("d"), n(kT), n(0))},
        {"shift only", entry(QStringLiteral("e"), n(kT), n(ShiftKeyMask))},
        {"caps lock only", entry(QStringLiteral("f"), n(kT), n(1 << 16))},
        {"unbound code", entry(QStringLiteral("g"), n(-1), n(kCmdOpt))},
        {"code out of range", entry(QStringLiteral("h"), n(200), n(kCmdOpt))},
        {"a modifier key", entry(QStringLiteral("i"), n(56), n(kCmdOpt))},
        {"flags beyond 32 bits", entry(QStringLiteral("j"), n(kT), n(qint64(1) << 40))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        defaults.setObject(QVariantList{c.entry, entry(QStringLiteral("ok"), n(kC), n(kCmdOpt))},
                           keys::HotKeys);
        test::FakeHotKeyBackend fresh;
        // A fresh backend and manager per case, so registrationCount counts only this load.
        HotKeyManager m(&fresh, &clock, &defaults);
        m.loadFromPrefs(keys::HotKeys);
        EXPECT_EQ(fresh.registrationCount(), 1u);
        EXPECT_TRUE(fresh.isRegistered(kC, kCmdOpt));
        EXPECT_EQ(log.lines().size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(servicesHotkeysRegistry, RefusedCombinationsAreReportedNotAssumed) {
    struct Case {
        const char* what;
        qint32 code;
        platform::ModifierFlags flags;
        bool heldElsewhere;
        bool available;
        HotKeyRefusal refusal;
    };
    // A refused bind leaves the key unregistered with id 0, records why in refusal(), and keeps
    // the requested code, which resume() can try again.
    const Case cases[] = {
        {"held by another program", kT, kCmdOpt, true, true, HotKeyRefusal::Taken},
        {"no modifier", kT, 0, false, true, HotKeyRefusal::NoModifier},
        {"shift only", kT, ShiftKeyMask, false, true, HotKeyRefusal::NoModifier},
        {"a modifier key", 56, kCmdOpt, false, true, HotKeyRefusal::NoKey},
        {"no X11", kT, kCmdOpt, false, false, HotKeyRefusal::Unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeHotKeyBackend fresh;
        fresh.setAvailable(c.available);
        if (c.heldElsewhere) {
            fresh.holdElsewhere(c.code, c.flags);
        }
        HotKeyManager m(&fresh, &clock, &defaults);
        HotKey& key = m.findOrMakeHotKeyNamed(keys::ToggleHotKey);
        EXPECT_FALSE(m.bindHotKeyCode(c.code, c.flags, keys::ToggleHotKey));
        EXPECT_EQ(key.refusal(), c.refusal);
        EXPECT_FALSE(key.isRegistered());
        EXPECT_EQ(key.hotKeyID(), 0u);
        EXPECT_EQ(fresh.registrationCount(), 0u);
        // The binding is kept, so it can be tried again once free.
        EXPECT_EQ(key.keyCode(), c.code);
    }

    // With the fixture's manager: after the other holder lets go, resume registers the kept
    // binding and clears the refusal.
    HotKey& key = manager.findOrMakeHotKeyNamed(keys::ToggleHotKey);
    backend.holdElsewhere(kT, kCmdOpt);
    EXPECT_FALSE(manager.bindHotKeyCode(kT, kCmdOpt, keys::ToggleHotKey));
    backend.releaseElsewhere(kT, kCmdOpt);
    EXPECT_TRUE(key.resume());
    EXPECT_EQ(key.refusal(), HotKeyRefusal::None);
    EXPECT_TRUE(backend.isRegistered(kT, kCmdOpt));

    // Two names cannot hold one combination.
    manager.findOrMakeHotKeyNamed(keys::CenterHotKey);
    // Toggle now holds kT with kCmdOpt, so Center is refused as Taken.
    EXPECT_FALSE(manager.bindHotKeyCode(kT, kCmdOpt, keys::CenterHotKey));
    EXPECT_EQ(manager.hotKeyNamed(keys::CenterHotKey)->refusal(), HotKeyRefusal::Taken);
}

TEST_F(servicesHotkeysRegistry, DestroyingTheRegistryUnregistersEverything) {
    {
        // The manager ends with this scope and must unregister its one binding from the fixture's
        // backend.
        HotKeyManager m(&backend, &clock, &defaults);
        m.findOrMakeHotKeyNamed(keys::ToggleHotKey);
        m.bindHotKeyCode(kT, kCmdOpt, keys::ToggleHotKey);
        EXPECT_EQ(backend.registrationCount(), 1u);
    }
    EXPECT_EQ(backend.registrationCount(), 0u);
}

}  // namespace

namespace {

TEST(servicesHotkeysBackend, WithoutX11OrAPortalTheKeysWorkWhileAWindowHasFocus) {
    QString why;
    // The display name ":4242" gets no answer here: open returns null and writes the reason into
    // why.
    EXPECT_EQ(platform::X11HotKeyBackend::open(&why, QByteArrayLiteral(":4242")), nullptr);
    EXPECT_TRUE(why.contains(QStringLiteral("does not answer"))) << why.toStdString();

    // A Wayland session without a portal: the back end the system makes there (as the shared
    // one is made, on first use) says so once. Made for this test, whatever ran before in this
    // process, and with no session bus, where another test program's portal may be up.
    const QByteArray saved = qgetenv("WAYLAND_DISPLAY");
    // Set before the back end is made, so the system's choice sees a Wayland session.
    qputenv("WAYLAND_DISPLAY", "wayland-hotkeys-test");
    const test::ScopedEnvVar noBus("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("disabled:"));
    test::LogCapture log;
    // hotKeyBackend is a factory; calling it gives a back end made for this test, apart from any
    // shared one.
    const auto& make = platform::systemServices().hotKeyBackend;
    ASSERT_TRUE(make);
    const std::unique_ptr<platform::HotKeyBackend> made = make();
    ASSERT_NE(made, nullptr);
    platform::HotKeyBackend& shared = *made;
    test::FakeClock clock;
    // Made without a defaults store, as only binding is checked here.
    HotKeyManager manager(&shared, &clock);
    manager.findOrMakeHotKeyNamed(keys::ToggleHotKey);
    manager.findOrMakeHotKeyNamed(keys::CenterHotKey);
    // No global keys there: the keys are kept and work while a Talvor window has focus.
    EXPECT_TRUE(manager.bindHotKeyCode(kT, kCmdOpt, keys::ToggleHotKey));
    EXPECT_TRUE(manager.bindHotKeyCode(kC, kCmdOpt, keys::CenterHotKey));
    EXPECT_EQ(manager.hotKeyNamed(keys::CenterHotKey)->refusal(), HotKeyRefusal::None);
    EXPECT_FALSE(shared.isAvailable());
    // One log line for the two binds, and it names Wayland.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("Wayland")));
    // Key names still follow a layout.
    EXPECT_NE(shared.keyboardLayout(), nullptr);
    // Puts WAYLAND_DISPLAY back as it was, or unsets it if it was not set before.
    if (saved.isNull()) {
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("WAYLAND_DISPLAY", saved);
    }
}

}  // namespace
