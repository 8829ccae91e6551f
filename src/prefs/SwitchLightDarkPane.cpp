/*
 * Builds the light/dark mode pane. A PaneTable supplies the mode choice and the time-menu box; the
 * pane adds its own appearance segments, time pickers, position note and links. Every control
 * writes to a SwitchLightDarkVC that loadView creates. Whenever that controller emits changed,
 * showState copies its state back into the rows and widgets. Row bindings and showState do nothing
 * until loadView has made the controller.
 */
#include "SwitchLightDarkPane.h"

#include "PaneDelegate.h"
#include "foundation/TalvorTimeSettings.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Row ids, also the object names by which table_.control finds the controls.
const QString kModes = QStringLiteral("radioBtnSwitch");
const QString kMenuBox = QStringLiteral("menuBtn");

// Sets a picker without emitting dateTimeChanged, so showing the controller's time never sends it
// back through lightmodeTime or darkmodeTime. The time is shown in local time.
void putDate(QDateTimeEdit* picker, Date date) {
    const QSignalBlocker block(picker);
    picker->setDateTime(date.toQDateTime().toLocalTime());
}

}  // namespace

// delegate_ is declared before table_, so it is built first and delegate_.UpdateMenu is set by the
// time menuRebuilds reads it. makeRows runs here as well, but its bindings reach the controller
// only once loadView has made it.
SwitchLightDarkPane::SwitchLightDarkPane(QString nibName, SwitchLightDarkDelegate delegate)
    : PreferencePane(QStringLiteral("SwitchLightDarkVC"), std::move(nibName),
                     QStringLiteral("Light/Dark Mode")),
      delegate_(std::move(delegate)),
      table_(staticMetaObject.className(), makeRows(),
             {{}, {}, PaneTableHost::menuRebuilds(delegate_.UpdateMenu), [this] { showState(); }}) {
}

std::vector<PaneRow> SwitchLightDarkPane::makeRows() {
    return {
        // Every click sets the mode again, the checked one too: the sunrise mode then asks
        // for the position anew.
        {.id = kModes,
         .kind = PaneRow::Kind::Radio,
         .binding = {[this] {
                         // With no controller yet, or no mode chosen, the read gives an invalid
                         // QVariant.
                         const std::optional<int> row =
                             controller_ ? controller_->selectedRow() : std::nullopt;
                         return row ? QVariant(*row) : QVariant();
                     },
                     [this](const QVariant& row) {
                         if (controller_) {
                             // The item's value, 0 to 3, is passed as the row; for example,
                             // "Custom times" passes 3.
                             controller_->switchAppearanceAt(row.toInt());
                         }
                     }},
         .effects = {.store = true},
         .items = {{.label = QT_TRANSLATE_NOOP("talvor::SwitchLightDarkPane", "Off"),
                    .value = 0,
                    .id = QStringLiteral("lightDarkOff")},
                   {.label = QT_TRANSLATE_NOOP("talvor::SwitchLightDarkPane", "Manual"),
                    .value = 1,
                    .id = QStringLiteral("lightDarkManual")},
                   {.label = QT_TRANSLATE_NOOP("talvor::SwitchLightDarkPane",
                                               "Sunset to sunrise at my position"),
                    .value = 2,
                    .id = QStringLiteral("lightDarkSunset")},
                   {.label = QT_TRANSLATE_NOOP("talvor::SwitchLightDarkPane", "Custom times"),
                    .value = 3,
                    .id = QStringLiteral("lightDarkCustom")}},
         .place = PaneRow::Place::Column,
         .stacked = true},
        timeMenuSwitch(kMenuBox,
                       QT_TRANSLATE_NOOP("talvor::SwitchLightDarkPane",
                                         "Show Light/Dark Mode in the time menu"),
                       &TalvorTimeSettings::showLightDarkMode, 11),
    };
}

std::unique_ptr<QWidget> SwitchLightDarkPane::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    auto* layout = new QVBoxLayout(view.get());
    // Made before either build call, because the rows' bindings read it as the table loads.
    controller_ = new SwitchLightDarkVC(delegate_, view.get());

    // The segments and the time pickers have no row kind: they stay the pane's own.
    table_.build(*view, *layout, kModes);
    positionNote_ = new QLabel(view.get());
    positionNote_->setObjectName(QStringLiteral("positionNote"));
    positionNote_->setWordWrap(true);
    positionNote_->setTextFormat(Qt::PlainText);  // a position source's own words
    layout->addWidget(positionNote_);
    selectedModeSegment_ = new SegmentedControl({tr("Light"), tr("Dark")}, view.get());
    selectedModeSegment_->setObjectName(QStringLiteral("selectedModeSegment"));
    layout->addWidget(selectedModeSegment_);
    addTimePickers(*view, *layout);
    table_.build(*view, *layout);

    // The links sit at the pane area's foot, as on every pane.
    layout->addStretch(1);
    // The version and help links call into the controller, which exists by now.
    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *view, [this] { controller_->OnVersionNoClicked(); },
        [this] { controller_->helpButtonClicked(); });
    versionNoBtn_ = links.versionButton;
    versionNoBtn_->setFlat(true);
    // The version text is the application's version as QCoreApplication reports it.
    versionNoBtn_->setText(QStringLiteral("Version ") + QCoreApplication::applicationVersion());
    layout->addLayout(links.layout);

    // A segment the user activates goes straight to the controller; the segments are Light then
    // Dark.
    connect(selectedModeSegment_, &SegmentedControl::activated, controller_,
            &SwitchLightDarkVC::switchSelectedApperanceMode);
    // Any change in the controller, whoever made it, is shown again in every control.
    connect(controller_, &SwitchLightDarkVC::changed, this, [this] { showState(); });
    // Fills every control once, before the controller has reported any change.
    showState();
    return view;
}

void SwitchLightDarkPane::addTimePickers(QWidget& view, QBoxLayout& layout) {
    // Labels sit in column 0 and pickers in column 1, with the light row above the dark one.
    auto* times = new QGridLayout();
    labelLight_ = new QLabel(tr("Light from:"), &view);
    labelDark_ = new QLabel(tr("Dark from:"), &view);
    timePickerLight_ = new QDateTimeEdit(&view);
    timePickerDark_ = new QDateTimeEdit(&view);
    labelLight_->setObjectName(QStringLiteral("label_light"));
    labelDark_->setObjectName(QStringLiteral("label_dark"));
    timePickerLight_->setObjectName(QStringLiteral("timePicker_light"));
    timePickerDark_->setObjectName(QStringLiteral("timePicker_dark"));
    for (QDateTimeEdit* picker : {timePickerLight_.data(), timePickerDark_.data()}) {
        // Only hours and minutes show; the picker's date part is not shown.
        picker->setDisplayFormat(QStringLiteral("HH:mm"));
    }
    times->addWidget(labelLight_, 0, 0);
    times->addWidget(timePickerLight_, 0, 1);
    times->addWidget(labelDark_, 1, 0);
    times->addWidget(timePickerDark_, 1, 1);
    layout.addLayout(times);
    connect(timePickerLight_, &QDateTimeEdit::dateTimeChanged, controller_,
            &SwitchLightDarkVC::lightmodeTime);
    connect(timePickerDark_, &QDateTimeEdit::dateTimeChanged, controller_,
            &SwitchLightDarkVC::darkmodeTime);
}

void SwitchLightDarkPane::showState() {
    if (!controller_) {
        return;
    }
    // Re-reads every row from its binding, so the radio choice and the menu box follow the
    // controller.
    table_.load();
    // When the controller offers no segment, the one shown last stays selected.
    if (const std::optional<int> segment = controller_->shownSegment()) {
        selectedModeSegment_->setSelectedSegment(*segment);
    }
    selectedModeSegment_->setEnabled(controller_->segmentEnabled());
    // Each note gets its own line, and empty ones are dropped. A position note with an empty
    // desktop note gives one line; with both empty, the label hides.
    QStringList notes{controller_->positionNote(), controller_->desktopNote()};
    notes.removeAll(QString());
    positionNote_->setText(notes.join(QLatin1Char('\n')));
    positionNote_->setVisible(!positionNote_->text().isEmpty());
    // The pickers and their labels show only when the controller says so, and their times are set
    // only then.
    const bool times = controller_->timesShown();
    for (QWidget* w : std::initializer_list<QWidget*>{timePickerLight_, timePickerDark_,
                                                      labelLight_, labelDark_}) {
        w->setVisible(times);
    }
    if (times) {
        putDate(timePickerLight_, controller_->lightTime());
        putDate(timePickerDark_, controller_->darkTime());
    }
}

QButtonGroup* SwitchLightDarkPane::radioBtnSwitch() const {
    const QWidget* group = table_.control(kModes);
    // The group is found as a child of the row's control; the result is null before the view is
    // built.
    return group != nullptr ? group->findChild<QButtonGroup*>() : nullptr;
}

std::optional<int> SwitchLightDarkPane::selectedRow() const {
    const QButtonGroup* group = radioBtnSwitch();
    // checkedId is -1 while no button is checked.
    if (group == nullptr || group->checkedId() < 0) {
        return std::nullopt;
    }
    return group->checkedId();
}

QCheckBox* SwitchLightDarkPane::menuBtn() const {
    // Null when the row's control is not a check box or is not built yet.
    return qobject_cast<QCheckBox*>(table_.control(kMenuBox));
}

}  // namespace talvor
