/*
 * Builds the Applications menu settings pane as a table of checkboxes, each bound through a member
 * pointer to one qint32 flag of the controller. readPrefs loads every flag from the preference
 * domain into memory, and showFlags pushes the flags into the boxes. A box's action changes its
 * flag in memory; the row's effects then name the follow-up steps (store, post, call) that the
 * table runs through the callbacks given in the constructor. The public toggle methods go through
 * the table by control name, so they take the same path as a click. loadView builds the boxes and
 * ends by reading the preferences.
 */
#include "TalvorASMViewCtrl.h"

#include "PrefsKeys.h"
#include "foundation/PreferenceDomain.h"
#include "platform/Log.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Shared by readPrefs and writePrefs as the text reported when synchronising the preference domain
// fails.
const QString kSyncFailed =
    QStringLiteral("Applications menu settings: the settings file could not be synchronised");

using Ctrl = TalvorASMViewCtrl;

// The boxes as they appear: the item, then its look and the menu's sections under it.
struct Box {
    // Name of the checkbox and the row id that checkbox() and the table look up.
    const char* control;
    const char* title;
    // The flag the box shows: checked while it is non-zero.
    qint32 Ctrl::*field;
    // True for the menu's sections, which flip and announce; false for the item and its look,
    // which copy the box and rebuild the menu.
    bool menuSection;
};
// flags() lists the same controls in another order, together with their preference keys.
const Box kBoxes[] = {
    {"checkboxMenuExtra",
     QT_TRANSLATE_NOOP("talvor::TalvorASMViewCtrl", "Show the Applications menu in the menu bar"),
     &Ctrl::ASMFlag, false},
    {"showIconOnly",
     QT_TRANSLATE_NOOP("talvor::TalvorASMViewCtrl",
                       "Show only the icon of the frontmost application"),
     &Ctrl::ASMIconFlag, false},
    {"bCurrentRunningApp", QT_TRANSLATE_NOOP("talvor::TalvorASMViewCtrl", "Running applications"),
     &Ctrl::RunningAppsFlag, true},
    {"bRecentMenu", QT_TRANSLATE_NOOP("talvor::TalvorASMViewCtrl", "Recent items"),
     &Ctrl::RecentFlag, true},
    {"bSysPrefsMenu", QT_TRANSLATE_NOOP("talvor::TalvorASMViewCtrl", "Settings panels"),
     &Ctrl::PrefsFlag, true},
    {"bMenuExtraMenu", QT_TRANSLATE_NOOP("talvor::TalvorASMViewCtrl", "Menu extras"),
     &Ctrl::MenuExtraFlag, true},
    {"hideTimingInfo",
     QT_TRANSLATE_NOOP("talvor::TalvorASMViewCtrl",
                       "Show how long each application has been in use"),
     &Ctrl::showAppTimes, true},
};

}  // namespace

// The table's callbacks, in order: store (writePrefs), post a named notification, perform a
// PaneCall, reload (showFlags). makeRows runs while table_ is being built, so its lambdas capture
// this but it must not use table_.
TalvorASMViewCtrl::TalvorASMViewCtrl(QString nibName, PaneDelegate delegate)
    : PreferencePane(QStringLiteral("TalvorASMViewCtrl"), std::move(nibName),
                     QStringLiteral("Applications Menu")),
      delegate_(std::move(delegate)),
      table_(staticMetaObject.className(), makeRows(),
             {[this] { writePrefs(); },
              [this](const QString& name) { delegate_.postDistributed(name); },
              [this](const PaneCall& call) { perform(call); }, [this] { showFlags(); }}) {}

std::vector<PaneRow> TalvorASMViewCtrl::makeRows() {
    std::vector<PaneRow> rows;
    for (const Box& b : kBoxes) {
        // The binding has a getter only: loading shows the flag, and only the row's action ever
        // changes it. Only the menu item itself sits at indent 0.
        PaneRow row{
            .id = QLatin1String(b.control),
            .kind = PaneRow::Kind::Check,
            .label = b.title,
            .binding = {[this, field = b.field] { return QVariant(this->*field != 0); }, {}},
            .place = PaneRow::Place::Column,
            .indent = b.field == &Ctrl::ASMFlag ? 0 : 1};
        // The flags in memory are the truth, written whole by the pane's store step.
        if (b.menuSection) {
            // A section flips from its value in memory, whatever the box shows.
            row.action = [this, field = b.field] {
                // With readPrefs keeping flags at 0 or 1, 1 - 0 gives 1 and 1 - 1 gives 0.
                this->*field = 1 - this->*field;
                showFlags();
            };
            row.effects = {.store = true,
                           .post = keys::TalvorASMPrefsUdpateNotification,
                           .call = PaneCall{PaneRequest::ApplicationChange{}}};
        } else {
            // The item and its look follow their boxes; the item is rebuilt, nothing is
            // announced.
            row.action = [this, field = b.field, control = b.control] {
                // Before the box exists the flag is left as it was; the redraw and the row's
                // effects still run.
                if (QCheckBox* box = checkbox(control)) {
                    this->*field = box->isChecked() ? 1 : 0;
                }
                showFlags();
                if (field == &Ctrl::ASMFlag) {
                    platform::log(QStringLiteral("asm menu %1").arg(ASMFlag));
                }
            };
            row.effects = {.store = true, .call = PaneCall{PaneRequest::SetupASMMenu{}}};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// SetupASMMenu comes from the item boxes and ApplicationChange from the section boxes; each
// becomes one delegate call.
void TalvorASMViewCtrl::perform(const PaneCall& call) {
    std::visit(PaneCallHandlers{[this](const PaneRequest::SetupASMMenu&) {
                                    delegate_.call(delegate_.setupASMMenu);
                                },
                                [this](const PaneRequest::ApplicationChange&) {
                                    delegate_.call(delegate_.applicationChange);
                                },
                                // The boxes make no other request.
                                [](const auto&) {}},
               call);
}

// Each entry: preference key, flag, box that shows it, value when the key is absent, and whether
// writePrefs stores it. RecentSortFlag has no box, so it is read here but never written or
// toggled.
const std::array<TalvorASMViewCtrl::Flag, 8>& TalvorASMViewCtrl::flags() {
    static const std::array<Flag, 8> table{{
        {keys::PrefsFlag, &Ctrl::PrefsFlag, "bSysPrefsMenu", 1, true},
        {keys::ASMIconFlag, &Ctrl::ASMIconFlag, "showIconOnly", 0, true},
        {keys::RecentFlag, &Ctrl::RecentFlag, "bRecentMenu", 1, true},
        {keys::RecentList, &Ctrl::RunningAppsFlag, "bCurrentRunningApp", 1, true},
        {keys::ASMFlag, &Ctrl::ASMFlag, "checkboxMenuExtra", 0, true},
        {keys::PrefsTimingFlag, &Ctrl::showAppTimes, "hideTimingInfo", 1, true},
        {keys::MenuExtraFlag, &Ctrl::MenuExtraFlag, "bMenuExtraMenu", 1, true},
        {keys::RecentSortFlag, &Ctrl::RecentSortFlag, nullptr, 0, false},
    }};
    return table;
}

// Synchronises first, so the reads see the settings file's current contents, then redraws once all
// eight flags are in.
void TalvorASMViewCtrl::readPrefs() {
    PreferenceDomain::synchronize(kSyncFailed);
    for (const Flag& f : flags()) {
        // Stored as 0 or 1; anything else non-zero counts as on, so a flip always turns it off.
        this->*f.field = PreferenceDomain::readInteger(f.key, f.whenAbsent) != 0 ? 1 : 0;
    }
    showFlags();
}

// Writes every written flag at once, whichever box changed, then synchronises.
void TalvorASMViewCtrl::writePrefs() {
    for (const Flag& f : flags()) {
        if (f.written) {
            PreferenceDomain::writeInteger(f.key, this->*f.field);
        }
    }
    PreferenceDomain::synchronize(kSyncFailed);
}

// Does the announcement and application change that a section box's effects do, without storing.
void TalvorASMViewCtrl::postUpate() {
    delegate_.postDistributed(keys::TalvorASMPrefsUdpateNotification);
    delegate_.call(delegate_.applicationChange);
}

// Runs the row of the box that shows the given flag, as a click would. A flag with no box, such as
// RecentSortFlag, does nothing.
void TalvorASMViewCtrl::toggle(qint32 TalvorASMViewCtrl::*field) {
    for (const Flag& f : flags()) {
        if (f.field == field && f.control != nullptr) {
            table_.apply(QLatin1String(f.control));
        }
    }
}

void TalvorASMViewCtrl::toggleMenuExtra() {
    toggle(&Ctrl::MenuExtraFlag);
}

void TalvorASMViewCtrl::toggleCurrentlyInUseApps() {
    toggle(&Ctrl::RunningAppsFlag);
}

void TalvorASMViewCtrl::toggleRecent() {
    toggle(&Ctrl::RecentFlag);
}

void TalvorASMViewCtrl::toggleSysPrefs() {
    toggle(&Ctrl::PrefsFlag);
}

void TalvorASMViewCtrl::toggleActivityTimer() {
    toggle(&Ctrl::showAppTimes);
}

void TalvorASMViewCtrl::enableMenuExtra() {
    toggle(&Ctrl::ASMFlag);
}

void TalvorASMViewCtrl::showIconOnly() {
    toggle(&Ctrl::ASMIconFlag);
}

void TalvorASMViewCtrl::helpBtnClicked() {
    delegate_.openManual(helpPage(), viewIfLoaded());
}

void TalvorASMViewCtrl::OnVersionNoClicked() {
    delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded());
}

// Null when there is no such control or it is not a checkbox, for instance before loadView has
// built the table.
QCheckBox* TalvorASMViewCtrl::checkbox(const char* control) const {
    return qobject_cast<QCheckBox*>(table_.control(QLatin1String(control)));
}

void TalvorASMViewCtrl::showFlags() {
    table_.load();
    // The menu's own options mean nothing while there is no menu.
    for (const Box& b : kBoxes) {
        // Every box except the menu item is enabled only while ASMFlag is non-zero; the menu item
        // itself stays enabled.
        if (QCheckBox* box = b.field != &Ctrl::ASMFlag ? checkbox(b.control) : nullptr) {
            box->setEnabled(ASMFlag != 0);
        }
    }
}

// Builds the rows, a stretch, and the version and help links, then reads the preferences so the
// boxes show stored values.
std::unique_ptr<QWidget> TalvorASMViewCtrl::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);
    table_.build(*view, *layout);
    layout->addStretch(1);

    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *view, [this] { OnVersionNoClicked(); }, [this] { helpBtnClicked(); });
    versionButton_ = links.versionButton;
    layout->addLayout(links.layout);

    readPrefs();
    view->resize(480, 360);
    return view;
}

}  // namespace talvor
