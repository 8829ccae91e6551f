/*
 * Builds the Date Difference preference page: two date-time edits, five unit check boxes, a result
 * line, two read-only phrase fields, the switch that puts the calculator in the time menu, and
 * links. Any change to a date or a unit runs computeDateDiff. That copies the controls into
 * model_, has the model recompute, and writes model_.diff and its two phrases back to the page.
 * model_ is the state the controls and the display share. Index 0 to 4 means era, year, month,
 * week and day in units_, in the flags of readControls and in the rows of showResult alike.
 */
#include "DateDiffPrefCalculator.h"

#include "foundation/Plural.h"
#include "foundation/TalvorTimeSettings.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <tuple>

namespace talvor {
namespace {

const QString kShowHide = QStringLiteral("showHide");

}  // namespace

DateDiffPrefCalculator::DateDiffPrefCalculator(QString nibName, PaneDelegate delegate,
                                               std::function<void(qint32)> updateMenu)
    : PreferencePane(QStringLiteral("DateDiffPrefCalculator"), std::move(nibName),
                     QStringLiteral("Date Difference")),
      delegate_(std::move(delegate)),
      updateMenu_(std::move(updateMenu)),
      table_(staticMetaObject.className(), makeRows(),
             {{}, {}, PaneTableHost::menuRebuilds(updateMenu_), [this] { table_.load(); }}) {}

DateDiffPrefCalculator::~DateDiffPrefCalculator() = default;

std::vector<PaneRow> DateDiffPrefCalculator::makeRows() {
    return {timeMenuSwitch(
        kShowHide,
        QT_TRANSLATE_NOOP("talvor::DateDiffPrefCalculator", "Show the calculator in the time menu"),
        &TalvorTimeSettings::showDateDiffereneCalc, kDateDifferenceGroup)};
}

QCheckBox* DateDiffPrefCalculator::showHideBox() const {
    return qobject_cast<QCheckBox*>(table_.control(kShowHide));
}

// Out-of-range indexes give null, and so does any index before loadView has made the boxes.
QCheckBox* DateDiffPrefCalculator::unitBox(int index) const {
    return index >= 0 && index < 5 ? units_[index].data() : nullptr;
}

std::unique_ptr<QWidget> DateDiffPrefCalculator::loadView() {
    auto view = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);
    auto* dates = new QFormLayout;
    // Each edit starts at model_.date1 in local time. The change signal is connected only after
    // setDateTime, so building the edits triggers no computation.
    auto makeEdit = [&](const QString& name) {
        auto* edit = new QDateTimeEdit(view.get());
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        edit->setDateTime(model_.date1.toQDateTime().toLocalTime());
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] { computeDateDiff(); });
        return edit;
    };
    date1_ = makeEdit(QStringLiteral("date1"));
    date2_ = makeEdit(QStringLiteral("date2"));
    dates->addRow(tr("From:"), date1_);
    dates->addRow(tr("To:"), date2_);
    layout->addLayout(dates);

    auto* unitRow = new QHBoxLayout;
    unitRow->addWidget(new QLabel(tr("Express in:"), view.get()));
    // This order must match the flags in readControls and the rows in showResult, which pair with
    // units_ by index.
    const QString titles[5] = {tr("Eras"), tr("Years"), tr("Months"), tr("Weeks"), tr("Days")};
    for (int i = 0; i < 5; ++i) {
        units_[i] = new QCheckBox(titles[i], view.get());
        // Every unit starts checked; the model's flags are read from the boxes only at the first
        // change.
        units_[i]->setChecked(true);
        connect(units_[i], &QCheckBox::toggled, this, [this] { computeDateDiff(); });
        unitRow->addWidget(units_[i]);
    }
    unitRow->addStretch(1);
    layout->addLayout(unitRow);

    diffLabel_ = new QLabel(view.get());
    diffLabel_->setObjectName(QStringLiteral("diff"));
    diffLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(diffLabel_);

    auto* phrases = new QFormLayout;
    later_ = new QLineEdit(view.get());
    earlier_ = new QLineEdit(view.get());
    later_->setReadOnly(true);
    earlier_->setReadOnly(true);
    phrases->addRow(tr("From, seen from To:"), later_);
    phrases->addRow(tr("To, seen from From:"), earlier_);
    layout->addLayout(phrases);

    // The menu switch goes below the result fields, with a stretch after it that pushes the links
    // to the bottom.
    table_.build(*view, *layout);
    table_.load();
    layout->addStretch(1);
    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *view, [this] { OnVersionNoClicked(); }, [this] { helpBtnClicked(); });
    layout->addLayout(links.layout);
    // Shows whatever model_ already holds, since no computation has run on this page yet.
    showResult();
    return view;
}

// Before loadView the controls are null and the model keeps its own dates and flags; each flag is
// copied only from a box that exists.
void DateDiffPrefCalculator::readControls() {
    if (date1_ && date2_) {
        model_.date1 = Date::fromQDateTime(date1_->dateTime());
        model_.date2 = Date::fromQDateTime(date2_->dateTime());
    }
    bool* flags[5] = {&model_.doesEra, &model_.doesYear, &model_.doesMonth, &model_.doesWeek,
                      &model_.doesDay};
    for (int i = 0; i < 5; ++i) {
        if (units_[i]) {
            *flags[i] = units_[i]->isChecked();
        }
    }
}

// The order matters: the model must hold the controls' values before it recomputes, and showResult
// reads only the model.
void DateDiffPrefCalculator::computeDateDiff() {
    readControls();
    model_.computeDateDiff();
    showResult();
}

// Only units whose optional holds a value are listed, each counted by Plural::counted, and they
// are joined by ", ". With only year and day set, that gives two parts; with none set, "No unit
// chosen".
void DateDiffPrefCalculator::showResult() {
    if (!diffLabel_) {
        return;
    }
    const DateDiffCalculator::Difference& d = model_.diff;
    QStringList parts;
    const std::tuple<const std::optional<int32_t>*, QString, QString> shown[] = {
        {&d.era, tr("era"), tr("eras")},
        {&d.year, tr("year"), tr("years")},
        {&d.month, tr("month"), tr("months")},
        {&d.week, tr("week"), tr("weeks")},
        {&d.day, tr("day"), tr("days")}};
    for (const auto& [value, one, many] : shown) {
        if (*value) {
            parts << Plural::counted(**value, one, many);
        }
    }
    // The label's text is selectable with the mouse, so the result can be copied.
    diffLabel_->setText(parts.isEmpty() ? tr("No unit chosen") : parts.join(QStringLiteral(", ")));
    // Equal dates have no direction: the describer would say "in 0 milliseconds".
    const bool same = model_.date1 == model_.date2;
    later_->setText(same ? tr("the same moment") : model_.LaterData);
    earlier_->setText(same ? tr("the same moment") : model_.earlierData);
}

// Sets the menu switch's setting through the table, as if its box had been toggled to `shown`.
void DateDiffPrefCalculator::showHideDateDiffMenuItem(bool shown) {
    table_.apply(kShowHide, shown);
}

// Opens the manual at its contents, not at a calculator section.
void DateDiffPrefCalculator::helpBtnClicked() {
    delegate_.openManual(Manual::Section::Contents, viewIfLoaded());
}

void DateDiffPrefCalculator::OnVersionNoClicked() {
    delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded());
}

}  // namespace talvor
