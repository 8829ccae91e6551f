/*
 * Tracks the desktop's light or dark appearance through one shared AppearanceService and passes
 * each change on to the rest of the program. The service asks the source once at construction and
 * shows the look remembered from the last run until the answer arrives. Each adopted change
 * updates the global "AppleInterfaceStyle" default, swaps the application palette, posts the
 * distributed notification and calls the registered reactors. AppleInterfaceStyle::current reads
 * the global default, not the service's flag, so it makes sure the service exists first. Each
 * AppearanceObservation handle owns one reactor id and removes that reactor when it goes.
 */
#include "AppleInterfaceStyle.h"

#include "SystemEventNames.h"
#include "foundation/FoundationKeys.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QPointer>

#include <atomic>

namespace talvor {
namespace {

// Set by setShared for tests; shared() returns it whenever it is non-null, instead of the lazily
// built real service.
std::atomic<AppearanceService*> gOverride{nullptr};

// Only the dark look is built here; going back to light restores the palette captured at
// construction.
QPalette darkPalette() {
    QPalette p;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(232, 232, 232);
    const QColor disabled(128, 128, 128);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    // A hint, dimmer than what is typed, but one that reads on the fields (6:1).
    p.setColor(QPalette::PlaceholderText, QColor(154, 154, 154));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Midlight, QColor(60, 60, 64));
    p.setColor(QPalette::Mid, QColor(40, 40, 42));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(90, 160, 240));
    // All three disabled text roles use one grey, so disabled controls read as dimmed against the
    // dark window colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    return p;
}

}  // namespace

// ---- AppearanceObservation

AppearanceObservation::AppearanceObservation(AppearanceObservation&& other) noexcept
    : service_(std::exchange(other.service_, nullptr)), id_(std::exchange(other.id_, 0)) {}

// The self check matters: without it, reset() would remove the very reactor this object is about
// to take back from itself.
AppearanceObservation& AppearanceObservation::operator=(AppearanceObservation&& other) noexcept {
    if (this != &other) {
        reset();
        service_ = std::exchange(other.service_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

// Id 0 marks an empty handle, because addReactor hands out ids from 1. Clearing both fields makes
// a second reset, or the destructor after a reset, do nothing.
void AppearanceObservation::reset() {
    if (service_ != nullptr && id_ != 0) {
        service_->removeReactor(id_);
    }
    service_ = nullptr;
    id_ = 0;
}

// A handle can still hold an id whose reactor already answered stop and was erased, so the
// service's map decides, not the handle.
bool AppearanceObservation::isActive() const {
    return service_ != nullptr && service_->hasReactor(id_);
}

// ---- AppleInterfaceStyle

AppleInterfaceStyle AppleInterfaceStyle::current() {
    // The service's constructor writes the global default, so creating it first keeps this read
    // from happening before anything was written.
    AppearanceService::shared();  // feeds the global value
    const QString text = platform::UserDefaults::standard().stringForKey(keys::AppleInterfaceStyle);
    if (text.isNull()) {
        return light;
    }
    if (text == QStringLiteral("Dark")) {
        return dark;
    }
    platform::log(QStringLiteral("Magical new style: ") + text);
    return light;
}

void AppleInterfaceStyle::setCurrent(AppleInterfaceStyle style) {
    setDarkModeViaAppleScript(style == dark);
}

void AppleInterfaceStyle::setDarkModeViaAppleScript(bool newValue) {
    const QString mode = platform::UserDefaults::standard().stringForKey(kAppearanceSwitchKey);
    // Absent counts as "Off": every caller stores a mode before switching.
    if (mode.isNull() || mode == kAppearanceSwitchOff) {
        return;
    }
    // switchTo returns at once when the service already shows newValue, so repeated calls ask the
    // desktop nothing.
    AppearanceService::shared().switchTo(newValue);
}

AppearanceObservation AppleInterfaceStyle::listenForChanges(bool alsoCallNow, Reactor reactor) {
    return AppearanceService::shared().addReactor(std::move(reactor), alsoCallNow);
}

QPalette AppleInterfaceStyle::appearance(bool /*vibrant*/) const {
    return value_ == dark ? darkPalette() : QPalette();
}

// ---- AppearanceService

AppearanceService::AppearanceService(std::unique_ptr<platform::AppearanceSource> source,
                                     std::unique_ptr<platform::AppearanceSetter> setter,
                                     platform::DistributedNotificationCenter* center,
                                     QObject* parent)
    : QObject(parent), source_(std::move(source)), setter_(std::move(setter)), center_(center) {
    // Without an application object there is no palette to capture; applyPalette makes the same
    // check before setting one.
    if (QGuiApplication::instance() != nullptr) {
        original_ = QGuiApplication::palette();
    }
    // The desktop's answer may take a round trip: until it comes, the look it had last time.
    remembered_ = platform::RememberedAppearance::dark();
    dark_ = remembered_.value_or(false);
    constructing_ = true;
    // constructing_ brackets this call so that a source answering synchronously only sets dark_,
    // with no post and no reactors called; an answer that comes later goes through adopt. The
    // QPointer drops an answer that arrives after the service was destroyed.
    source_->readIsDark([self = QPointer<AppearanceService>(this)](std::optional<bool> dark) {
        if (self) {
            self->answered(dark.value_or(false));
        }
    });
    constructing_ = false;
    // Written unconditionally because adopt only writes on a change, and the first value may equal
    // dark_'s initial false.
    platform::UserDefaults::standard().setGlobalValue(
        keys::AppleInterfaceStyle, dark_ ? QVariant(QStringLiteral("Dark")) : QVariant());
    applyPalette(dark_);
    // Every change the desktop pushes sets changeHeard_, so an answer to the first read that
    // arrives afterwards is thrown away in answered().
    source_->setChangeHandler([this](bool dark) {
        changeHeard_ = true;
        adopt(dark);
    });
}

void AppearanceService::answered(bool dark) {
    // The desktop says every change; an answer that comes after one may have been read
    // before it, and would undo it.
    if (changeHeard_) {
        return;
    }
    if (constructing_) {
        dark_ = dark;  // a source that answers at once: nothing has seen the other look
    } else {
        adopt(dark);
    }
    remember(dark);
}

void AppearanceService::remember(bool dark) {
    // Nothing remembered reads as light: a light desktop writes nothing.
    if (remembered_.value_or(false) != dark) {
        remembered_ = dark;
        platform::RememberedAppearance::remember(dark);
    }
}

// The handler captures this as a raw pointer, so it is cleared before the source is destroyed with
// the service. The original palette comes back only if the dark one was applied.
AppearanceService::~AppearanceService() {
    source_->setChangeHandler({});
    if (paletteDark_ && QGuiApplication::instance() != nullptr) {
        QGuiApplication::setPalette(original_);
    }
}

AppearanceService& AppearanceService::shared() {
    if (AppearanceService* overridden = gOverride.load()) {
        return *overridden;
    }
    // Built on first use and never deleted, so references handed out stay valid until the process
    // exits.
    static AppearanceService* real =
        new AppearanceService(platform::AppearanceSource::createSystemSource(),
                              platform::AppearanceSetter::createSystemSetter(),
                              &platform::DistributedNotificationCenter::defaultCenter());
    return *real;
}

void AppearanceService::setShared(AppearanceService* service) {
    gOverride.store(service);
}

void AppearanceService::switchTo(bool dark) {
    if (dark == dark_) {
        return;
    }
    // The setter's result is kept for desktopSwitches(); adopt below runs whether or not the
    // desktop accepted the switch.
    desktopSwitches_ = setter_->setDark(dark);
    // Taken on at once: the desktop may be slow to confirm, or have no setting at all.
    adopt(dark);
}

// The one path for a real change. Example: dark_ false and dark true updates the remembered value,
// sets the global default to "Dark", sets the palette, posts the notification and then calls the
// reactors. The order means reactors reading current() already see the new value.
void AppearanceService::adopt(bool dark) {
    if (dark == dark_) {
        return;
    }
    dark_ = dark;
    remember(dark);
    platform::UserDefaults::standard().setGlobalValue(
        keys::AppleInterfaceStyle, dark ? QVariant(QStringLiteral("Dark")) : QVariant());
    applyPalette(dark);
    if (center_ != nullptr) {
        center_->post(AppleInterfaceThemeChangedNotification);
    }
    notifyReactors();
}

// paletteDark_ tracks what is applied, apart from dark_, so the constructor's applyPalette(false)
// does nothing and the original palette is never set again for no change.
void AppearanceService::applyPalette(bool dark) {
    if (QGuiApplication::instance() == nullptr || dark == paletteDark_) {
        return;
    }
    paletteDark_ = dark;
    QGuiApplication::setPalette(dark ? darkPalette() : original_);
}

// Ids only grow, so an id is never reused and a stale handle cannot remove a newer reactor.
AppearanceObservation AppearanceService::addReactor(AppleInterfaceStyle::Reactor reactor,
                                                    bool alsoCallNow) {
    const std::uint64_t id = nextId_++;
    reactors_.emplace(id, std::move(reactor));
    if (alsoCallNow) {
        // Called through a copy because the reactor may remove its own map entry while it runs;
        // the copy stays valid.
        const AppleInterfaceStyle::Reactor copy = reactors_.at(id);
        if (copy(AppleInterfaceStyle::current()) ==
            ChangeReactorResponse::stopListeningForChanges) {
            reactors_.erase(id);
        }
    }
    return AppearanceObservation(this, id);
}

void AppearanceService::removeReactor(std::uint64_t id) {
    reactors_.erase(id);
}

// Ids are taken first so that reactors may add or remove others during the loop. Reactors added
// during a pass are not called in that pass.
void AppearanceService::notifyReactors() {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, reactor] : reactors_) {
        ids.push_back(id);
    }
    for (const std::uint64_t id : ids) {
        const auto it = reactors_.find(id);
        if (it == reactors_.end()) {
            continue;  // removed by an earlier reactor
        }
        const AppleInterfaceStyle::Reactor reactor = it->second;
        if (reactor(AppleInterfaceStyle::current()) ==
            ChangeReactorResponse::stopListeningForChanges) {
            reactors_.erase(id);
        }
    }
}

}  // namespace talvor
