/*
 * Builds the pane that chooses between the mini and the big menu calendar and hosts the chosen
 * calendar's own pane below that choice. The pane table owns the single radio row: it reads and
 * stores the choice in the standard user defaults, and sends the UpdatedCalendar call on to the
 * delegate. When the choice changes, the row's action runs hostChoice. loadView builds the table,
 * an empty container and the link row, loads the stored value, and then hosts a pane without
 * resetting anything. Each later change hosts a fresh pane; choosing the big calendar first sets
 * it back to one month and announces that. viewDidShow and viewWillHide reach only the pane of the
 * current choice.
 */
#include "MenuCalendarPrefs.h"

#include "PrefsKeys.h"
#include "TCalendarPrefs.h"
#include "TalvorCalendarPrefs.h"
#include "calendar/TalvorCalPrefsSettings.h"
#include "calendarui/CalendarUiKeys.h"
#include "platform/UserDefaults.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace talvor {
namespace {

const QString kMiniNib = QStringLiteral("TCalendarPrefs");
const QString kBigNib = QStringLiteral("TalvorCalendarPrefs");
const QString kChoice = QStringLiteral("menuCalendarChoice");

}  // namespace

// table_ is declared after delegate_ and hosted_, so it is built last. The row's action and the
// call handler therefore find both members ready when they run.
MenuCalendarPrefs::MenuCalendarPrefs(QString nibName, PaneDelegate delegate, HostedPanes hosted)
    : PreferencePane(QStringLiteral("MenuCalendarPrefs"), std::move(nibName),
                     QStringLiteral("Menubar Calendar")),
      delegate_(std::move(delegate)),
      hosted_(std::move(hosted)),
      table_(staticMetaObject.className(), makeRows(),
             {{},
              {},
              [this](const PaneCall& call) {
                  // Any other call is ignored, and delegate_.call does nothing when
                  // updatedCalendar is empty.
                  if (std::holds_alternative<PaneRequest::UpdatedCalendar>(call)) {
                      delegate_.call(delegate_.updatedCalendar);
                  }
              },
              {}}) {
    // Empty makers get the default panes. Each maker keeps its own copy of the delegate, taken
    // here, so it does not refer back to this pane.
    if (!hosted_.mini) {
        hosted_.mini = [delegate = delegate_](const QString& nib) {
            return std::make_unique<TCalendarPrefs>(nib, delegate);
        };
    }
    if (!hosted_.big) {
        hosted_.big = [delegate = delegate_](const QString& nib) {
            return std::make_unique<TalvorCalendarPrefs>(nib, delegate);
        };
    }
}

// The hosted panes delete their views, which sit in ours, before ours goes.
MenuCalendarPrefs::~MenuCalendarPrefs() = default;

std::vector<PaneRow> MenuCalendarPrefs::makeRows() {
    // Anything stored but the big calendar is the mini one. Only a change of choice acts:
    // pressing the chosen calendar again keeps the big calendar's number of months.
    return {{.id = kChoice,
             .kind = PaneRow::Kind::Radio,
             .binding = {[] {
                             return QVariant(platform::UserDefaults::standard().stringForKey(
                                 keys::SelectedMenuCalendar));
                         },
                         // Stored at once, as every row of a pane is.
                         [](const QVariant& value) {
                             platform::UserDefaults& defaults = platform::UserDefaults::standard();
                             defaults.setObject(value.toString(), keys::SelectedMenuCalendar);
                             defaults.synchronize();
                         }},
             .defaultValue = keys::Minnow,
             .effects = {.store = true, .call = PaneCall{PaneRequest::UpdatedCalendar{}}},
             .items = {{.label = QT_TR_NOOP("Mini Calendar"),
                        .value = keys::Minnow,
                        .id = QStringLiteral("radioMinnow")},
                       {.label = QT_TR_NOOP("Big Calendar"),
                        .value = keys::BigCal,
                        .id = QStringLiteral("radioBigCal")}},
             .action = [this] { hostChoice(true); },
             .place = PaneRow::Place::Column,
             .changesOnly = true}};
}

// Every direct child of the container is detached before the new view goes in, so only one hosted
// view shows at a time. The pane that slot held before is released only at the last step, after
// its view has already left the container.
void MenuCalendarPrefs::host(std::unique_ptr<PreferencePane>& slot, const PaneMaker& make,
                             const QString& nibName) {
    // Made anew each time, so its controls show what is stored, not unsaved edits.
    std::unique_ptr<PreferencePane> pane = make(nibName);
    // Before the view is built there is no container, so the pane is made and kept without being
    // shown.
    if (containerView_) {
        for (QWidget* child :
             containerView_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The view is hidden and unparented, not deleted: it belongs to its pane, which may
            // still be held in the other slot.
            child->hide();
            child->setParent(nullptr);
        }
        // A maker that returns null leaves the container empty.
        if (QWidget* view = pane ? pane->view() : nullptr) {
            // Inside this pane's margins already: its own would indent it twice.
            if (view->layout() != nullptr) {
                view->layout()->setContentsMargins(0, 0, 0, 0);
            }
            view->setParent(containerView_);
            containerView_->layout()->addWidget(view);
            view->show();
        }
    }
    slot = std::move(pane);
}

// loadView passes false, so showing the pane never resets the big calendar's months. The row's
// action passes true.
void MenuCalendarPrefs::hostChoice(bool chosenNow) {
    // The decision follows the value the table shows. Any stored value other than BigCal therefore
    // hosts the mini pane.
    const bool big = table_.shown(kChoice) == keys::BigCal;
    if (big && chosenNow) {
        // Through the model the big pane and the calendar window read, before the pane is
        // made: a value written only to the file was overwritten by the model's next save.
        TalvorCalPrefsSettings& calendar = TalvorCalPrefsSettings::sharedInstance();
        calendar.ShowNoOfCalendar = 1;
        calendar.writePrefs();
        // The notification is posted only after writePrefs, so the one-month setting is already
        // written when it is announced.
        delegate_.postDistributed(keys::TalvorCalendarPrefsChangeNotification);
    }
    if (big) {
        host(bigPane_, hosted_.big, kBigNib);
    } else {
        host(miniPane_, hosted_.mini, kMiniNib);
    }
}

PreferencePane* MenuCalendarPrefs::shownPane() const {
    // Only the pane for the shown choice counts, even while the other kind's pane is still kept.
    return (table_.shown(kChoice) == keys::BigCal ? bigPane_ : miniPane_).get();
}

void MenuCalendarPrefs::viewDidShow() {
    if (PreferencePane* pane = shownPane()) {
        pane->viewDidShow();
    }
}

void MenuCalendarPrefs::viewWillHide() {
    if (PreferencePane* pane = shownPane()) {
        pane->viewWillHide();
    }
}

void MenuCalendarPrefs::choose(const QString& calendar) {
    // The choice is read back from the buttons.
    view();
    // view() above builds the view if it is missing, so the radio buttons exist before the choice
    // is set on them.
    if (QWidget* choice = table_.control(kChoice)) {
        QAbstractButton* radio = calendar == keys::BigCal ? radioBigCal() : radioMinnow();
        // The button group's signals are blocked, so checking the radio does not carry out the
        // choice on its own. apply below carries it out exactly once.
        const QSignalBlocker quiet(choice->findChild<QButtonGroup*>());
        radio->setChecked(true);
    }
    table_.apply(kChoice, calendar);
}

void MenuCalendarPrefs::btnPressed_radioMinnow() {
    choose(keys::Minnow);
}

void MenuCalendarPrefs::btnPressed_radioBigCal() {
    choose(keys::BigCal);
}

void MenuCalendarPrefs::helpBtnClicked() {
    delegate_.openManual(helpPage(), viewIfLoaded());
}

void MenuCalendarPrefs::OnVersionNoClicked() {
    delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded());
}

std::unique_ptr<QWidget> MenuCalendarPrefs::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);

    table_.build(*view, *layout);
    // The names searched for are the item ids given in makeRows. Until the table has built its
    // controls, both pointers stay null.
    radioMinnow_ = view->findChild<QRadioButton*>(QStringLiteral("radioMinnow"));
    radioBigCal_ = view->findChild<QRadioButton*>(QStringLiteral("radioBigCal"));

    // The container gets stretch factor 1, so the hosted pane takes the spare height. Its zero
    // margins match the hosted view's margins, which host also sets to zero.
    containerView_ = new QWidget(view.get());
    containerView_->setObjectName(QStringLiteral("containerView"));
    auto* hostLayout = new QVBoxLayout(containerView_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(containerView_, 1);

    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *view, [this] { OnVersionNoClicked(); }, [this] { helpBtnClicked(); });
    versionButton_ = links.versionButton;
    layout->addLayout(links.layout);

    // The table loads only after every control exists. hostChoice(false) then hosts the stored
    // choice without resetting the big calendar or posting anything.
    table_.load();
    hostChoice(false);
    view->resize(560, 480);
    return view;
}

}  // namespace talvor
