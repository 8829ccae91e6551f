/*
 * Registrations are keyed by handles counted up from 1, so 0 always means none. registerHotKey
 * masks the modifiers, checks the combination and refuses one already held here or by another
 * program. lose marks a live handle with a refusal that lostRefusal then reports until
 * unregisterHotKey. send finds the handle for a combination and calls its handler; press and
 * release are its two cases.
 */
#pragma once

#include "FakeKeyboardLayout.h"
#include "platform/HotKeyBackend.h"

#include <map>
#include <set>
#include <utility>

namespace talvor::test {

// Hot keys without a display: registrations are kept in a table, combinations can be marked
// as held by another program, and press/release deliver events as the system would.
class FakeHotKeyBackend : public platform::HotKeyBackend {
  public:
    struct Registration {
        qint32 keyCode;
        platform::ModifierFlags flags;
        Handler handler;
    };

    // Key names come from the "us" layout unless another is given.
    explicit FakeHotKeyBackend(std::shared_ptr<const platform::KeyboardLayout> layout =
                                   std::make_shared<FakeUsKeyboardLayout>())
        : layout_(std::move(layout)) {}

    bool isAvailable() const override { return available_; }

    platform::HotKeyGrab registerHotKey(qint32 keyCode, platform::ModifierFlags flags,
                                        Handler handler) override {
        ++registerCalls_;
        if (!available_) {
            return {0, platform::HotKeyRefusal::Unavailable};
        }
        // Masking first makes combinations that differ only outside kHotKeyModifierMask the same
        // one, both for the Taken check and in the stored flags. registerCalls_ counts refused
        // calls too, including those refused as Unavailable.
        flags &= platform::kHotKeyModifierMask;
        if (const auto r = platform::checkHotKeyCombination(keyCode, flags);
            r != platform::HotKeyRefusal::None) {
            return {0, r};
        }
        // Taken covers both a hold by another program and an earlier registration here, so each
        // masked combination has at most one handle.
        if (heldElsewhere_.count({keyCode, flags}) != 0 || find(keyCode, flags) != 0) {
            return {0, platform::HotKeyRefusal::Taken};
        }
        const quint32 handle = next_++;
        registrations_[handle] = Registration{keyCode, flags, std::move(handler)};
        return {handle, platform::HotKeyRefusal::None};
    }

    void unregisterHotKey(quint32 handle) override {
        registrations_.erase(handle);
        // Clearing the loss mark as well keeps lost_ limited to live handles.
        lost_.erase(handle);
    }

    platform::HotKeyRefusal lostRefusal(quint32 handle) const override {
        const auto it = lost_.find(handle);
        return it == lost_.end() ? platform::HotKeyRefusal::None : it->second;
    }

    bool isHeldElsewhere(qint32 keyCode, platform::ModifierFlags flags) override {
        // holdElsewhere stores flags as given, while this lookup and registerHotKey use masked
        // flags, so a hold is found only when its flags were already within the mask.
        return heldElsewhere_.count({keyCode, flags & platform::kHotKeyModifierMask}) != 0;
    }

    std::shared_ptr<const platform::KeyboardLayout> keyboardLayout() const override {
        return layout_;
    }

    // Test controls.
    void setAvailable(bool available) { available_ = available; }
    void holdElsewhere(qint32 keyCode, platform::ModifierFlags flags) {
        heldElsewhere_.insert({keyCode, flags});
    }
    void releaseElsewhere(qint32 keyCode, platform::ModifierFlags flags) {
        heldElsewhere_.erase({keyCode, flags});
    }
    // The combination's registration stays, but no longer works (a keyboard change).
    void lose(qint32 keyCode, platform::ModifierFlags flags, platform::HotKeyRefusal why) {
        // For a combination with no registration, find gives 0, and the mark lands on handle 0,
        // which no registration uses.
        lost_[find(keyCode, flags)] = why;
    }
    void setLayout(std::shared_ptr<const platform::KeyboardLayout> layout) {
        layout_ = std::move(layout);
    }
    // The handle holding the combination; 0 when none.
    quint32 find(qint32 keyCode, platform::ModifierFlags flags) const {
        // Since registration refuses duplicates, the first match in handle order is the only one.
        for (const auto& [handle, r] : registrations_) {
            if (r.keyCode == keyCode && r.flags == (flags & platform::kHotKeyModifierMask)) {
                return handle;
            }
        }
        return 0;
    }
    bool isRegistered(qint32 keyCode, platform::ModifierFlags flags) const {
        return find(keyCode, flags) != 0;
    }
    std::size_t registrationCount() const { return registrations_.size(); }
    int registerCalls() const { return registerCalls_; }

    // Delivers an event for the combination; false when nothing holds it.
    bool send(qint32 keyCode, platform::ModifierFlags flags, platform::HotKeyEvent event) {
        const quint32 handle = find(keyCode, flags);
        if (handle == 0) {
            return false;
        }
        // The handler is copied before the call, so a handler that unregisters its own hot key
        // does not destroy the function while it is running.
        const Handler handler = registrations_.at(handle).handler;
        handler(event);
        return true;
    }
    bool press(qint32 keyCode, platform::ModifierFlags flags, quint64 time = 0) {
        // A press sends true as the first field and a release sends false; the time passes through
        // unchanged.
        return send(keyCode, flags, {true, false, time});
    }
    bool release(qint32 keyCode, platform::ModifierFlags flags, quint64 time = 0) {
        return send(keyCode, flags, {false, false, time});
    }

  private:
    std::shared_ptr<const platform::KeyboardLayout> layout_;
    bool available_ = true;
    std::set<std::pair<qint32, platform::ModifierFlags>> heldElsewhere_;
    std::map<quint32, Registration> registrations_;
    std::map<quint32, platform::HotKeyRefusal> lost_;
    // Starts at 1 because 0 is the "none" handle in refused grabs and in find.
    quint32 next_ = 1;
    int registerCalls_ = 0;
};

}  // namespace talvor::test
