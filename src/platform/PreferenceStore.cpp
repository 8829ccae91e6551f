/*
 * Keeps one domain's values in memory in three layers: pending changes first, then defaults set
 * while the backing store is unread, then the contents last read. setValue fills the pending layer
 * and tells the pending handler on the first change. synchronize and refresh run the subclass's
 * exchange under the mutex through exchangeNoting. exchangeNoting notices a store that starts
 * failing or is read at last, and builds a notification that runs only after the lock is released.
 * Merges registered while unread combine the stored and pending values on the first successful
 * read. MemoryPreferenceStore keeps its backing map in memory only.
 */
#include "PreferenceStore.h"

#include "PropertyList.h"

#include <atomic>
#include <cmath>

namespace talvor::platform {
namespace {

// How many SettingDefaults live on this thread.
thread_local int tSettingDefaults = 0;

}  // namespace

// Counted per thread, so nested SettingDefaults work, and one living on another thread does not
// turn this thread's setValue calls into defaults.
PreferenceStore::SettingDefaults::SettingDefaults() {
    ++tSettingDefaults;
}

PreferenceStore::SettingDefaults::~SettingDefaults() {
    --tSettingDefaults;
}

PreferenceStore::PreferenceStore(QString domain) : domain_(std::move(domain)) {}

PreferenceStore::~PreferenceStore() = default;

// Precedence is pending, then defaults, then contents. For example, a pending invalid value (a
// removal) reads as absent even when contents_ still holds the key.
QVariant PreferenceStore::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    const auto p = pending_.constFind(key);
    if (p != pending_.cend()) {
        return *p;
    }
    const auto d = defaults_.constFind(key);
    if (d != defaults_.cend()) {
        return *d;
    }
    return contents_.value(key);
}

bool PreferenceStore::setValue(const QString& key, const QVariant& value) {
    QVariant stored;
    if (value.isValid()) {
        // Normalised before locking; an invalid result means a property list cannot hold the
        // value, and nothing in the store changes.
        stored = PropertyList::normalized(value);
        if (!stored.isValid()) {
            return false;
        }
    }
    std::function<void()> notify;
    {
        std::lock_guard lock(mutex_);
        if (unread_ && tSettingDefaults > 0) {
            // A change made meanwhile stays the change.
            if (!pending_.contains(key)) {
                defaults_.insert(key, stored);
            }
            return true;
        }
        if (unread_ && !pending_.contains(key)) {
            // The program writing back what it took as the default has changed nothing.
            const auto d = defaults_.constFind(key);
            if (d != defaults_.cend() && *d == stored) {
                return true;
            }
        }
        // The handler is copied only on the step from no pending changes to some, and is called
        // after the lock is released, so it may call back into the store.
        const bool wasClean = pending_.isEmpty();
        pending_.insert(key, stored);
        if (wasClean) {
            notify = pendingHandler_;
        }
    }
    if (notify) {
        notify();
    }
    return true;
}

// An invalid value removes the key; used both for pending changes and for defaults, where it
// stands for a removed key.
void PreferenceStore::applyPending(QVariantMap& contents, const QHash<QString, QVariant>& pending) {
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (it.value().isValid()) {
            contents.insert(it.key(), it.value());
        } else {
            contents.remove(it.key());
        }
    }
}

QVariantMap PreferenceStore::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    QVariantMap all = contents_;
    // Same precedence as value(): defaults over contents, then pending over both.
    applyPending(all, defaults_);
    applyPending(all, pending_);
    return all;
}

QStringList PreferenceStore::keys() const {
    return dictionaryRepresentation().keys();
}

std::optional<qint64> PreferenceStore::integerValue(const QString& key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
        case QMetaType::LongLong:
            return v.toLongLong();
        case QMetaType::Bool:
            return v.toBool() ? 1 : 0;
        case QMetaType::Double: {
            const double d = v.toDouble();
            // The bound keeps the cast within qint64; finite values are truncated toward zero, so
            // 3.9 gives 3 and -3.9 gives -3.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
                return std::nullopt;
            }
            return static_cast<qint64>(d);
        }
        default:
            return std::nullopt;
    }
}

std::optional<QString> PreferenceStore::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return v.toString();
}

bool PreferenceStore::exchangeNoting(const QHash<QString, QVariant>& pending, QVariantMap& contents,
                                     std::function<void()>& notify) {
    // The failure handler is told only on the step from working to failing; further failures in a
    // row stay silent.
    const bool wasFailing = failure_.has_value();
    const bool ok = exchange(contents_, pending, contents);
    if (!wasFailing && failure_ && failureHandler_) {
        notify = [handler = failureHandler_, why = *failure_] { handler(why); };
    }
    // The first successful exchange ends the unread state and drops the defaults, so values now
    // come from the backing store.
    if (ok && unread_) {
        // What the file holds now takes the place of the defaults.
        unread_ = false;
        defaults_.clear();
        if (readAtLastHandler_) {
            // Chained so that a failure notice, when there is one, runs before the read-at-last
            // handler.
            notify = [told = std::move(notify), handler = readAtLastHandler_] {
                if (told) {
                    told();
                }
                handler();
            };
        }
    }
    return ok;
}

namespace {
// Process-wide rather than per store, and read without any store's mutex.
std::atomic<bool> gWritesHeld{false};
}  // namespace

void PreferenceStore::setWritesHeld(bool held) {
    gWritesHeld.store(held);
}

bool PreferenceStore::writesHeld() {
    return gWritesHeld.load();
}

// Reads with no pending changes so the stored values arrive first. Each key that has a merge and a
// pending value gets merge(stored, ours), normalised. Merges for keys with nothing pending are
// dropped, as merges_ is cleared either way.
bool PreferenceStore::readAndMerge(std::function<void()>& notify) {
    QVariantMap fresh;
    if (!exchangeNoting({}, fresh, notify)) {
        return false;
    }
    contents_ = std::move(fresh);
    for (auto it = merges_.cbegin(); it != merges_.cend(); ++it) {
        if (const auto ours = pending_.find(it.key()); ours != pending_.end()) {
            *ours = PropertyList::normalized(it.value()(contents_.value(it.key()), *ours));
        }
    }
    merges_.clear();
    return true;
}

bool PreferenceStore::synchronize() {
    // While writes are held, nothing is written: pending changes stay and only other writers'
    // changes are taken in.
    if (gWritesHeld.load()) {
        return refresh();
    }
    std::function<void()> notify;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        QVariantMap merged;
        // On failure keep what we know of the domain plus our own unsaved changes. A file read
        // at last is read alone first, so that the values waiting for a merge are merged
        // before they are written.
        ok = (!unread_ || merges_.isEmpty() || readAndMerge(notify)) &&
             exchangeNoting(pending_, merged, notify);
        // contents_ and pending_ change only on success; on failure both stay as they were, unless
        // readAndMerge already replaced contents_ and applied the merges.
        if (ok) {
            contents_ = std::move(merged);
            pending_.clear();
        }
    }
    if (notify) {
        notify();
    }
    return ok;
}

bool PreferenceStore::refresh() {
    std::function<void()> notify;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        // The merged values stay pending here and are written by the next synchronize.
        if (unread_ && !merges_.isEmpty()) {
            ok = readAndMerge(notify);
        } else {
            QVariantMap fresh;
            ok = exchangeNoting({}, fresh, notify);
            if (ok) {
                contents_ = std::move(fresh);
            }
        }
    }
    if (notify) {
        notify();
    }
    return ok;
}

std::optional<QString> PreferenceStore::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

// Told at once of a failure already present, outside the lock.
void PreferenceStore::setFailureHandler(std::function<void(const QString& why)> handler) {
    std::optional<QString> now;
    std::function<void(const QString&)> tell;
    {
        std::lock_guard lock(mutex_);
        failureHandler_ = std::move(handler);
        now = failure_;
        tell = failureHandler_;
    }
    if (now && tell) {
        tell(*now);
    }
}

bool PreferenceStore::hasPendingChanges() const {
    std::lock_guard lock(mutex_);
    return !pending_.isEmpty();
}

void PreferenceStore::setPendingChangesHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    pendingHandler_ = std::move(handler);
}

// An empty pending map makes this a read only; on failure the store stays unread, so
// SettingDefaults turns the program's first values into defaults.
void PreferenceStore::loadInitialContents() {
    std::lock_guard lock(mutex_);
    QVariantMap loaded;
    if (exchange(contents_, {}, loaded)) {
        contents_ = std::move(loaded);
    } else {
        unread_ = true;
    }
}

void PreferenceStore::startUnreadNow() {
    std::lock_guard lock(mutex_);
    unread_ = true;
}

bool PreferenceStore::unread() const {
    std::lock_guard lock(mutex_);
    return unread_;
}

void PreferenceStore::setReadAtLastHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    readAtLastHandler_ = std::move(handler);
}

void PreferenceStore::setMergeWhenRead(const QString& key, const Merge& merge) {
    std::lock_guard lock(mutex_);
    // Recorded only while unread; once the store has been read, a merge has nothing to wait for
    // and is ignored.
    if (unread_) {
        merges_.insert(key, merge);
    }
}

MemoryPreferenceStore::MemoryPreferenceStore(QString domain) : PreferenceStore(std::move(domain)) {}

void MemoryPreferenceStore::startUnread() {
    // Sets both flags so that synchronisations fail and the unread state lasts until
    // setFailSynchronize(false).
    failSynchronize_ = true;
    startUnreadNow();
}

bool MemoryPreferenceStore::exchange(const QVariantMap&, const QHash<QString, QVariant>& pending,
                                     QVariantMap& contents) {
    // Counts every exchange, failed ones included; a synchronize that first reads and merges
    // counts twice.
    ++synchronizeCount_;
    if (failSynchronize_) {
        noteFailure(QStringLiteral("the store is set to fail"));
        return false;
    }
    noteWorking();
    contents = backing_;
    applyPending(contents, pending);
    // The backing map takes the merged result, so the next exchange starts from it; `known` plays
    // no part here.
    backing_ = contents;
    return true;
}

}  // namespace talvor::platform
