/*
 * Builds and runs the Floating Clocks preference pane: it lays out the controls, fills them from
 * the preference domain, the user defaults and the shared hot keys, and writes every change back.
 * Controls go into maps keyed by object name (checks_, popUps_, sliders_) as the view is built,
 * and later code reaches them only through check, popUp and slider. controlsOptions packs the
 * controls into a FloatingOptions whose text form is stored and posted by saveFloaterOptions, and
 * LoadFloatingClockOptions does the reverse with loading_ raised so that no save runs halfway. The
 * "Floater" box, the clocksShown flags and a notification observer keep the pane in step with
 * clocks shown or hidden elsewhere. Time and date formats and the custom format are stored apart
 * from the packed text.
 */
#include "TalvorPrefsFloatingViewCtrl.h"

#include "FormatPaneParts.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorFilePaths.h"
#include "foundation/TalvorLoadFonts.h"
#include "foundation/TalvorProColor.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/UserDefaults.h"
#include "services/HotKeyField.h"
#include "services/HotKeyKeys.h"
#include "services/Manual.h"
#include "services/TalvorHotKeys.h"
#include "services/TalvorKeyCombo.h"
#include "widgets/FontTextField.h"
#include "widgets/TalvorCustomDatePanel.h"
#include "world/WorldKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvor {
namespace {

// The time menu's group of the floating clocks' item.
constexpr qint32 kFloatingClocksGroup = 6;

// The check boxes of the packed fields, by control name.
struct CheckField {
    // Object name of the box, its row id in the pane table and its key in checks_.
    const char* name;
    const char* label;
    // Member of FloatingOptions the box reads and writes as 0 or 1; null for boxes kept under
    // their own keys, which the field loops never visit.
    int FloatingOptions::*field;
};
// The field loops in controlsOptions and LoadFloatingClockOptions walk this table, so a new packed
// flag needs one entry here and nothing more in those loops; the order is also the row order of
// the Texts section.
const CheckField kCheckFields[] = {
    {"FloaterShowText", QT_TR_NOOP("Show the city"), &FloatingOptions::bShowText},
    {"FloaterIncCountry", QT_TR_NOOP("Include the country"), &FloatingOptions::bIncCountry},
    {"FloaterShowAMPM", QT_TR_NOOP("Show AM/PM"), &FloatingOptions::ShowAMPM},
    {"FloaterAnalogSecHand", QT_TR_NOOP("Second hand"), &FloatingOptions::ShowSeconds},
    {"FloaterShowDay", QT_TR_NOOP("Show the day"), &FloatingOptions::ShowDay},
    {"FloaterShowDate", QT_TR_NOOP("Show the date"), &FloatingOptions::ShowDate},
    {"FloaterShowDayForDigital", QT_TR_NOOP("Day (digital)"), &FloatingOptions::ShowDayForDigital},
    {"FloaterShowDateForDigital", QT_TR_NOOP("Date (digital)"),
     &FloatingOptions::ShowDateForDigital},
    {"FloaterShowYearForDigital", QT_TR_NOOP("Year (digital)"),
     &FloatingOptions::ShowYearForDigital},
    {"FloaterSeTimeFormat", QT_TR_NOOP("Time above the clock"),
     &FloatingOptions::ShowTimeWithClock},
    {"FloaterSetDateFormat", QT_TR_NOOP("Date above the clock"),
     &FloatingOptions::ShowDateWithClock},
    {"FloaterHotKeyEnabled", QT_TR_NOOP("Hot key shows and hides the clocks"),
     &FloatingOptions::hotKeyEnabled},
};

// Beside the packed fields, two boxes kept under keys of their own.
const CheckField kKeyedChecks[] = {
    {"FloaterLeftAlign", QT_TR_NOOP("Align left"), nullptr},
    {"FloaterShowTimeZone", QT_TR_NOOP("Show the time zone"), nullptr},
};

// The same section name tags every text row and is given to table_.setColumns, so the rows land in
// the two-column section only while both use this constant.
const char* const kTexts = QT_TRANSLATE_NOOP("talvor::TalvorPrefsFloatingViewCtrl", "Texts");

// The boxes of the Texts section. Each stores the whole pane (`saveFloaterOptions`), since
// most are fields of the one packed text.
std::vector<PaneRow> textRows() {
    std::vector<PaneRow> rows;
    // Every row is marked to store, so a click goes through the table's store callback, which the
    // constructor wires to saveFloaterOptions.
    const auto add = [&rows](const CheckField& f) {
        PaneRow row;
        row.id = QLatin1String(f.name);
        row.kind = PaneRow::Kind::Check;
        row.label = f.label;
        row.effects.store = true;
        row.section = kTexts;
        rows.push_back(std::move(row));
    };
    // Packed fields come first, then the two keyed boxes; buildTexts later copies each row's
    // control into checks_ under these ids.
    std::for_each(std::begin(kCheckFields), std::end(kCheckFields), add);
    std::for_each(std::begin(kKeyedChecks), std::end(kKeyedChecks), add);
    return rows;
}

// Stored under keys::FloaterFont; readFont reads the same key back.
void writeFont(const QFont& font) {
    TalvorLoadFonts::TalvorSaveFont(keys::FloaterFont, font);
}

// The fallback when no readable font is stored, and the font resetToDefaults writes.
QFont defaultFont() {
    QFont font(FloatingOptions::defaultFontFamily());
    font.setPointSizeF(FloatingOptions::kDefaultFontSize);
    return font;
}

// When TalvorLoadFont yields nothing, the default family at kDefaultFontSize is used.
QFont readFont() {
    return TalvorLoadFonts::TalvorLoadFont(keys::FloaterFont, FloatingOptions::kDefaultFontSize,
                                           FloatingOptions::defaultFontFamily())
        .value_or(defaultFont());
}

}  // namespace

// No control exists yet: they are made in loadView, so until then the save and load methods return
// at once. locations defaults to reading the location file, and the table's store callback saves
// the whole pane.
TalvorPrefsFloatingViewCtrl::TalvorPrefsFloatingViewCtrl(QString nibName, PaneDelegate delegate)
    : PreferencePane(QStringLiteral("TalvorPrefsFloatingViewCtrl"), std::move(nibName),
                     QStringLiteral("Floating Clocks")),
      locations(&TalvorFilePaths::TalvorLoadLocationFile),
      delegate_(std::move(delegate)),
      table_(staticMetaObject.className(), textRows(), {[this] { saveFloaterOptions(); }}) {}

// True only once buildShowBox has made the hint and it is currently visible.
bool TalvorPrefsFloatingViewCtrl::floatingHintShown() const {
    return floatingHint_ && !floatingHint_->isHidden();
}

// Shows the hint only when "Show floating clocks" is ticked and no location entry carries the
// floating flag. Example: box ticked and three places, none floating, gives a visible hint; one
// floating place hides it; an unticked box hides it whatever the places say.
void TalvorPrefsFloatingViewCtrl::updateFloatingHint() {
    QCheckBox* on = check(QStringLiteral("Floater"));
    // Before the view is built both are null and nothing happens.
    if (!floatingHint_ || on == nullptr) {
        return;
    }
    bool anyFloats = false;
    if (on->isChecked() && locations) {
        // When locations yields no table, an empty one is searched and so no place floats.
        const LocationTable table = locations().value_or(LocationTable());
        anyFloats = std::any_of(table.cbegin(), table.cend(), [](const QVariant& entry) {
            return LocationRecord::flag(LocationRecord::fields(entry), LocationRecord::kFloating);
        });
    }
    floatingHint_->setVisible(on->isChecked() && !anyFloats);
}

// A place may have been marked to float in the locations window since the pane was made.
void TalvorPrefsFloatingViewCtrl::viewDidShow() {
    updateFloatingHint();
}

TalvorPrefsFloatingViewCtrl::~TalvorPrefsFloatingViewCtrl() = default;

// screenWidth can be injected; otherwise the primary screen's available width, or 0 with no
// screen. The result bounds the spacing slider through spacingLimit.
double TalvorPrefsFloatingViewCtrl::width() const {
    if (screenWidth) {
        return screenWidth();
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry().width() : 0.0;
}

// Null for a name never registered; entries are QPointers, so a widget already destroyed also
// gives null.
QCheckBox* TalvorPrefsFloatingViewCtrl::check(const QString& name) const {
    const auto it = checks_.find(name);
    return it != checks_.end() ? it->second.data() : nullptr;
}

QComboBox* TalvorPrefsFloatingViewCtrl::popUp(const QString& name) const {
    const auto it = popUps_.find(name);
    return it != popUps_.end() ? it->second.data() : nullptr;
}

QSlider* TalvorPrefsFloatingViewCtrl::slider(const QString& name) const {
    const auto it = sliders_.find(name);
    return it != sliders_.end() ? it->second.data() : nullptr;
}

// The "Floater" box is wired to actShowFloatingClock and not straight to the save, because only
// its own click may clear keys::Floater.
void TalvorPrefsFloatingViewCtrl::buildShowBox(QWidget& view, QBoxLayout& root) {
    auto* show = new QCheckBox(tr("Show floating clocks"), &view);
    show->setObjectName(QStringLiteral("Floater"));
    checks_[show->objectName()] = show;
    connect(show, &QCheckBox::clicked, this, [this] { actShowFloatingClock(); });
    root.addWidget(show);
    // The clocks show only the places marked to float, and a fresh home has none: without a
    // word the box would seem to do nothing.
    floatingHint_ = new QLabel(
        tr("No place floats yet, so no clock shows. Click \"Locations…\" below and tick the "
           "\"Floating\" box of a place: its clock then appears on the desktop."),
        &view);
    floatingHint_->setObjectName(QStringLiteral("floatingHint"));
    floatingHint_->setWordWrap(true);
    // Starts hidden; updateFloatingHint decides at the end of LoadFloatingClockOptions and
    // whenever the box or the shown state changes.
    floatingHint_->setVisible(false);
    root.addWidget(floatingHint_);
}

void TalvorPrefsFloatingViewCtrl::buildClockType(QGroupBox& look) {
    // Expects the group box to have a QGridLayout already: loadView creates one before calling
    // each look builder. The type radios take row 0.
    auto* grid = static_cast<QGridLayout*>(look.layout());
    digital_ = new QRadioButton(tr("Digital"), &look);
    digital_->setObjectName(QStringLiteral("FloaterClockDigital"));
    analog_ = new QRadioButton(tr("Analog"), &look);
    analog_->setObjectName(QStringLiteral("FloaterClockAnalog"));
    // Both radios save on click; their only stored form is aDigital in the packed text, and the
    // save's enableByType switches controls to suit the new type.
    for (QRadioButton* b : {digital_.data(), analog_.data()}) {
        connect(b, &QRadioButton::clicked, this, [this] { saveFloaterOptions(); });
    }
    auto* type = new QHBoxLayout;
    type->addWidget(analog_);
    type->addWidget(digital_);
    type->addStretch(1);
    grid->addWidget(new QLabel(tr("Type:"), &look), 0, 0);
    grid->addLayout(type, 0, 1);
}

void TalvorPrefsFloatingViewCtrl::buildLookPopUps(QGroupBox& look) {
    auto* grid = static_cast<QGridLayout*>(look.layout());
    const auto addPopUp = [&](const QString& name, const QString& label, const QStringList& items,
                              int row) {
        auto* box = new QComboBox(&look);
        box->setObjectName(name);
        box->addItems(items);
        // activated fires only on a user's choice, not on setCurrentIndex, so loading the pop-ups
        // saves nothing and no loading_ check is needed here.
        connect(box, &QComboBox::activated, this, [this] { saveFloaterOptions(); });
        popUps_[name] = box;
        grid->addWidget(new QLabel(label, &look), row, 0);
        grid->addWidget(box, row, 1);
    };
    // Item 0 is the flags face, items 1 to kLastFace are numbered faces; faceCodeForItem and
    // faceItemForCode translate between item index and stored code.
    QStringList faces{tr("Country flags")};
    for (int i = 1; i <= FloatingOptions::kLastFace; ++i) {
        faces << tr("Face %1").arg(i);
    }
    addPopUp(QStringLiteral("FloatingClockFace"), tr("Face:"), faces, 1);
    QStringList columns;
    // Item i-1 shows i columns: choosing "3" (index 2) is stored as iFloaterColumns 3, and loading
    // subtracts 1 again.
    for (int i = 1; i <= FloatingOptions::kMaxColumns; ++i) {
        columns << QString::number(i);
    }
    addPopUp(QStringLiteral("FloaterColumns"), tr("Clocks a row:"), columns, 2);
    addPopUp(QStringLiteral("FloaterWinLayer"), tr("Window:"),
             {tr("On the desktop"), tr("Normal window"), tr("Above other windows")}, 3);
}

void TalvorPrefsFloatingViewCtrl::buildLookSliders(QGroupBox& look) {
    auto* grid = static_cast<QGridLayout*>(look.layout());
    const auto addSlider = [&](const QString& name, const QString& label, int low, int high,
                               int row) {
        auto* s = new QSlider(Qt::Horizontal, &look);
        s->setObjectName(name);
        s->setRange(low, high);
        // valueChanged also fires on setValue while loading, so unlike the pop-ups the slot checks
        // loading_ itself.
        connect(s, &QSlider::valueChanged, this, [this] {
            if (!loading_) {
                saveFloaterOptions();
            }
        });
        sliders_[name] = s;
        grid->addWidget(new QLabel(label, &look), row, 0);
        grid->addWidget(s, row, 1);
    };
    // Rows 4 to 6 of the grid; size runs from the options' minimum up to 256.
    addSlider(QStringLiteral("FloaterClockSize"), tr("Size:"),
              static_cast<int>(FloatingOptions::kMinClockSize), 256, 4);
    addSlider(QStringLiteral("FloaterSpacing"), tr("Spacing:"), 0, 100, 5);
    // Percent: a window below a tenth is invisible.
    addSlider(QStringLiteral("FloaterTransparency"), tr("Opacity:"), 10, 100, 6);
}

// The table makes the text check boxes; their pointers are copied into checks_ by row id so
// check() finds them like the hand-made ones. A control that is not a QCheckBox would be stored as
// null.
void TalvorPrefsFloatingViewCtrl::buildTexts(QWidget& view, QBoxLayout& root) {
    table_.setColumns(kTexts, 2);
    table_.build(view, root);
    for (const PaneRow& row : table_.rows()) {
        checks_[row.id] = qobject_cast<QCheckBox*>(table_.control(row.id));
    }
}

// The shortcut that shows and hides the clocks, kept with the other shortcuts.
void TalvorPrefsFloatingViewCtrl::buildHotKeyRow(QWidget& view, QBoxLayout& root) {
    auto* hotKeyRow = new QHBoxLayout;
    hotKey_ = new HotKeyField(&view);
    hotKey_->setObjectName(QStringLiteral("FloaterHotKey"));
    auto* clearHotKey = new QPushButton(tr("Clear"), &view);
    clearHotKey->setObjectName(QStringLiteral("clearFloaterHotKey"));
    hotKey_->setClearButton(clearHotKey);
    connect(clearHotKey, &QPushButton::clicked, this, [this] { hotKey_->clear(); });
    // Each change in the field goes to hotKeyChanged, which stores the key in the shared hot keys.
    hotKey_->setTarget(this, &TalvorPrefsFloatingViewCtrl::hotKeyChanged);
    hotKeyRow->addWidget(new QLabel(tr("Hot key:"), &view));
    hotKeyRow->addWidget(hotKey_);
    hotKeyRow->addWidget(clearHotKey);
    hotKeyRow->addStretch(1);
    root.addLayout(hotKeyRow);
}

// Each combo box is wrapped in a FormatPopUp of its kind. Choices go to setTimeFormat and
// setDateFormat, which store patterns in the user defaults rather than in the packed text.
void TalvorPrefsFloatingViewCtrl::buildFormatPopUps(QGroupBox& formats) {
    auto* formatGrid = static_cast<QGridLayout*>(formats.layout());
    auto* timeBox = new QComboBox(&formats);
    timeBox->setObjectName(QStringLiteral("timeFormatPopUp"));
    auto* dateBox = new QComboBox(&formats);
    dateBox->setObjectName(QStringLiteral("dateFormatPopUp"));
    timePopUp_ = std::make_unique<FormatPopUp>(FormatList::Kind::Time, timeBox);
    datePopUp_ = std::make_unique<FormatPopUp>(FormatList::Kind::Date, dateBox);
    connect(timeBox, &QComboBox::activated, this, &TalvorPrefsFloatingViewCtrl::setTimeFormat);
    connect(dateBox, &QComboBox::activated, this, &TalvorPrefsFloatingViewCtrl::setDateFormat);
    formatGrid->addWidget(new QLabel(tr("Time:"), &formats), 0, 0);
    formatGrid->addWidget(timeBox, 0, 1);
    formatGrid->addWidget(new QLabel(tr("Date:"), &formats), 1, 0);
    formatGrid->addWidget(dateBox, 1, 1);
    auto* custom = new QPushButton(tr("Custom…"), &formats);
    custom->setObjectName(QStringLiteral("chooseCustomDate"));
    connect(custom, &QPushButton::clicked, this, &TalvorPrefsFloatingViewCtrl::chooseCustomDate);
    formatGrid->addWidget(custom, 0, 2);
}

void TalvorPrefsFloatingViewCtrl::buildFontRow(QGroupBox& formats) {
    auto* formatGrid = static_cast<QGridLayout*>(formats.layout());
    auto* fontField = new FontTextField(&formats);
    // The field stays hidden: it serves only as the receiver of the font panel's changes, passed
    // on to changeFont when the sender is a QFontDialog.
    fontField->setVisible(false);
    fontField->delegateChangeFont = [this](QObject* sender) {
        if (auto* panel = qobject_cast<QFontDialog*>(sender)) {
            changeFont(panel->currentFont());
        }
    };
    fontInfo_ = new QLabel(&formats);
    fontInfo_->setObjectName(QStringLiteral("FloaterFontInfo"));
    auto* fontButton = new QPushButton(tr("Font…"), &formats);
    fontButton->setObjectName(QStringLiteral("SetFont"));
    connect(fontButton, &QPushButton::clicked, this, [this, fontField] {
        QFontDialog* panel = fontField->openFontPanel();
        // The panel's own signals are blocked while it is given font_, so showing the current font
        // is not taken as a new choice.
        const QSignalBlocker quiet(panel);
        panel->setCurrentFont(font_);
    });
    formatGrid->addWidget(new QLabel(tr("Font:"), &formats), 2, 0);
    formatGrid->addWidget(fontInfo_, 2, 1);
    formatGrid->addWidget(fontButton, 2, 2);
}

void TalvorPrefsFloatingViewCtrl::buildColourWells(QGroupBox& formats) {
    auto* formatGrid = static_cast<QGridLayout*>(formats.layout());
    // Each well opens a colour panel on its current colour; the callback's true or false tells
    // changeColor which colour it replaces.
    backgroundWell_ = makeColourWell(formats, QStringLiteral("FloaterBGColor"));
    textWell_ = makeColourWell(formats, QStringLiteral("FloaterTextColor"));
    connect(backgroundWell_, &QPushButton::clicked, this, [this] {
        openColourPanel(viewIfLoaded(), background_,
                        [this](const QColor& c) { changeColor(c, true); });
    });
    connect(textWell_, &QPushButton::clicked, this, [this] {
        openColourPanel(viewIfLoaded(), text_, [this](const QColor& c) { changeColor(c, false); });
    });
    auto* wells = new QHBoxLayout;
    wells->addWidget(new QLabel(tr("Background:"), &formats));
    wells->addWidget(backgroundWell_);
    wells->addSpacing(12);
    wells->addWidget(new QLabel(tr("Text:"), &formats));
    wells->addWidget(textWell_);
    wells->addStretch(1);
    formatGrid->addLayout(wells, 3, 0, 1, 3);
}

void TalvorPrefsFloatingViewCtrl::buildFoot(QWidget& view, QBoxLayout& root) {
    auto* locationsButton = new QPushButton(tr("Locations…"), &view);
    locationsButton->setObjectName(QStringLiteral("locationTimeZoneSetup"));
    // Does nothing when the delegate has no handler; the pane's window, or null before the view
    // exists, is handed over as parent.
    connect(locationsButton, &QPushButton::clicked, this, [this] {
        if (delegate_.locationTimeZoneSetup) {
            delegate_.locationTimeZoneSetup(viewIfLoaded() ? viewIfLoaded()->window() : nullptr);
        }
    });
    root.addWidget(locationsButton, 0, Qt::AlignLeft);
    root.addStretch(1);
    PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        view, [this] { delegate_.open(PaneLinks::changeLogPage()); },
        [this] { delegate_.openManual(Manual::Section::FloatingClocks, viewIfLoaded()); });
    root.addLayout(links.layout);
}

// The builders must all run before LoadFloatingClockOptions, which returns early while checks_ is
// empty and then reaches each control by name without a null test.
std::unique_ptr<QWidget> TalvorPrefsFloatingViewCtrl::loadView() {
    auto v = std::make_unique<QWidget>();
    v->setObjectName(className());
    auto* root = new QVBoxLayout(v.get());
    root->setContentsMargins(24, 20, 24, 20);

    buildShowBox(*v, *root);
    auto* look = new QGroupBox(tr("Clocks"), v.get());
    new QGridLayout(look);
    buildClockType(*look);
    buildLookPopUps(*look);
    buildLookSliders(*look);
    root->addWidget(look);
    buildTexts(*v, *root);
    buildHotKeyRow(*v, *root);
    auto* formats = new QGroupBox(tr("Formats"), v.get());
    new QGridLayout(formats);
    buildFormatPopUps(*formats);
    buildFontRow(*formats);
    buildColourWells(*formats);
    root->addWidget(formats);
    buildFoot(*v, *root);

    // The format menus are filled first, so the stored patterns can then be selected in them.
    timePopUp_->LoadDateFormatMenu();
    datePopUp_->LoadDateFormatMenu();
    LoadFloatingClockOptions();
    // The time menu's item and Escape on a clock show or hide them while the pane is open.
    shownWatch_ = platform::NotificationCenter::defaultCenter().addObserver(
        keys::FloatingClocksShownNotification, QVariant(),
        [this](const platform::Notification&) { showShownState(); });
    return v;
}

// Reads every control into a fresh FloatingOptions. It also lowers or raises the spacing slider's
// maximum to fit the current width, column count and clock size, so it changes the view as well as
// reading it.
FloatingOptions TalvorPrefsFloatingViewCtrl::controlsOptions() {
    FloatingOptions o;
    o.floatingOn = check(QStringLiteral("Floater"))->isChecked() ? 1 : 0;
    // currentIndex is -1 when nothing is selected; that is stored as layer 0.
    o.iFloaterWinLayer = std::max(0, popUp(QStringLiteral("FloaterWinLayer"))->currentIndex());
    for (const CheckField& f : kCheckFields) {
        o.*f.field = check(QLatin1String(f.name))->isChecked() ? 1 : 0;
    }
    o.aDigital = digital_->isChecked() ? 1 : 0;
    o.iFloaterColumns = std::max(0, popUp(QStringLiteral("FloaterColumns"))->currentIndex()) + 1;
    o.faceType = FloatingOptions::faceCodeForItem(
        popUp(QStringLiteral("FloatingClockFace"))->currentIndex());
    o.fFloaterClockSize = static_cast<float>(slider(QStringLiteral("FloaterClockSize"))->value());
    QSlider* spacing = slider(QStringLiteral("FloaterSpacing"));
    // The limit is given the number of gaps, one fewer than columns: three columns pass 2.
    const float limit =
        FloatingOptions::spacingLimit(width(), o.iFloaterColumns - 1, o.fFloaterClockSize);
    {
        // Without the blocker a setMaximum that clamps the value would emit valueChanged and start
        // another save from inside this one.
        const QSignalBlocker quiet(spacing);
        spacing->setMaximum(static_cast<int>(limit));
    }
    o.fFloaterSpacing = std::min(static_cast<float>(spacing->value()), limit);
    o.fFloaterTransparency =
        static_cast<float>(slider(QStringLiteral("FloaterTransparency"))->value()) / 100.0f;
    return o;
}

// Stores, in order, font, colours, packed options, the feature flags, the hot-key flag, the two
// keyed boxes, then syncs and posts. Skipped while loading and before the view exists, so half-set
// controls are never written.
void TalvorPrefsFloatingViewCtrl::saveFloaterOptions() {
    if (loading_ || checks_.empty()) {
        return;
    }
    writeFont(font_);
    TalvorProColor::saveColorToDefaults(background_, keys::FloaterBGColor);
    TalvorProColor::saveColorToDefaults(text_, keys::FloaterTextColor);
    const FloatingOptions o = controlsOptions();
    const QString packed = o.format();
    PreferenceDomain::writeText(keys::FloatingStates, packed);
    const bool on = o.floatingOn != 0;
    // Clocks put away from the time menu or by Escape stay offered there: only the box's own
    // click takes the feature off (actShowFloatingClock).
    if (on) {
        PreferenceDomain::writeFlag(keys::Floater, true);
    }
    // FloaterState follows the box both ways, while keys::Floater is only ever set true here.
    PreferenceDomain::writeFlag(keys::FloaterState, on);
    PreferenceDomain::writeFlag(keys::FloaterHotKeyEnabled, o.hotKeyEnabled != 0);
    // The menu item's shortcut reads the flag where the shortcuts are kept.
    TalvorHotKeys& hotKeys = TalvorHotKeys::sharedInstance();
    // The shared hot keys are rewritten only when the stored flag differs, not on every save.
    if (hotKeys.hotKeyValues().value(keys::FloaterHotKeyEnabled).toBool() !=
        (o.hotKeyEnabled != 0)) {
        QVariantMap values = hotKeys.hotKeyValues();
        values.insert(keys::FloaterHotKeyEnabled, o.hotKeyEnabled != 0);
        hotKeys.setHotKeyValues(values);
        hotKeys.writePrefs();
    }
    PreferenceDomain::writeFlag(keys::FloaterLeftAlign,
                                check(QStringLiteral("FloaterLeftAlign"))->isChecked());
    PreferenceDomain::writeFlag(keys::FloaterShowTimeZone,
                                check(QStringLiteral("FloaterShowTimeZone"))->isChecked());
    // Runs after the values are read, since a type change or an "above the clock" box changes
    // which controls can be used.
    enableByType();
    if (PreferenceDomain::synchronize(
            QStringLiteral("Floating clocks: the preferences could not be saved"))) {
        platform::debugLog(QStringLiteral("FC saved success"));
    }
    // The packed text is posted whether or not the sync reported success.
    delegate_.postDistributed(keys::TalvorFloatingClockPrefsChangeNotification, packed);
    showFloating_ = o.floatingOn;
    // Only switching on asks the delegate to show the clocks.
    if (on && delegate_.setShowFloating) {
        delegate_.setShowFloating(true);
    }
}

// Analog enables size, face, AM/PM and the second hand; digital enables only the year box. The
// time and date pop-ups follow their "above the clock" boxes whatever the type.
void TalvorPrefsFloatingViewCtrl::enableByType() {
    const bool isAnalog = analog_ && analog_->isChecked();
    slider(QStringLiteral("FloaterClockSize"))->setEnabled(isAnalog);
    popUp(QStringLiteral("FloatingClockFace"))->setEnabled(isAnalog);
    check(QStringLiteral("FloaterShowAMPM"))->setEnabled(isAnalog);
    check(QStringLiteral("FloaterAnalogSecHand"))->setEnabled(isAnalog);
    check(QStringLiteral("FloaterShowYearForDigital"))->setEnabled(!isAnalog);
    timePopUp_->popup()->setEnabled(check(QStringLiteral("FloaterSeTimeFormat"))->isChecked());
    datePopUp_->popup()->setEnabled(check(QStringLiteral("FloaterSetDateFormat"))->isChecked());
}

void TalvorPrefsFloatingViewCtrl::LoadFloatingClockOptions() {
    if (checks_.empty()) {
        return;
    }
    // Raised for the whole load so that slider signals and changeHotKey write nothing back while
    // controls are set one by one.
    loading_ = true;
    // Syncing first picks up what another process has stored.
    PreferenceDomain::synchronize(
        QStringLiteral("Floating clocks: the preferences could not be read"));
    FloatingOptions o = FloatingOptions::fromText(CopyAnnotateString(keys::FloatingStates));
    o.normalise();
    // The box shows clocksShown, both stored flags, not the packed floatingOn.
    showFloating_ = clocksShown() ? 1 : 0;
    check(QStringLiteral("Floater"))->setChecked(showFloating_ != 0);
    for (const CheckField& f : kCheckFields) {
        check(QLatin1String(f.name))->setChecked(o.*f.field != 0);
    }
    check(QStringLiteral("FloaterLeftAlign"))
        ->setChecked(PreferenceDomain::readFlag(keys::FloaterLeftAlign, false));
    check(QStringLiteral("FloaterShowTimeZone"))
        ->setChecked(PreferenceDomain::readFlag(keys::FloaterShowTimeZone, false));
    QComboBox* columns = popUp(QStringLiteral("FloaterColumns"));
    int columnsIndex = o.iFloaterColumns - 1;
    // A stored count of 0, or one above kMaxColumns, falls back to index 0, one column; the index
    // is also the gap count for the limit below.
    if (columnsIndex < 0 || columnsIndex >= columns->count()) {
        columnsIndex = 0;
    }
    columns->setCurrentIndex(columnsIndex);
    popUp(QStringLiteral("FloatingClockFace"))
        ->setCurrentIndex(FloatingOptions::faceItemForCode(o.faceType));
    popUp(QStringLiteral("FloaterWinLayer"))->setCurrentIndex(o.iFloaterWinLayer);
    QSlider* size = slider(QStringLiteral("FloaterClockSize"));
    size->setValue(static_cast<int>(std::lround(o.fFloaterClockSize)));
    QSlider* spacing = slider(QStringLiteral("FloaterSpacing"));
    // The limit uses the stored size; the maximum is set before the value so setValue is not
    // clamped by an older, smaller maximum.
    const float limit = FloatingOptions::spacingLimit(width(), columnsIndex, o.fFloaterClockSize);
    spacing->setMaximum(static_cast<int>(limit));
    spacing->setValue(static_cast<int>(std::lround(std::min(o.fFloaterSpacing, limit))));
    slider(QStringLiteral("FloaterTransparency"))
        ->setValue(static_cast<int>(std::lround(o.fFloaterTransparency * 100.0f)));
    (o.aDigital != 0 ? digital_ : analog_)->setChecked(true);
    background_ = TalvorProColor::myGetColorFromDefaults(keys::FloaterBGColor,
                                                         FloatingOptions::defaultBackground());
    text_ = TalvorProColor::myGetColorFromDefaults(keys::FloaterTextColor,
                                                   FloatingOptions::defaultTextColour());
    showWellColour(*backgroundWell_, background_);
    showWellColour(*textWell_, text_);
    font_ = readFont();
    updateFontInfo();
    const QString timePattern =
        platform::UserDefaults::standard().stringForKey(keys::floatingTimeFormat);
    // Only a stored pattern is selected; with none the menu keeps its selection from
    // LoadDateFormatMenu.
    if (!timePattern.isNull()) {
        timePopUp_->select(timePattern);
    }
    const QString datePattern =
        platform::UserDefaults::standard().stringForKey(keys::floatingDateFormat);
    if (!datePattern.isNull()) {
        datePopUp_->select(datePattern);
    }
    const QVariantMap& hotKeys = TalvorHotKeys::sharedInstance().hotKeyValues();
    // -1 stands for no stored key or modifiers; the stored modifiers are converted to the field's
    // flag form.
    hotKey_->setKeyCode(
        static_cast<qint32>(hotKeys.value(keys::hotKeyCodeFloater, -1).toLongLong()),
        TalvorKeyCombo::NSModifierForModifiers(
            hotKeys.value(keys::hotKeyModifiersFloater, -1).toLongLong()));
    enableByType();
    updateFloatingHint();
    loading_ = false;
}

void TalvorPrefsFloatingViewCtrl::hotKeyChanged(HotKeyField& field) {
    changeHotKey(field.keyCode(), field.flags());
}

// Writes the key code and modifiers to the shared hot keys, then saves the pane. A negative code,
// a cleared key, stores modifiers as -1. Ignored while loading, so filling the field from stored
// values writes nothing back.
void TalvorPrefsFloatingViewCtrl::changeHotKey(qint32 keyCode, quint32 modifierFlags) {
    if (loading_) {
        return;
    }
    TalvorHotKeys& hotKeys = TalvorHotKeys::sharedInstance();
    QVariantMap values = hotKeys.hotKeyValues();
    values.insert(keys::hotKeyCodeFloater, qint64(keyCode));
    values.insert(
        keys::hotKeyModifiersFloater,
        keyCode < 0 ? qint64(-1) : TalvorKeyCombo::modifiersForNSModifiers(modifierFlags));
    hotKeys.setHotKeyValues(values);
    hotKeys.writePrefs();
    saveFloaterOptions();
}

// Both the feature flag and the state flag must be true: Floater true with FloaterState false
// counts as not shown.
bool TalvorPrefsFloatingViewCtrl::clocksShown() {
    return PreferenceDomain::readFlag(keys::Floater, false) &&
           PreferenceDomain::readFlag(keys::FloaterState, false);
}

// Called by the observer when clocks are shown or hidden elsewhere; it re-reads the flags into the
// box and skips while loading or before the view exists.
void TalvorPrefsFloatingViewCtrl::showShownState() {
    QCheckBox* box = check(QStringLiteral("Floater"));
    if (box == nullptr || loading_) {
        return;
    }
    showFloating_ = clocksShown() ? 1 : 0;
    box->setChecked(showFloating_ != 0);
    updateFloatingHint();
}

// Unticking clears keys::Floater, which the save alone never does; the save then writes
// FloaterState, and the time menu's floating-clocks group is rebuilt.
void TalvorPrefsFloatingViewCtrl::actShowFloatingClock() {
    if (!check(QStringLiteral("Floater"))->isChecked()) {
        PreferenceDomain::writeFlag(keys::Floater, false);
    }
    saveFloaterOptions();
    updateFloatingHint();
    if (delegate_.UpdateMenu) {
        delegate_.UpdateMenu(kFloatingClocksGroup);
    }
}

namespace {

// Patterns go to the user defaults, not the preference domain, and the post carries a fixed text
// instead of the packed options.
void storeFormat(const PaneDelegate& delegate, const QString& key, const QString& pattern) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setObject(pattern, key);
    defaults.synchronize();
    delegate.postDistributed(keys::TalvorFloatingClockPrefsChangeNotification,
                             QStringLiteral("some"));
}

}  // namespace

void TalvorPrefsFloatingViewCtrl::setTimeFormat(int /*index*/) {
    // The index is not used: the pattern comes from the pop-up, with the default format when none
    // is selected.
    storeFormat(delegate_, keys::floatingTimeFormat,
                timePopUp_->selectedPattern(FloatingOptions::defaultTimeFormat()));
}

void TalvorPrefsFloatingViewCtrl::setDateFormat(int /*index*/) {
    storeFormat(delegate_, keys::floatingDateFormat,
                datePopUp_->selectedPattern(FloatingOptions::defaultDateFormat()));
}

// The panel is shared, so the single-shot connection makes each opening call the handler once and
// then drop it.
void TalvorPrefsFloatingViewCtrl::chooseCustomDate() {
    TalvorCustomDatePanel& panel = TalvorCustomDatePanel::sharedPanel();
    panel.setPatternLanguage(TalvorCustomDatePanel::PatternLanguage::CalendarFormat);
    panel.setSetting(
        PreferenceDomain::readText(keys::CustomFloatTime, FloatingOptions::defaultCustomFormat()));
    connect(&panel, &QDialog::finished, this,
            &TalvorPrefsFloatingViewCtrl::chooseCustomFloaterTimeDidEnd, Qt::SingleShotConnection);
    panel.beginSheet(viewIfLoaded() != nullptr ? viewIfLoaded()->window() : nullptr);
}

void TalvorPrefsFloatingViewCtrl::chooseCustomFloaterTimeDidEnd(int returnCode) {
    const QString format = TalvorCustomDatePanel::sharedPanel().format();
    // A return code of 0 or an empty format stores nothing.
    if (returnCode == 0 || format.isEmpty()) {
        return;
    }
    PreferenceDomain::writeText(keys::CustomFloatTime, format);
    saveFloaterOptions();
}

void TalvorPrefsFloatingViewCtrl::changeFont(const QFont& font) {
    font_ = font;
    updateFontInfo();
    saveFloaterOptions();
}

void TalvorPrefsFloatingViewCtrl::changeColor(const QColor& color, bool background) {
    // An invalid colour is logged and dropped; the stored colours stay as they were.
    if (!color.isValid()) {
        platform::log(QStringLiteral("bad saving color"));
        return;
    }
    (background ? background_ : text_) = color;
    showWellColour(*(background ? backgroundWell_ : textWell_), color);
    updateFontInfo();
    saveFloaterOptions();
}

// The label previews the font in the chosen text colour on the chosen background; nothing happens
// before the label exists.
void TalvorPrefsFloatingViewCtrl::updateFontInfo() {
    if (!fontInfo_) {
        return;
    }
    fontInfo_->setText(fontLabelText(font_));
    fontInfo_->setFont(font_);
    QPalette palette = fontInfo_->palette();
    palette.setColor(QPalette::WindowText, text_);
    palette.setColor(QPalette::Window, background_);
    fontInfo_->setAutoFillBackground(true);
    fontInfo_->setPalette(palette);
}

// Writes preference values only and touches no control. After the three keys are removed, the
// keyed flags read as their default, false; FloaterState and the time and date formats are left
// unchanged.
void TalvorPrefsFloatingViewCtrl::resetToDefaults(const PaneDelegate& delegate) {
    const QString text = FloatingOptions::resetText();
    PreferenceDomain::writeText(keys::FloatingStates, text);
    platform::PreferenceStore& store = PreferenceDomain::store();
    for (const QString& key : {keys::Floater, keys::FloaterLeftAlign, keys::FloaterShowTimeZone}) {
        store.removeValue(key);
    }
    writeFont(defaultFont());
    TalvorProColor::saveColorToDefaults(FloatingOptions::defaultBackground(), keys::FloaterBGColor);
    TalvorProColor::saveColorToDefaults(FloatingOptions::defaultTextColour(),
                                        keys::FloaterTextColor);
    delegate.postDistributed(keys::TalvorFloatingClockPrefsChangeNotification, text);
}

}  // namespace talvor
