/*
 * The General settings pane: a table of rows (hide from the taskbar, start at login, share usage
 * data, welcome and tutorial buttons, reset all) that `table_` builds, loads and applies, each row
 * pairing a reader and a writer with effects the table carries out. `loadView` lays out those rows
 * in pieces around the pane's own widgets: a start-at-login problem label, the status items place
 * choice, an update button for the WithUpdates variant and a link row. Reset All asks through
 * `confirmReset`, then runs the `ResetAllSteps` in a fixed order, skipping some in the Store
 * variant. Start at login always shows what `LoginItems` reports, after a change made here and on
 * its `changed` signal alike.
 */
#include "AdvancedPrefVC.h"

#include "PrefsKeys.h"
#include "TalvorPrefsFloatingViewCtrl.h"
#include "alarms/TalvorTakeABreakSettings.h"
#include "calendar/TalvorCalPrefsSettings.h"
#include "calendarui/ztCalendarController.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorDateSettings.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenDialogs.h"
#include "platform/UserDefaults.h"
#include "services/AppStartup.h"
#include "world/WorldKeys.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Given to every `PreferenceDomain::synchronize` call here, from `readPrefs` and from
// `storeDockIcon`.
const QString kSyncFailed =
    QStringLiteral("General settings: the settings file could not be synchronised");

// Calendar picture keys in the standard user defaults; the calendarPictureDefaults step turns the
// picture off, removes its URL and sets its size to 0 by 0.
const QString kShowDefaultCalBGImg = QStringLiteral("ShowDefaultCalBGImg");
const QString kCalImgURL = QStringLiteral("CalImgURL");
const QString kCalImgWidth = QStringLiteral("CalImgWidth");
const QString kCalImgHeight = QStringLiteral("CalImgHeight");

// Row ids, used by `makeRows`, the checkbox getters, `table_.apply` and `table_.build`; each use
// must name the same string.
const QString kDockIcon = QStringLiteral("btnAppIconInDock");
const QString kStartAtLogin = QStringLiteral("bStartAtLogin");
const QString kShareData = QStringLiteral("bShareData");
const QString kResetAll = QStringLiteral("btnResetAllPrefs");

// Opens without blocking through `platform::openDialog`, so the answer comes later; it is true
// only when Reset was the button clicked, and any other way out, Cancel (the default button) among
// them, answers false.
void defaultConfirm(QWidget* window, std::function<void(bool)> answer) {
    auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Reset all settings"),
                                QObject::tr("Reset all settings to their defaults?"),
                                QMessageBox::NoButton, window);
    box->setInformativeText(
        QObject::tr("Clocks, menus, break reminders and calendars return to how Talvor came. "
                    "Alarms, chimes and to-dos are kept. This cannot be undone."));
    QPushButton* reset = box->addButton(QObject::tr("Reset"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    platform::openDialog(box, [box, reset, answer = std::move(answer)](int) {
        answer(box->clickedButton() == reset);
    });
}

// Shows the offered version and its notes; the Open Download Page button is added only for a valid
// download URL, and the delegate and window are copied into the handler so it can open that page
// once the box is answered.
void defaultOffer(QWidget* window, const AppcastItem& offer, const PaneDelegate& delegate) {
    auto* box = new QMessageBox(QMessageBox::Information, QObject::tr("Update available"),
                                QObject::tr("Talvor %1 is available.").arg(offer.shortVersion),
                                QMessageBox::NoButton, window);
    box->setInformativeText(offer.notes);
    QPushButton* open = offer.download.isValid() ? box->addButton(QObject::tr("Open Download Page"),
                                                                  QMessageBox::AcceptRole)
                                                 : nullptr;
    box->addButton(QMessageBox::Close);
    platform::openDialog(box, [box, open, url = offer.download, delegate, window](int) {
        if (open != nullptr && box->clickedButton() == open) {
            delegate.open(url, window);
        }
    });
}

}  // namespace

// Each step is a separate callable, so the pane can be built with others; the order they run in,
// and which of them the Store variant skips, are decided by `resetAllPreferences`.
ResetAllSteps ResetAllSteps::standard(const PaneDelegate& delegate) {
    ResetAllSteps s;
    s.floatingClocks = [delegate] { TalvorPrefsFloatingViewCtrl::resetToDefaults(delegate); };
    // The three resets come first and one `writePrefsAndSync` follows, so they are written
    // together.
    s.timeSettings = [] {
        TalvorTimeSettings& time = TalvorTimeSettings::sharedInstance();
        time.resetTimeViewToDefaults();
        time.resetMenuItemsToDefaults();
        time.resetTake5ToDefaults();
        time.writePrefsAndSync();
    };
    s.breakSettings = [] {
        TalvorTakeABreakSettings& breaks = TalvorTakeABreakSettings::sharedInstance();
        breaks.resetPrefsToDefaults();
        breaks.writePrefsAndSync();
    };
    s.calendarWindowSettings = [] {
        TalvorCalPrefsSettings& calendar = TalvorCalPrefsSettings::sharedInstance();
        calendar.resetPrefsToDefaults();
        calendar.writePrefsAndSync();
    };
    s.calendarWindowController = [] { ztCalendarController::sharedInstance().resetPreferences(); };
    s.calendarPictureDefaults = [] {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        defaults.setBool(false, kShowDefaultCalBGImg);
        defaults.removeObjectForKey(kCalImgURL);
        defaults.setInteger(0, kCalImgWidth);
        defaults.setInteger(0, kCalImgHeight);
        defaults.synchronize();
    };
    // Runs after calendarPictureDefaults, and only when the calendar window exists and is visible,
    // so an open window shows the reset picture.
    s.calendarPictureRedisplay = [] {
        ztCalendarController& calendar = ztCalendarController::sharedInstance();
        if (QWidget* w = calendar.window(); w != nullptr && w->isVisible()) {
            calendar.showCalBGImg();
        }
    };
    s.dateSettings = [] {
        TalvorDateSettings& date = TalvorDateSettings::sharedInstance();
        date.resetDateViewToDefaults();
        date.writePrefsAndSync();
    };
    s.floatingWindowFrame = [] {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        defaults.removeObjectForKey(keys::TimeFloatWindowFrame);
        defaults.synchronize();
    };
    return s;
}

// Chosen when compiling: with `TALVOR_STORE_BUILD` defined the pane is the Store one, without the
// update button and running fewer reset steps.
AdvancedPrefVC::Variant AdvancedPrefVC::builtVariant() {
#ifdef TALVOR_STORE_BUILD
    return Variant::Store;
#else
    return Variant::WithUpdates;
#endif
}

// Uses the standard reset steps; the other constructor takes them as given.
AdvancedPrefVC::AdvancedPrefVC(QString nibName, const PaneDelegate& delegate, Variant variant)
    : AdvancedPrefVC(std::move(nibName), delegate, variant, ResetAllSteps::standard(delegate)) {}

// The table gets the class name, the rows and its callbacks: a notification name is posted through
// the delegate, a `PaneCall` goes to `perform`, and a reload request reloads the table.
AdvancedPrefVC::AdvancedPrefVC(QString nibName, PaneDelegate delegate, Variant variant,
                               ResetAllSteps steps)
    : PreferencePane(QStringLiteral("AdvancedPrefVC"), std::move(nibName),
                     QStringLiteral("General")),
      confirmReset(defaultConfirm),
      delegate_(std::move(delegate)),
      variant_(variant),
      steps_(std::move(steps)),
      updater_(UpdateCheck::configuredFeed(), QCoreApplication::applicationVersion()),
      table_(staticMetaObject.className(), makeRows(),
             {{},
              [this](const QString& name) { delegate_.postDistributed(name); },
              [this](const PaneCall& call) { perform(call); },
              [this] { table_.load(); }}) {
    // Set in the body to capture `this`, so the offer always reaches `delegate_` as it now stands.
    offerUpdate = [this](QWidget* window, const AppcastItem& offer) {
        defaultOffer(window, offer, delegate_);
    };
    // `this` is the connection's context, so the handler goes with the pane.
    connect(&LoginItems::shared(), &LoginItems::changed, this, [this] {
        // Changed elsewhere (the desktop's settings, the user's own hand): what failed here
        // no longer stands.
        if (startAtLoginProblem_) {
            startAtLoginProblem_->hide();
        }
        showStartAtLogin();
    });
}

// Each row binds a reader and a writer to a stored value; `.effects` lists what applying it also
// does: store it, post a notification, or make a `PaneCall`.
std::vector<PaneRow> AdvancedPrefVC::makeRows() {
    using K = PaneRow::Kind;
    constexpr PaneRow::Place column = PaneRow::Place::Column;
    return {
        {.id = kDockIcon,
         .kind = K::Check,
         .label = QT_TRANSLATE_NOOP("talvor::AdvancedPrefVC", "Hide Talvor from the taskbar"),
         .binding = {
             [] { return QVariant(PreferenceDomain::readInteger(keys::AppDockIconFlag, 0) != 0); },
             [this](const QVariant& hidden) { storeDockIcon(hidden.toBool()); }},
         .defaultValue = false,
         .effects = {.store = true,
                     .post = keys::TalvorASMPrefsUdpateNotification,
                     .call = PaneCall{PaneRequest::AppDockIcon{}}},
         .place = column},
        // The autostart entry is the truth: shown from it, and after a change what took.
        {.id = kStartAtLogin,
         .kind = K::Check,
         .label = QT_TRANSLATE_NOOP("talvor::AdvancedPrefVC", "Start Talvor at login"),
         .binding = {[] { return QVariant(LoginItems::shared().isEnabled()); },
                     [this](const QVariant& start) { storeStartAtLogin(start.toBool()); }},
         .effects = {.store = true},
         .place = column},
        // Never chosen: sharing is allowed, and shown so without writing anything.
        {.id = kShareData,
         .kind = K::Check,
         .label =
             QT_TRANSLATE_NOOP("talvor::AdvancedPrefVC",
                               "Share anonymous usage data and crash reports with the developer"),
         .binding = {[] {
                         const platform::UserDefaults& defaults =
                             platform::UserDefaults::standard();
                         return defaults.objectForKey(keys::ShareDataWithService).isValid()
                                    ? QVariant(defaults.boolForKey(keys::ShareDataWithService))
                                    : QVariant();
                     },
                     [](const QVariant& shared) {
                         // Written and synchronised before the notification is posted, so a
                         // listener reading the key on it sees the new value.
                         platform::UserDefaults& defaults = platform::UserDefaults::standard();
                         defaults.setBool(shared.toBool(), keys::ShareDataWithService);
                         defaults.synchronize();
                         platform::NotificationCenter::defaultCenter().post(
                             keys::ShareDataWithServiceChangedNotification);
                     }},
         .defaultValue = true,
         .effects = {.store = true},
         .place = column},
        {.id = QStringLiteral("btnOnboarding"),
         .kind = K::Button,
         .label = QT_TRANSLATE_NOOP("talvor::AdvancedPrefVC", "Show the Welcome Window"),
         .action = [this] { actOpenOnboardingScreen(); },
         .place = column},
        {.id = QStringLiteral("btnTutorial"),
         .kind = K::Button,
         .label = QT_TRANSLATE_NOOP("talvor::AdvancedPrefVC", "Show the Tutorial"),
         .action = [this] { actOpenTutorial(); },
         .place = column,
         .sameLine = true},
        {.id = kResetAll,
         .kind = K::Button,
         .label = QT_TRANSLATE_NOOP("talvor::AdvancedPrefVC", "Reset All Settings..."),
         .action = [this] { actResetAllPreferences(); },
         .place = column},
    };
}

// Only the dock icon call is acted on; any other kind of call is ignored.
void AdvancedPrefVC::perform(const PaneCall& call) {
    if (std::holds_alternative<PaneRequest::AppDockIcon>(call)) {
        delegate_.call(delegate_.appDockIcon);
    }
}

// Null until the view has built the row, or when the row's control is not a checkbox.
QCheckBox* AdvancedPrefVC::dockIconCheckbox() const {
    return qobject_cast<QCheckBox*>(table_.control(kDockIcon));
}

QCheckBox* AdvancedPrefVC::startAtLoginCheckbox() const {
    return qobject_cast<QCheckBox*>(table_.control(kStartAtLogin));
}

QCheckBox* AdvancedPrefVC::shareDataCheckbox() const {
    return qobject_cast<QCheckBox*>(table_.control(kShareData));
}

QPushButton* AdvancedPrefVC::resetButton() const {
    return qobject_cast<QPushButton*>(table_.control(kResetAll));
}

// Synchronises the preference domain first, then reloads the table.
void AdvancedPrefVC::readPrefs() {
    PreferenceDomain::synchronize(kSyncFailed);
    table_.load();
}

// Goes through the table so the row's writer and effects run, not only the checkbox; with no
// checkbox this applies false.
void AdvancedPrefVC::actShareData() {
    const QCheckBox* box = shareDataCheckbox();
    table_.apply(kShareData, box != nullptr && box->isChecked());
}

// Stored as 1 or 0; the row's reader counts any nonzero value as hidden.
void AdvancedPrefVC::storeDockIcon(bool hidden) {
    PreferenceDomain::writeInteger(keys::AppDockIconFlag, hidden ? 1 : 0);
    PreferenceDomain::synchronize(kSyncFailed);
}

// Writes only the dock icon flag, without the notification or call that applying the row also
// makes.
void AdvancedPrefVC::writePrefs() {
    const QCheckBox* box = dockIconCheckbox();
    storeDockIcon(box != nullptr && box->isChecked());
}

void AdvancedPrefVC::actHideShowDockIcon() {
    const QCheckBox* box = dockIconCheckbox();
    table_.apply(kDockIcon, box != nullptr && box->isChecked());
}

// The pane may be gone by the time the dialog is answered, so the handler holds a `QPointer` and
// does nothing once it is null.
void AdvancedPrefVC::actResetAllPreferences() {
    confirmReset(view() ? view()->window() : nullptr, [self = QPointer(this)](bool reset) {
        if (reset && self) {
            self->resetAllPreferences();
        }
    });
}

// Checkboxes are only looked up, not built, here, so `view()` is called for its own sake before
// the dock icon box is looked up.
void AdvancedPrefVC::resetAllPreferences() {
    platform::log(QStringLiteral("Reset all preferences"));
    view();
    // A hidden taskbar icon is shown again through the row, so its store, notification and call
    // all run as if the user had unchecked it.
    if (QCheckBox* box = dockIconCheckbox(); box != nullptr && box->isChecked()) {
        box->setChecked(false);
        actHideShowDockIcon();
    }
    const auto run = [](const std::function<void()>& step) {
        if (step) {
            step();
        }
    };
    // WithUpdates runs all nine steps; Store runs five: floating clocks, time, breaks, calendar
    // picture defaults and its redisplay, skipping the calendar window's settings and controller,
    // the date settings and the floating window frame.
    const bool full = variant_ == Variant::WithUpdates;
    run(steps_.floatingClocks);
    run(steps_.timeSettings);
    run(steps_.breakSettings);
    if (full) {
        run(steps_.calendarWindowSettings);
        run(steps_.calendarWindowController);
    }
    run(steps_.calendarPictureDefaults);
    // After the defaults step, so the redisplay shows the reset picture.
    run(steps_.calendarPictureRedisplay);
    if (full) {
        run(steps_.dateSettings);
        run(steps_.floatingWindowFrame);
    }
}

// The box mirrors the autostart entry, not the last value written.
void AdvancedPrefVC::showStartAtLogin() {
    if (QCheckBox* box = startAtLoginCheckbox()) {
        box->setChecked(LoginItems::shared().isEnabled());
    }
}

void AdvancedPrefVC::starAtLoginBtnClicked() {
    if (const QCheckBox* box = startAtLoginCheckbox()) {
        table_.apply(kStartAtLogin, box->isChecked());
    }
}

// `setEnabled` answers whether the entry changed; when it did not, the failure is logged and
// explained under the box, and on success that text is cleared and hidden.
void AdvancedPrefVC::storeStartAtLogin(bool start) {
    const bool changed = LoginItems::shared().setEnabled(start);
    if (!changed) {
        platform::log(QStringLiteral("Start at login: the autostart entry could not be changed"));
    }
    if (startAtLoginProblem_) {
        startAtLoginProblem_->setText(changed ? QString() : LoginItems::entryNotChangedText());
        startAtLoginProblem_->setVisible(!changed);
    }
    showStartAtLogin();  // the entry is the truth, whether or not the change took
}

// The button stays off while the check runs; `showUpdateResult` turns it back on only while the
// updater has a channel.
void AdvancedPrefVC::checkForUpdates() {
    if (bCheckForUpdates_) {
        bCheckForUpdates_->setEnabled(false);
    }
    if (updateStatus_) {
        updateStatus_->setText(tr("Checking for updates..."));
    }
    updater_.check([this](const UpdateCheck::Result& result) { showUpdateResult(result); });
}

void AdvancedPrefVC::showUpdateResult(const UpdateCheck::Result& result) {
    if (bCheckForUpdates_) {
        bCheckForUpdates_->setEnabled(updater_.hasChannel());
    }
    if (updateStatus_) {
        updateStatus_->setText(result.message);
    }
    // An offer is shown only for a newer version that came with an offer, and only while
    // `offerUpdate` is set; it is parented to the pane's window.
    if (result.outcome == UpdateCheck::Outcome::NewerVersion && result.offer && offerUpdate) {
        offerUpdate(view() ? view()->window() : nullptr, *result.offer);
    }
}

void AdvancedPrefVC::helpBtnClicked() {
    delegate_.openManual(helpPage(), viewIfLoaded());
}

void AdvancedPrefVC::OnVersionNoClicked() {
    delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded());
}

void AdvancedPrefVC::actOpenOnboardingScreen() {
    delegate_.call(delegate_.showBoardingScreen);
}

void AdvancedPrefVC::actOpenTutorial() {
    tutorial_ = TutorialWindowController::init();
    if (tutorial_) {
        tutorial_->showWindow();
    }
}

// The layout, top to bottom: the start-at-login row and its problem label, the share data row, the
// status items place choice, the update button and its status (WithUpdates only), the rows not yet
// built, a stretch, and the link row.
std::unique_ptr<QWidget> AdvancedPrefVC::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);

    // Built apart from the other rows so the problem label can go directly under it.
    table_.build(*view, *layout, kStartAtLogin);
    // Why the box did not take, under it: the entry is a file the user can put right.
    startAtLoginProblem_ = new QLabel(view.get());
    startAtLoginProblem_->setObjectName(QStringLiteral("startAtLoginProblem"));
    startAtLoginProblem_->setWordWrap(true);
    startAtLoginProblem_->hide();
    layout->addWidget(startAtLoginProblem_);
    table_.build(*view, *layout, kShareData);

    placeChoice_ = new StatusItemsPlaceChoice(
        [this](platform::StatusItemsPlace place) {
            if (delegate_.setStatusItemsPlace) {
                delegate_.setStatusItemsPlace(place);
            }
        },
        view.get());
    layout->addWidget(placeChoice_);

    // The Store variant has no update button or status label, so both stay null and the update
    // methods skip them.
    if (variant_ == Variant::WithUpdates) {
        auto* row = new QHBoxLayout;
        bCheckForUpdates_ = new QPushButton(tr("Check for Updates..."), view.get());
        bCheckForUpdates_->setObjectName(QStringLiteral("bCheckForUpdates"));
        connect(bCheckForUpdates_, &QPushButton::clicked, this, [this] { checkForUpdates(); });
        bCheckForUpdates_->setEnabled(updater_.hasChannel());
        // Why the button is off, and what would turn it on, under it: a line beside it
        // would widen the pane past the window.
        updateStatus_ = new QLabel(
            updater_.hasChannel() ? QString() : UpdateCheck::noChannelMessage(), view.get());
        updateStatus_->setObjectName(QStringLiteral("updateStatus"));
        updateStatus_->setWordWrap(true);
        row->addWidget(bCheckForUpdates_);
        row->addStretch(1);
        layout->addLayout(row);
        layout->addWidget(updateStatus_);
    }

    table_.build(*view, *layout);
    layout->addStretch(1);

    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *view, [this] { OnVersionNoClicked(); }, [this] { helpBtnClicked(); });
    btnHelpVersionNo_ = links.versionButton;
    layout->addLayout(links.layout);

    // Runs after every widget exists, so the loaded values reach them; the start-at-login box is
    // then set from the entry itself.
    readPrefs();
    // The box follows the entry also when the desktop's own settings change it.
    LoginItems::shared().watch();
    showStartAtLogin();
    placeChoice_->load();
    // The view is resized to 480 by 360 once everything is in it.
    view->resize(480, 360);
    return view;
}

}  // namespace talvor
