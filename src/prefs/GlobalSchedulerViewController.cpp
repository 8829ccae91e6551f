/*
 * A preferences pane for planning meetings across time zones: it loads a list of places from the
 * scheduler location file into planner_, builds a view, and redraws two tables from that list in
 * reload() whenever the moment, the day, the duration or the places change. The moment is either
 * the clock's now or, once the slider or the date has been moved, the chosen day plus the slider's
 * minutes; isScrollUpdate_ records which, and while it is set, adding and deleting places is
 * switched off until "Now" or an add clears it. Each change to the places is saved at once, and a
 * location service, when allowed, names the local city from the nearest bundled location. loadView
 * builds the parts in a fixed order: the meeting controls must exist before actScheduleMeeting and
 * reload touch them.
 */
#include "GlobalSchedulerViewController.h"

#include "foundation/FormatList.h"
#include "foundation/TalvorFilePaths.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/OpenDialogs.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "services/Manual.h"
#include "world/NearestCity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace talvor {
namespace {

// The time menu's group of the planner's item.
constexpr qint32 kGlobalSchedulerGroup = 10;
// The meeting's length in minutes when no duration field exists yet, at first build and after
// "Now".
constexpr int kDefaultDuration = 60;
// Section key shared by every meeting row in makeRows and by setColumns in buildMeeting; a row
// with another key would land outside the meeting box.
const char* const kMeetingBox =
    QT_TRANSLATE_NOOP("talvor::GlobalSchedulerViewController", "Meeting");

// Columns of the places table, in the order of the seven header labels set in buildPlacesTable;
// ColumnCount sizes the table.
enum Column { Picture, Place, Zone, Start, StartDate, End, EndDate, ColumnCount };

// A picked zone's name as the planner's table stores it, beside the title the list shows.
constexpr int kStoredNameRole = Qt::UserRole + 1;

// A small day/night picture drawn for the row: sun, moon, or the sun low on the horizon.
QIcon pictureIcon(const QString& name) {
    // A transparent 16-pixel square, so that only the drawn shapes show over the row's background.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (name == QLatin1String("sun")) {
        p.setBrush(QColor(250, 190, 30));
        p.drawEllipse(QRectF(2, 2, 12, 12));
    } else if (name == QLatin1String("moon")) {
        p.setBrush(QColor(120, 130, 160));
        p.drawEllipse(QRectF(2, 2, 12, 12));
        // Clear mode erases where the second disc overlaps the first, leaving a crescent rather
        // than a second dark disc.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QRectF(6, 0, 12, 12));
    } else {
        // Sunset and moonset: half a disc over the horizon.
        p.setBrush(name == QLatin1String("sunset") ? QColor(240, 130, 40) : QColor(90, 100, 150));
        // Qt counts pie angles in sixteenths of a degree: 0 to 180*16 is the upper half of the
        // disc. Any name other than sun, moon or sunset gets the blue colour chosen above.
        p.drawPie(QRectF(2, 5, 12, 12), 0, 180 * 16);
        // The horizon line sits at y 11, the centre of a disc whose box starts at y 5 and is 12
        // tall, so it cuts the disc where the pie is cut.
        p.fillRect(QRectF(0, 11, 16, 1.5), QColor(90, 90, 90));
    }
    return QIcon(pixmap);
}

// Rows of either table kept in sight at the pane's own size; more scroll in their table.
constexpr int kRowsInSight = 3;

// A table that asks for a few places' height, not Qt's fixed 192 pixels: two of those put
// the pane's foot (and the hour grid's lower rows) below the window it opens in.
class PlannerTable : public QTableWidget {
  public:
    using QTableWidget::QTableWidget;
    // Three rows' height rather than QTableWidget's own, so two tables and the rest of the pane
    // fit the window.
    QSize sizeHint() const override {
        return {QTableWidget::sizeHint().width(), heightForPlaces(kRowsInSight)};
    }
    // At least one place stays visible however small the pane gets.
    QSize minimumSizeHint() const override {
        return {QTableWidget::minimumSizeHint().width(), heightForPlaces(1)};
    }
    // The hour grid: a row of this height with the place's name above each row.
    int nameRowHeight = 0;

  private:
    int heightForPlaces(int places) const {
        return horizontalHeader()->sizeHint().height() +
               places * (verticalHeader()->defaultSectionSize() + nameRowHeight) + 2 * frameWidth();
    }
};

// The width an hour column needs for its widest number ("23", bold when chosen) and a hair
// of room either side: no style padding, so that the 24 hours fit the pane's width.
int hourColumnWidth(const QFont& font) {
    // Measured in bold because the chosen hour is drawn bold in reload, and bold digits are wider.
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (int h = 0; h < 24; ++h) {
        widest = std::max(widest, metrics.horizontalAdvance(QString::number(h)));
    }
    // Two pixels each side of the widest of the 24 numbers.
    return widest + 4;
}

// A place's name above its hours in the grid: a line of the grid's type.
int nameRowHeight(const QFont& font) {
    // One line of the given font with a pixel above and below.
    return QFontMetrics(font).height() + 2;
}

// The grid's hour headings, centred in their whole column.
class HourHeader : public QHeaderView {
  public:
    explicit HourHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

  protected:
    // Every heading asks for the same width, whatever its label, so that column widths come from
    // hourColumnWidth only.
    QSize sectionSizeFromContents(int logicalIndex) const override {
        return {hourColumnWidth(font()),
                QHeaderView::sectionSizeFromContents(logicalIndex).height()};
    }
    // The style draws only the section's frame and fill; the label is drawn here, centred in the
    // full rect, so the style's padding and sort marks cannot push the number aside.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->drawText(rect, Qt::AlignCenter,
                          model()->headerData(logicalIndex, orientation()).toString());
    }
};

// A grid cell: its colour and its hour, centred in the whole cell; a place's name, on the
// grid's own background, from the left.
class HourCell : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The painter is shared by every cell; save and restore keep one cell's font and pen from
        // reaching the next.
        painter->save();
        const QVariant background = index.data(Qt::BackgroundRole);
        const QVariant foreground = index.data(Qt::ForegroundRole);
        // Only hour cells carry a background; a name row has none and is drawn on the grid's own.
        if (background.isValid()) {
            painter->fillRect(option.rect, background.value<QBrush>());
        }
        const QVariant font = index.data(Qt::FontRole);
        // The cell's own font wins, which is how the chosen hour comes out bold.
        painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
        painter->setPen(foreground.isValid() ? foreground.value<QBrush>().color()
                                             : option.palette.color(QPalette::Text));
        const QVariant align = index.data(Qt::TextAlignmentRole);
        // A name goes on the grid's own background; an hour fills its cell.
        const QRect room = background.isValid()
                               ? option.rect
                               : option.rect.adjusted(kNameInset, 0, -kNameInset, 0);
        // With no alignment given the text is centred; name rows set left alignment in reload.
        painter->drawText(room, align.isValid() ? Qt::Alignment(align.toInt()) : Qt::AlignCenter,
                          index.data().toString());
        painter->restore();
    }
    // Space kept between a name and the grid's left and right edges.
    static constexpr int kNameInset = 4;
    // Every cell asks for the hour column's width and a line's height plus four pixels.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {hourColumnWidth(option.font), option.fontMetrics.height() + 4};
    }
};

// Working hours win over night: a working hour at night is still green. Only a "moon" picture
// makes a cell dark; every other picture is the light colour.
QColor gridColour(const MeetingPlanner::Times& t) {
    if (t.working) {
        return QColor(190, 230, 180);
    }
    if (t.picture == QLatin1String("moon")) {
        return QColor(70, 80, 105);
    }
    return QColor(235, 235, 225);
}

}  // namespace

// The pane's row table is made from makeRows; the third entry in its handler list routes each call
// a row makes to perform.
GlobalSchedulerViewController::GlobalSchedulerViewController(QString nibName, PaneDelegate delegate,
                                                             ZoneInfoTree zones)
    : PreferencePane(QStringLiteral("GlobalSchedulerViewController"), std::move(nibName),
                     QStringLiteral("Global Scheduler")),
      delegate_(std::move(delegate)),
      zones_(std::move(zones)),
      table_(staticMetaObject.className(), makeRows(),
             {{}, {}, [this](const PaneCall& call) { perform(call); }, {}}) {}

#define TR(text) QT_TRANSLATE_NOOP("talvor::GlobalSchedulerViewController", text)
std::vector<PaneRow> GlobalSchedulerViewController::makeRows() {
    using K = PaneRow::Kind;
    return {
        timeMenuSwitch(QStringLiteral("showGlobalScheduler"),
                       TR("Show the Global Scheduler in the time menu"),
                       &TalvorTimeSettings::showGlobalScheduler, kGlobalSchedulerGroup),
        {.id = QStringLiteral("scheduleMeeting"),
         .kind = K::Check,
         .label = TR("Schedule a meeting of"),
         .section = kMeetingBox,
         .action =
             [this] {
                 // The check's shown value decides whether the meeting controls are on and the end
                 // columns visible.
                 actScheduleMeeting(table_.shown(QStringLiteral("scheduleMeeting")).toBool());
             },
         .continuous = true},
        // The slider moves the field, which moves the meeting.
        {.id = QStringLiteral("durationTimeSlider"),
         .kind = K::Slider,
         .section = kMeetingBox,
         .action = [this] { duration_->setValue(durationSlider_->value()); },
         .range = {15, 480},
         .continuous = true},
        {.id = QStringLiteral("durationTimeTxtField"),
         .kind = K::Number,
         .section = kMeetingBox,
         .action = [this] { durationChanged(duration_->value()); },
         .range = {1, 24 * 60},
         .suffix = TR(" min"),
         .tracking = true},
        // On a line of their own: beside the meeting the pane is wider than the window.
        {.id = QStringLiteral("emailBtn"),
         .kind = K::Button,
         .label = TR("E-mail…"),
         .effects = {.request = [this] { return PaneCall{PaneRequest::OpenURL{meetingMail()}}; }},
         .section = kMeetingBox,
         .place = PaneRow::Place::Trailing},
        {.id = QStringLiteral("copyToClipBoardBtn"),
         .kind = K::Button,
         .label = TR("Copy"),
         .section = kMeetingBox,
         .action = [this] { actTextBtnClicked(); },
         .place = PaneRow::Place::Trailing,
         .sameLine = true}};
}
#undef TR

// UpdateMenu reaches the delegate only when it supplies that callback; an OpenURL, made by the
// E-mail row, opens the mail.
void GlobalSchedulerViewController::perform(const PaneCall& call) {
    std::visit(PaneCallHandlers{[this](const PaneRequest::UpdateMenu& r) {
                                    if (delegate_.UpdateMenu) {
                                        delegate_.UpdateMenu(r.code);
                                    }
                                },
                                [this](const PaneRequest::OpenURL& r) { openMail(r.url); },
                                // The pane's rows make no other request.
                                [](const auto&) {}},
               call);
}

GlobalSchedulerViewController::~GlobalSchedulerViewController() = default;

QTableWidget* GlobalSchedulerViewController::rowsTable() const {
    return rows_;
}

QTableWidget* GlobalSchedulerViewController::gridTable() const {
    return grid_;
}

// Every time shown in the pane is read in the clock's current zone.
QTimeZone GlobalSchedulerViewController::localZone() const {
    return platform::Clock::shared().currentZone();
}

// Before buildMoment makes date_, the chosen day is today in the local zone.
QDate GlobalSchedulerViewController::chosenDay() const {
    if (date_) {
        return date_->date();
    }
    return platform::Clock::shared().now().toQDateTime().toTimeZone(localZone()).date();
}

// The clock's now unless the slider or the date has been moved since "Now" or the last add or
// delete; then the chosen day at the slider's minute.
Date GlobalSchedulerViewController::moment() const {
    if (!isScrollUpdate_ || !slider_) {
        return platform::Clock::shared().now();
    }
    return MeetingPlanner::momentAt(chosenDay(), slider_->value(), localZone());
}

int GlobalSchedulerViewController::durationMinutes() const {
    // The default applies only before buildMeeting has found the field.
    return duration_ ? duration_->value() : kDefaultDuration;
}

// The moment: a day and a time on it.
void GlobalSchedulerViewController::buildMoment(QWidget& view, QBoxLayout& root) {
    auto* when = new QHBoxLayout;
    // Read before date_ exists, so it is today's date from the clock.
    const QDate today = chosenDay();
    date_ = new QDateEdit(&view);
    date_->setObjectName(QStringLiteral("chosenDate"));
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    date_->setDate(today);
    // Another day moves the moment as the slider does.
    connect(date_, &QDateEdit::dateChanged, this, [this] {
        fitSliderToDay();
        sliderChanged(slider_->value());
    });
    slider_ = new QSlider(Qt::Horizontal, &view);
    slider_->setObjectName(QStringLiteral("timeZoneMovingSlider"));
    // Sets the range before the value: the slider's default range would otherwise clamp the
    // current minute.
    fitSliderToDay();
    slider_->setTickInterval(60);
    slider_->setTickPosition(QSlider::TicksBelow);
    // Set before valueChanged is connected, so the first value does not count as a user move.
    slider_->setValue(MeetingPlanner::minutesIntoDay(platform::Clock::shared().now(), localZone()));
    connect(slider_, &QSlider::valueChanged, this, &GlobalSchedulerViewController::sliderChanged);
    reset_ = new QPushButton(tr("Now"), &view);
    reset_->setObjectName(QStringLiteral("resetTimeBtn"));
    // Off until the moment moves away from now.
    reset_->setEnabled(false);
    connect(reset_, &QPushButton::clicked, this, &GlobalSchedulerViewController::resetTime);
    momentLabel_ = new QLabel(&view);
    momentLabel_->setObjectName(QStringLiteral("momentLabel"));
    when->addWidget(date_);
    when->addWidget(slider_, 1);
    when->addWidget(momentLabel_);
    when->addWidget(reset_);
    root.addLayout(when);
}

void GlobalSchedulerViewController::buildPlacesTable(QWidget& view, QBoxLayout& root) {
    // No rows yet: reload sets one per place.
    rows_ = new PlannerTable(0, ColumnCount, &view);
    rows_->setObjectName(QStringLiteral("selTimeZoneTbl"));
    rows_->setHorizontalHeaderLabels(
        {QString(), tr("Place"), tr("Zone"), tr("Start"), tr("Date"), tr("End"), tr("Date")});
    rows_->verticalHeader()->hide();
    rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The times and dates as wide as they read, the place in the rest: with the meeting's
    // end shown too, every column fits the pane.
    rows_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    rows_->horizontalHeader()->setSectionResizeMode(Place, QHeaderView::Stretch);
    rows_->horizontalHeader()->setSectionsMovable(false);
    // Delete is enabled only when at least one row is selected and every selected row is
    // deletable; an empty selection turns it off. Row numbers match planner_.rows() because reload
    // writes row i from place i.
    connect(rows_, &QTableWidget::itemSelectionChanged, this, [this] {
        bool deletable = false;
        for (const QModelIndex& index : rows_->selectionModel()->selectedRows()) {
            if (!MeetingPlanner::isDeletable(planner_.rows().at(index.row()))) {
                deletable = false;
                break;
            }
            deletable = true;
        }
        delete_->setEnabled(deletable);
    });
    root.addWidget(rows_, 1);
}

// Each place's hours across the chosen local day: working hours green, night dark.
void GlobalSchedulerViewController::buildHourGrid(QWidget& view, QBoxLayout& root) {
    // Starts with 24 columns; reload replaces them with the chosen day's real hours.
    auto* grid = new PlannerTable(0, 24, &view);
    grid_ = grid;
    grid_->setObjectName(QStringLiteral("plannerGrid"));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    // The 24 hours fit the pane's width at the window's size: a smaller type than the
    // pane's, columns without padding, and each place's name on a line of its own above its
    // hours, across the whole grid, rather than beside them, where only a few letters fit.
    QFont small = grid_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    grid_->setFont(small);
    grid_->setHorizontalHeader(new HourHeader(grid_));
    grid_->setItemDelegate(new HourCell(grid_));
    grid_->verticalHeader()->hide();
    const QFontMetrics metrics(small);
    // Rows may shrink to one line of the small type but start eight pixels taller.
    grid_->verticalHeader()->setMinimumSectionSize(metrics.height());
    grid_->verticalHeader()->setDefaultSectionSize(metrics.height() + 8);
    // Makes sizeHint count each place's name line as well as its hour row.
    grid->nameRowHeight = nameRowHeight(small);
    // A cell keeps its number's room beside the grid line.
    grid_->horizontalHeader()->setMinimumSectionSize(hourColumnWidth(small) +
                                                     (grid_->showGrid() ? 1 : 0));
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As wide as the pane's widest content area, so the 24 stretched columns never need to scroll.
    grid_->setMinimumWidth(kMaxWidth - margins().left() - margins().right());
    // Only odd rows move the slider, to the start of the clicked column's hour: column 3 sets 180
    // minutes. The slider's valueChanged then runs sliderChanged.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (row % 2 == 1) {
            slider_->setValue(column * 60);
        }
    });
    root.addWidget(grid_, 1);
}

// Adding and deleting places.
void GlobalSchedulerViewController::buildPlaceEditor(QWidget& view, QBoxLayout& root) {
    auto* edit = new QHBoxLayout;
    region_ = new QComboBox(&view);
    region_->setObjectName(QStringLiteral("region"));
    region_->addItems(zones_.regions());
    // activated fires on the user's choice only, refilling the zone list for the new region.
    connect(region_, &QComboBox::activated, this, &GlobalSchedulerViewController::ZoneDidChange);
    zone_ = new QComboBox(&view);
    zone_->setObjectName(QStringLiteral("locationTbl"));
    zone_->setMinimumContentsLength(20);
    add_ = new QPushButton(tr("Add"), &view);
    add_->setObjectName(QStringLiteral("addTimeZoneBtn"));
    connect(add_, &QPushButton::clicked, this, [this] { addChosenZone(); });
    delete_ = new QPushButton(tr("Delete"), &view);
    delete_->setObjectName(QStringLiteral("deleteTimeZones"));
    // Off until a selection of deletable rows turns it on.
    delete_->setEnabled(false);
    connect(delete_, &QPushButton::clicked, this,
            &GlobalSchedulerViewController::deleteSelectedTimeZone);
    edit->addWidget(region_);
    edit->addWidget(zone_, 1);
    edit->addWidget(add_);
    edit->addWidget(delete_);
    root.addLayout(edit);
}

// The meeting and its exports.
void GlobalSchedulerViewController::buildMeeting(QWidget& view, QBoxLayout& root) {
    // The meeting section is laid out in three columns before the table builds its controls.
    table_.setColumns(kMeetingBox, 3);
    table_.build(view, root);
    // Each control is found by its row's id from makeRows; a changed id there leaves a null
    // pointer here.
    meeting_ = qobject_cast<QCheckBox*>(table_.control(QStringLiteral("scheduleMeeting")));
    durationSlider_ = qobject_cast<QSlider*>(table_.control(QStringLiteral("durationTimeSlider")));
    duration_ = qobject_cast<QSpinBox*>(table_.control(QStringLiteral("durationTimeTxtField")));
    email_ = qobject_cast<QPushButton*>(table_.control(QStringLiteral("emailBtn")));
    copy_ = qobject_cast<QPushButton*>(table_.control(QStringLiteral("copyToClipBoardBtn")));
    durationSlider_->setSingleStep(15);
    // The meeting's length before anything is chosen, carried out by nothing.
    const QSignalBlocker quietSlider(durationSlider_);
    const QSignalBlocker quietField(duration_);
    durationSlider_->setValue(kDefaultDuration);
    duration_->setValue(kDefaultDuration);
}

void GlobalSchedulerViewController::durationChanged(int minutes) {
    // Blocked so the slider's own action does not write its clamped value back into the field.
    const QSignalBlocker quiet(durationSlider_);
    durationSlider_->setValue(minutes);
    reload();
}

void GlobalSchedulerViewController::buildLinks(QWidget& view, QBoxLayout& root) {
    PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        view, [this] { delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded()); },
        [this] { delegate_.openManual(Manual::Section::GlobalScheduler, viewIfLoaded()); });
    root.addLayout(links.layout);
}

std::unique_ptr<QWidget> GlobalSchedulerViewController::loadView() {
    bool added = false;
    // When fromTable reports that it added something to what it read, the file is written back at
    // once.
    planner_ =
        MeetingPlanner::fromTable(TalvorFilePaths::TalvorLoadSchedulerLocationFile(), &added);
    if (added) {
        save();
    }

    auto v = std::make_unique<QWidget>();
    v->setObjectName(className());
    auto* root = new QVBoxLayout(v.get());
    root->setContentsMargins(24, 20, 24, 20);

    // The time-menu switch's row comes first, above the moment; the meeting rows are built later
    // by buildMeeting.
    table_.build(*v, *root, QStringLiteral("showGlobalScheduler"));
    buildMoment(*v, *root);
    buildPlacesTable(*v, *root);
    buildHourGrid(*v, *root);
    buildPlaceEditor(*v, *root);
    buildMeeting(*v, *root);
    buildLinks(*v, *root);
    // The rows' controls are built before their values are loaded into them.
    table_.load();

    // Fills the zone list for the region the combo box starts on.
    ZoneDidChange();
    // Turns the meeting controls off, hides the end columns and does the first reload, which needs
    // every part built above.
    actScheduleMeeting(false);
    // Started last, as a location arriving now reloads and uses every table.
    startLocating();
    return v;
}

bool& GlobalSchedulerViewController::refusalSaid() {
    // One flag for the whole run, shared by every instance of the pane.
    static bool said = false;
    return said;
}

void GlobalSchedulerViewController::startLocating() {
    // The delegate's factory when it has one, so another service can stand in; otherwise the
    // platform's.
    locationManager_ = delegate_.makeLocationManager ? delegate_.makeLocationManager()
                                                     : platform::LocationService::create();
    locationManager_->setDelegate(platform::LocationService::forwardingTo(this));
    // Not yet decided: asking for updates lets the desktop ask the user.
    if (locationManager_->locationServicesEnabled()) {
        locationManager_->startUpdatingLocation();
    }
}

void GlobalSchedulerViewController::didChangeAuthorization(
    platform::LocationService::Authorization status) {
    using Authorization = platform::LocationService::Authorization;
    // A change reported before startLocating has run is ignored.
    if (!locationManager_) {
        return;
    }
    switch (status) {
        case Authorization::Authorized:
            platform::log(QStringLiteral("authorization always"));
            locationManager_->startUpdatingLocation();
            break;
        case Authorization::NotDetermined:
            locationManager_->startUpdatingLocation();
            break;
        case Authorization::Denied: {
            locationManager_->stopUpdatingLocation();
            // Said once a run: the position only names the local row, and the pane is made
            // again at every visit, each asking again.
            if (refusalSaid()) {
                break;
            }
            refusalSaid() = true;
            // The box has no text of its own; the service's advice is its only content.
            auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok,
                                        view());
            box->setObjectName(QStringLiteral("locationDeniedAlert"));
            box->setInformativeText(platform::LocationService::deniedAdvice());
            platform::openDialog(box);
            break;
        }
    }
}

void GlobalSchedulerViewController::didUpdateLocation(double latitude, double longitude) {
    // A repeated position changes nothing; updates stop after the first new one.
    if (lastPosition_ == std::make_pair(latitude, longitude)) {
        return;
    }
    // Recorded before the lookup, so a failed lookup at the same position is not tried again.
    lastPosition_ = std::make_pair(latitude, longitude);
    locationManager_->stopUpdatingLocation();
    const std::optional<LocationTable> cities = TalvorFilePaths::TalvorLoadBundledLocations();
    // No bundled table or no nearby city leaves the local row as it was.
    const std::optional<QString> city =
        cities ? nearestCity(*cities, latitude, longitude) : std::nullopt;
    if (!city) {
        platform::log(QStringLiteral("Could not locate"));
        return;
    }
    // The found city is saved and shown at once.
    planner_.setLocalCity(*city);
    save();
    reload();
}

void GlobalSchedulerViewController::didFailWithError(const QString& error) {
    platform::log(QStringLiteral("location service error: %1").arg(error));
}

void GlobalSchedulerViewController::save() {
    // A successful save clears the flag, so a later failure alerts again.
    if (TalvorFilePaths::TalvorSaveSchedulerTable(planner_.toTable())) {
        saveFailureSaid_ = false;
        return;
    }
    platform::log(QStringLiteral("Global Scheduler: the places could not be saved"));
    // A failure alerts once per run of failures; later ones are only logged.
    if (saveFailureSaid_) {
        return;
    }
    saveFailureSaid_ = true;
    // After the change that saved, over the pane: a full disk or a file that cannot be
    // written would lose the places at the next start without a word.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Placed over the pane when it is loaded, and otherwise opened without a parent view.
            auto* box = new QMessageBox(QMessageBox::Warning, QString(),
                                        tr("The meeting planner's places were not saved."),
                                        QMessageBox::Ok, viewIfLoaded());
            box->setObjectName(QStringLiteral("placesNotSaved"));
            box->setInformativeText(
                tr("They could not be written to %1. Your changes are kept until Talvor quits; "
                   "unless a later change can be saved, they will be missing at the next start. "
                   "Check that the disk has room and that the file can be written.")
                    .arg(TalvorFilePaths::schedulerLocationFilePath()));
            platform::openDialog(box);
        },
        Qt::QueuedConnection);
}

void GlobalSchedulerViewController::ZoneDidChange() {
    // The old region's zones go first; a region with no zones leaves the list empty, so
    // addChosenZone adds nothing.
    zone_->clear();
    const std::optional<QList<ZoneInfoTree::Zone>> list = zones_.zones(region_->currentText());
    for (const ZoneInfoTree::Zone& z : list.value_or(QList<ZoneInfoTree::Zone>())) {
        // The zone's id is kept as the item's data and its stored name in kStoredNameRole;
        // addChosenZone reads both back.
        zone_->addItem(z.title, z.id);
        zone_->setItemData(zone_->count() - 1, z.name, kStoredNameRole);
    }
}

bool GlobalSchedulerViewController::addChosenZone() {
    // Cleared even when nothing is added, so the next reload uses the clock's now.
    isScrollUpdate_ = false;
    if (zone_->currentIndex() < 0) {
        return false;
    }
    // The stored name, the zone id, and no third value.
    const MeetingPlanner::Row row{zone_->currentData(kStoredNameRole).toString(),
                                  zone_->currentData().toString(), std::nullopt};
    // When the planner refuses the row, nothing is saved or reloaded.
    if (!planner_.add(row)) {
        return false;
    }
    save();
    // Puts the moment back to now and reloads, showing the new place.
    backToNow();
    return true;
}

void GlobalSchedulerViewController::deleteSelectedTimeZone() {
    isScrollUpdate_ = false;
    // A set gives each selected row once, in order, whatever the selection model returns.
    std::set<int> selected;
    for (const QModelIndex& index : rows_->selectionModel()->selectedRows()) {
        selected.insert(index.row());
    }
    if (selected.empty()) {
        return;
    }
    // The planner returns the row to select after the removal, or a negative number for none.
    const int next = planner_.remove(selected);
    save();
    reload();
    // Selecting the row fires the selection handler, which sets Delete by that row's deletability.
    if (next >= 0) {
        rows_->selectRow(next);
        rows_->scrollToItem(rows_->item(next, Place));
    }
    // When the next row is 0, it is selected but Delete is still switched off; with none, it is
    // off too.
    if (next <= 0) {
        delete_->setEnabled(false);
    }
}

void GlobalSchedulerViewController::fitSliderToDay() {
    // Blocked so a range that clamps the value does not count as a slider move.
    const QSignalBlocker quiet(slider_);
    // The range is the day's length in minutes, so a day the clocks change gives the slider 23 or
    // 25 hours.
    slider_->setRange(0, MeetingPlanner::minutesInDay(chosenDay(), localZone()));
}

void GlobalSchedulerViewController::sliderChanged(int /*minutes*/) {
    // From here on moment() reads the slider and the chosen day.
    isScrollUpdate_ = true;
    reset_->setEnabled(true);
    // Places are added and deleted at the current moment: "Now" brings them back.
    add_->setEnabled(false);
    delete_->setEnabled(false);
    reload();
}

void GlobalSchedulerViewController::resetTime() {
    // "Now" also puts the meeting back to its default length.
    duration_->setValue(kDefaultDuration);
    backToNow();
}

void GlobalSchedulerViewController::backToNow() {
    isScrollUpdate_ = false;
    const Date now = platform::Clock::shared().now();
    {
        // Both are blocked so that setting them does not run sliderChanged and mark the moment as
        // moved again.
        const QSignalBlocker quietSlider(slider_);
        const QSignalBlocker quietDate(date_);
        // The date goes first, so fitSliderToDay sizes the range for today before the value is
        // set.
        date_->setDate(now.toQDateTime().toTimeZone(localZone()).date());
        fitSliderToDay();
        slider_->setValue(MeetingPlanner::minutesIntoDay(now, localZone()));
    }
    reset_->setEnabled(false);
    // Off until a new selection of deletable rows turns it on.
    delete_->setEnabled(false);
    add_->setEnabled(true);
    reload();
}

void GlobalSchedulerViewController::actScheduleMeeting(bool on) {
    // All four controls must exist, which is why loadView calls this only after buildMeeting.
    for (QWidget* w : std::initializer_list<QWidget*>{durationSlider_, duration_, email_, copy_}) {
        w->setEnabled(on);
    }
    // Without a meeting there is no end to show.
    rows_->setColumnHidden(End, !on);
    rows_->setColumnHidden(EndDate, !on);
    reload();
}

void GlobalSchedulerViewController::reload() {
    // Calls made before the view is built do nothing.
    if (!rows_) {
        return;
    }
    const QTimeZone local = localZone();
    const Date start = moment();
    // The duration is in minutes and the interval in seconds: 60 minutes gives 3600.
    const Date end = start.addingTimeInterval(durationMinutes() * 60.0);
    // The meeting is off while the check does not yet exist.
    const bool meeting = meeting_ && meeting_->isChecked();
    momentLabel_->setText(formatWithPattern(QStringLiteral("hh:mm a"), start, local));
    rows_->setRowCount(static_cast<int>(planner_.rows().size()));
    // Two grid rows per place: its name line and its hours.
    grid_->setRowCount(2 * static_cast<int>(planner_.rows().size()));
    for (int i = 0; i < planner_.rows().size(); ++i) {
        const MeetingPlanner::Row& row = planner_.rows().at(i);
        const MeetingPlanner::Times s = planner_.timesAt(row, start, local);
        const MeetingPlanner::Times e = planner_.timesAt(row, end, local);
        // Every cell is a new item; when a meeting is on, its start columns are green.
        const auto set = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            if (meeting && (column == Start || column == StartDate)) {
                item->setForeground(QColor(40, 140, 60));
            }
            rows_->setItem(i, column, item);
        };
        // The picture's name is also its tooltip.
        auto* picture = new QTableWidgetItem(pictureIcon(s.picture), QString());
        picture->setToolTip(s.picture);
        rows_->setItem(i, Picture, picture);
        const QString name = MeetingPlanner::shownName(row);
        set(Place, name);
        set(Zone, s.abbreviation);
        set(Start, s.time + QLatin1Char(' ') + s.amPm);
        set(StartDate, s.date);
        set(End, e.time + QLatin1Char(' ') + e.amPm);
        set(EndDate, e.date);
        auto* heading = new QTableWidgetItem(name);
        heading->setToolTip(name);
        heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid_->setItem(nameRow(i), 0, heading);
        // A name row gets only a line's height, not the taller default of hour rows.
        grid_->setRowHeight(nameRow(i), nameRowHeight(grid_->font()));
    }
    // Each column is an hour that passes, headed by what the local clock then shows: a day
    // the clocks change has 23 or 25.
    const QList<int> hours = MeetingPlanner::hoursOfDay(chosenDay(), local);
    // Columns and labels are rebuilt only when the hours differ, such as on moving to or from a
    // day the clocks change.
    if (hours != gridHours_) {
        gridHours_ = hours;
        grid_->setColumnCount(static_cast<int>(hours.size()));
        QStringList labels;
        for (const int hour : hours) {
            labels << QString::number(hour);
        }
        grid_->setHorizontalHeaderLabels(labels);
    }
    // Old spans go first, since the column count may have changed; each name row then spans all
    // columns.
    grid_->clearSpans();
    for (int i = 0; i < planner_.rows().size(); ++i) {
        grid_->setSpan(nameRow(i), 0, 1, grid_->columnCount());
    }
    const QList<QList<MeetingPlanner::Times>> day = planner_.dayGrid(chosenDay(), local);
    // While the slider has been moved, its value gives the chosen hour directly; otherwise the
    // start's minutes into the local day.
    const int intoDay =
        isScrollUpdate_ ? slider_->value() : MeetingPlanner::minutesIntoDay(start, local);
    // Clamped to the last column: at minute 1439 of a 23-hour day, 1439 / 60 = 23 becomes 22.
    const int chosenHour = std::min(static_cast<int>(hours.size()) - 1, intoDay / 60);
    for (int r = 0; r < day.size(); ++r) {
        for (int h = 0; h < day.at(r).size(); ++h) {
            const MeetingPlanner::Times& t = day.at(r).at(h);
            auto* item = new QTableWidgetItem(QString::number(t.hour));
            item->setTextAlignment(Qt::AlignCenter);
            item->setBackground(gridColour(t));
            // White text only on dark night cells, which are the non-working moon hours.
            item->setForeground(t.picture == QLatin1String("moon") && !t.working ? Qt::white
                                                                                 : Qt::black);
            if (h == chosenHour) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
                // The chosen hour is bold and a shade darker across every place.
                item->setBackground(gridColour(t).darker(125));
            }
            grid_->setItem(hoursRow(r), h, item);
        }
    }
}

void GlobalSchedulerViewController::actEmailBtnClicked() {
    // Hands the E-mail row's id to the pane's table, whose row asks for meetingMail() as an
    // OpenURL request.
    table_.apply(QStringLiteral("emailBtn"));
}

QUrl GlobalSchedulerViewController::meetingMail() const {
    QUrl mail(QStringLiteral("mailto:"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), tr("Meeting Times"));
    // The body is the same text export that Copy puts on the clipboard.
    query.addQueryItem(QStringLiteral("body"),
                       planner_.textExport(moment(), durationMinutes(), localZone()));
    mail.setQuery(query);
    return mail;
}

void GlobalSchedulerViewController::openMail(const QUrl& mail) {
    // The not-opened callback may run later; the guarded pointer makes it do nothing once the pane
    // is gone.
    const QPointer<GlobalSchedulerViewController> self(this);
    const auto sayNotOpened = [self] {
        if (self == nullptr) {
            return;
        }
        // A second failure while the alert is still open raises that alert rather than opening
        // another.
        if (self->mailAlert_ != nullptr && self->mailAlert_->isVisible()) {
            self->mailAlert_->raise();
            return;
        }
        auto* box =
            new QMessageBox(QMessageBox::Warning, tr("The plan could not be opened as an e-mail"),
                            tr("No mail program started."), QMessageBox::Ok, self->viewIfLoaded());
        self->mailAlert_ = box;
        box->setObjectName(QStringLiteral("mailNotOpenedAlert"));
        box->setInformativeText(
            tr("Choose a default mail program in your desktop's settings, "
               "or use Copy and paste the plan into a message."));
        platform::openDialog(box);
    };
    // The desktop's opener can start and only then find no mail program.
    mailNotOpened_ =
        platform::openWatched(
            mail, [this](const QUrl& url) { return delegate_.start(url); }, sayNotOpened)
            .notOpenedLater;
}

void GlobalSchedulerViewController::actTextBtnClicked() {
    // A clipboard that refuses the text is only logged; the user gets no alert.
    if (!platform::Pasteboard::generalPasteboard().setString(
            planner_.textExport(moment(), durationMinutes(), localZone()))) {
        platform::log(QStringLiteral("Global Scheduler: the clipboard refused the plan"));
    }
}

}  // namespace talvor
