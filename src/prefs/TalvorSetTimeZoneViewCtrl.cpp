/*
 * Builds the Set TimeZone pane. Two linked combo boxes over the ZoneInfoTree pick a zone, a button
 * asks the shared TimeZoneSetter to apply it, and a status line shows progress and the answer.
 * Choosing a region refills the zone list; at load the pane selects the clock's current zone, or
 * else shows the zones of the first region. Three table rows open the desktop's date-and-time
 * tools, its region tools and a web map of the zones. The current-zone label follows the shared
 * clock's zoneChanged signal, so it updates however the zone changed.
 */
#include "TalvorSetTimeZoneViewCtrl.h"

#include "foundation/ZoneNames.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/ProcessLauncher.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace talvor {

// The table host handles only OpenURL calls, opening them through the delegate with the view as
// parent; other requests are ignored.
TalvorSetTimeZoneViewCtrl::TalvorSetTimeZoneViewCtrl(QString nibName, PaneDelegate delegate,
                                                     ZoneInfoTree zoneTree)
    : PreferencePane(QStringLiteral("TalvorSetTimeZoneViewCtrl"), std::move(nibName),
                     QStringLiteral("Set TimeZone")),
      delegate_(std::move(delegate)),
      zoneTree_(std::move(zoneTree)),
      table_(staticMetaObject.className(), makeRows(), {.call = [this](const PaneCall& call) {
                 if (const auto* page = std::get_if<PaneRequest::OpenURL>(&call)) {
                     delegate_.open(page->url, viewIfLoaded());
                 }
             }}) {}

TalvorSetTimeZoneViewCtrl::~TalvorSetTimeZoneViewCtrl() = default;

// The openers below the picker and its status line, on one line. The desktop's tools start
// through the process launcher, which tests replace.
std::vector<PaneRow> TalvorSetTimeZoneViewCtrl::makeRows() {
    using K = PaneRow::Kind;
    constexpr PaneRow::Place column = PaneRow::Place::Column;
    // The first two buttons run member actions; the map button has no action and works only
    // through its OpenURL call, which the constructor's host opens.
    return {
        {.id = QStringLiteral("timeZoneButton"),
         .kind = K::Button,
         .label = QT_TRANSLATE_NOOP("talvor::TalvorSetTimeZoneViewCtrl", "Date & Time Settings…"),
         .action = [this] { openAppleTimeZone(); },
         .place = column},
        {.id = QStringLiteral("regionButton"),
         .kind = K::Button,
         .label =
             QT_TRANSLATE_NOOP("talvor::TalvorSetTimeZoneViewCtrl", "Region & Language Settings…"),
         .action = [this] { openAppleInt(); },
         .place = column,
         .sameLine = true},
        {.id = QStringLiteral("mapButton"),
         .kind = K::Button,
         .label = QT_TRANSLATE_NOOP("talvor::TalvorSetTimeZoneViewCtrl", "Time Zone Map"),
         .effects = {.call = PaneCall{PaneRequest::OpenURL{timeZoneMapPage()}}},
         .place = column,
         .sameLine = true},
    };
}

QUrl TalvorSetTimeZoneViewCtrl::timeZoneMapPage() {
    // A page that shows the zones as they stand today, daylight saving included.
    return QUrl(QStringLiteral("https://www.timeanddate.com/time/map/"));
}

const QList<SettingsCommand>& TalvorSetTimeZoneViewCtrl::dateTimeSettings() {
    // A function-local static, built on the first call and returned by reference on every later
    // one.
    static const QList<SettingsCommand> commands = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("datetime")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_clock")}},
        {QStringLiteral("xfce4-datetime-settings"), {}},
    };
    return commands;
}

const QList<SettingsCommand>& TalvorSetTimeZoneViewCtrl::regionSettings() {
    static const QList<SettingsCommand> commands = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("region")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_regionandlang")}},
    };
    return commands;
}

// With no zone chosen, for example an empty region list, nothing happens and the button stays as
// it is.
void TalvorSetTimeZoneViewCtrl::setTimeZone() {
    const std::optional<QString> zoneId = selectedZone();
    if (!zoneId) {
        return;
    }
    // One request at a time: the system may be showing its password dialog.
    setZoneButton_->setEnabled(false);
    statusField_->setText(tr("Setting the time zone to %1…").arg(ZoneNames::shown(*zoneId)));
    // The answer comes later. The guarded pointer drops it if the pane is gone, and the captured
    // copy of the id means the message names the zone that was asked for, even if the list has
    // changed since.
    QPointer<TalvorSetTimeZoneViewCtrl> self(this);
    platform::TimeZoneSetter::shared().setTimeZone(
        *zoneId, [self, zoneId = *zoneId](const std::optional<platform::TimeZoneFailure>& failure) {
            if (self) {
                self->answered(zoneId, failure);
            }
        });
}

// The button is enabled again on success and on failure alike. A failure's own message replaces
// the progress text; otherwise the new zone is named.
void TalvorSetTimeZoneViewCtrl::answered(const QString& zoneId,
                                         const std::optional<platform::TimeZoneFailure>& failure) {
    if (setZoneButton_) {
        setZoneButton_->setEnabled(true);
    }
    if (statusField_) {
        statusField_->setText(failure
                                  ? failure->message()
                                  : tr("The time zone is now %1.").arg(ZoneNames::shown(zoneId)));
    }
}

// Without a desktop settings tool the button would seem to do nothing: the status line
// says what is missing and what to do instead.
void TalvorSetTimeZoneViewCtrl::openAppleTimeZone() {
    // The status line changes only when no tool could be opened and the label exists.
    if (!openSystemSettings(dateTimeSettings()) && statusField_) {
        statusField_->setText(
            tr("This desktop has no date and time settings to open: they come with GNOME "
               "Settings (gnome-control-center) or KDE System Settings. The time zone can be "
               "set above, with \"Set Time Zone\"."));
    }
}

void TalvorSetTimeZoneViewCtrl::openAppleInt() {
    if (!openSystemSettings(regionSettings()) && statusField_) {
        statusField_->setText(
            tr("This desktop has no region and language settings to open: they come with "
               "GNOME Settings (gnome-control-center) or KDE System Settings."));
    }
}

void TalvorSetTimeZoneViewCtrl::helpBtnClicked() {
    delegate_.openManual(helpPage(), viewIfLoaded());
}

void TalvorSetTimeZoneViewCtrl::OnVersionNoClicked() {
    delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded());
}

// Signals are blocked while the list is cleared and refilled, so no change signal fires for each
// item. An unknown region gives an empty list, and the Set button is enabled only when at least
// one zone was added.
void TalvorSetTimeZoneViewCtrl::fillZones(const QString& regionTitle) {
    const QSignalBlocker block(zonePopUp_.data());
    zonePopUp_->clear();
    const std::optional<QList<ZoneInfoTree::Zone>> zones = zoneTree_.zones(regionTitle);
    for (const ZoneInfoTree::Zone& zone : zones.value_or(QList<ZoneInfoTree::Zone>())) {
        zonePopUp_->addItem(zone.title, zone.id);
    }
    setZoneButton_->setEnabled(zonePopUp_->count() > 0);
}

// The region is the text before the first slash: for "Europe/Paris" it is "Europe", looked up by
// its title. An id with no slash, or one that starts with a slash, returns false before either
// list is touched.
bool TalvorSetTimeZoneViewCtrl::selectZone(const QString& zoneId) {
    if (!regionPopUp_) {
        return false;
    }
    const int slash = zoneId.indexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return false;
    }
    const int region = regionPopUp_->findText(ZoneInfoTree::regionTitle(zoneId.left(slash)));
    if (region < 0) {
        return false;
    }
    regionPopUp_->setCurrentIndex(region);
    // Called directly because during loadView the region signal is not connected yet. If the zone
    // then turns out to be missing, the new region and its zones stay shown even though the call
    // returns false.
    fillZones(regionPopUp_->currentText());
    const int zone = zonePopUp_->findData(zoneId);
    if (zone < 0) {
        return false;
    }
    zonePopUp_->setCurrentIndex(zone);
    return true;
}

// Returns the item's data, which is the zone id, not the title shown.
std::optional<QString> TalvorSetTimeZoneViewCtrl::selectedZone() const {
    if (!zonePopUp_ || zonePopUp_->currentIndex() < 0) {
        return std::nullopt;
    }
    return zonePopUp_->currentData().toString();
}

void TalvorSetTimeZoneViewCtrl::showCurrentZone() {
    if (currentZoneField_) {
        currentZoneField_->setText(tr("Current time zone: %1")
                                       .arg(ZoneNames::shown(QString::fromUtf8(
                                           platform::Clock::shared().currentZone().id()))));
    }
}

std::unique_ptr<QWidget> TalvorSetTimeZoneViewCtrl::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);

    currentZoneField_ = new QLabel(view.get());
    currentZoneField_->setObjectName(QStringLiteral("currentZoneField"));
    layout->addWidget(currentZoneField_);

    auto* picker = new QGridLayout();
    picker->addWidget(new QLabel(tr("Region:"), view.get()), 0, 0);
    regionPopUp_ = new QComboBox(view.get());
    regionPopUp_->setObjectName(QStringLiteral("regionPopUp"));
    regionPopUp_->addItems(zoneTree_.regions());
    picker->addWidget(regionPopUp_, 0, 1);
    picker->addWidget(new QLabel(tr("Time zone:"), view.get()), 1, 0);
    zonePopUp_ = new QComboBox(view.get());
    zonePopUp_->setObjectName(QStringLiteral("zonePopUp"));
    picker->addWidget(zonePopUp_, 1, 1);
    setZoneButton_ = new QPushButton(tr("Set Time Zone"), view.get());
    setZoneButton_->setObjectName(QStringLiteral("setZoneButton"));
    picker->addWidget(setZoneButton_, 1, 2);
    picker->setColumnStretch(1, 1);
    layout->addLayout(picker);

    statusField_ = new QLabel(view.get());
    statusField_->setObjectName(QStringLiteral("statusField"));
    statusField_->setWordWrap(true);
    layout->addWidget(statusField_);

    table_.build(*view, *layout);
    layout->addStretch(1);

    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *view, [this] { OnVersionNoClicked(); }, [this] { helpBtnClicked(); });
    versionButton_ = links.versionButton;
    layout->addLayout(links.layout);

    // The clock gives its zone id as UTF-8 bytes.
    const QString current = QString::fromUtf8(platform::Clock::shared().currentZone().id());
    if (!selectZone(current)) {
        // Also leaves the button off when the database has no regions at all.
        fillZones(regionPopUp_->currentText());
    }
    showCurrentZone();
    // Connected only after the initial selection, so building the lists does not also run
    // fillZones through the signal.
    connect(regionPopUp_, &QComboBox::currentTextChanged, this,
            [this](const QString& region) { fillZones(region); });
    connect(setZoneButton_, &QPushButton::clicked, this, [this] { setTimeZone(); });
    // The system clock notices the new zone by itself, whoever set it.
    connect(&platform::Clock::shared(), &platform::Clock::zoneChanged, this,
            [this] { showCurrentZone(); });
    // The process launcher is not involved here: the table rows reach it only when clicked.
    view->resize(560, 360);
    return view;
}

}  // namespace talvor
