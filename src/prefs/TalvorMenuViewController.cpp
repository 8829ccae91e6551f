/*
 * Builds and runs the "Menu Items" preferences pane: the location lines, the network IP lines, the
 * flag-word cells and the foot buttons. Most controls are rows of a PaneTable declared in
 * makeRows. Each row has a binding that reads and writes a shared TalvorTimeSettings member, a
 * preference key or one bit of the global TalvorMenuItemFlags word, plus effects: store, post a
 * notification, or hand a PaneCall to perform, which asks the delegate to rebuild a menu group,
 * open a page or set up locations. loadView places hand-built controls (time-format pop-up, font,
 * colour well, format composer, IP-echo field) around the table's sections, then
 * LoadMenuBarOptions fills everything from stored settings. The older per-control slots go through
 * table_.apply by row id, so they act like a click, and they are ignored until doneLoadNib_ is
 * set.
 */
#include "TalvorMenuViewController.h"

#include "FormatPaneParts.h"
#include "PrefsKeys.h"
#include "foundation/FoundationKeys.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorMenuItemFlags.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Clock.h"
#include "platform/ColorContrast.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/WindowPlacement.h"
#include "services/Manual.h"
#include "widgets/FontTextField.h"
#include "widgets/TalvorCustomDatePanel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Every binding and handler here reads and writes this one shared object; its values reach storage
// only through writePrefsAndSync.
TalvorTimeSettings& timeSettings() {
    return TalvorTimeSettings::sharedInstance();
}

// Read only as a fallback, when the flag word holds a layout code that the pop-up does not list.
const QString kLocFormatIndex = QStringLiteral("LocFormatIndex");
// Section titles marked for translation but kept untranslated here, because the same strings are
// the keys that rows, table_.section and setColumns use to find a section.
const char* const kLocations =
    QT_TRANSLATE_NOOP("talvor::TalvorMenuViewController", "Location lines");
const char* const kNetwork = QT_TRANSLATE_NOOP("talvor::TalvorMenuViewController", "Network");
const char* const kCells = QT_TRANSLATE_NOOP("talvor::TalvorMenuViewController", "Menu items");

// The write hook persists at once, so each box built from this binding is saved the moment it
// changes.
PaneBinding timeSetting(bool TalvorTimeSettings::*field) {
    return PaneBinding::member<TalvorTimeSettings, bool>(
        &TalvorTimeSettings::sharedInstance, field,
        [](TalvorTimeSettings& settings) { settings.writePrefsAndSync(); });
}

// Shared by the flag-bit and layout bindings and by saveTalvorMenuItemFlags, so every write of the
// word both stores the word and flushes the time settings.
void storeFlagWord() {
    storeTalvorMenuItemFlags();
    timeSettings().writePrefsAndSync();
}

// One bit of the flag word.
PaneBinding flagBit(int bit) {
    // Example: bit 12 gives mask 0x1000; the getter reports whether that bit is set, and the
    // setter sets or clears only that bit, leaving the rest of the word as it was.
    const quint32 mask = 1u << bit;
    return {[mask] { return QVariant((TalvorMenuItemFlags & mask) != 0); },
            [mask](const QVariant& on) {
                TalvorMenuItemFlags =
                    on.toBool() ? (TalvorMenuItemFlags | mask) : (TalvorMenuItemFlags & ~mask);
                storeFlagWord();
            }};
}

// The layout pop-up's item when the word's code is one it does not know: "LocFormatIndex"
// when in range, else the item count minus 3.
int savedLocationOrderItem() {
    // Signed, so the comparison with the -1 default works: with nothing stored, index is -1, fails
    // index >= 0, and the item count minus 3 is returned.
    const auto count = static_cast<qint32>(TalvorMenuViewController::kLocationOrderCodes.size());
    const qint32 index = PreferenceDomain::readInteger(kLocFormatIndex, -1);
    return index >= 0 && index < count ? index : count - 3;
}

// Bits 4-7 of the flag word, by layout pop-up item.
PaneBinding locationOrder() {
    // The getter tries the word first and uses the stored index only when locationOrderItem finds
    // no matching code.
    return {[] {
                // The layout lives in the word; "LocFormatIndex" only stands in for a code the
                // pop-up does not know, so a reopened pane shows what the menu does.
                return QVariant(TalvorMenuViewController::locationOrderItem(TalvorMenuItemFlags)
                                    .value_or(savedLocationOrderItem()));
            },
            [](const QVariant& item) {
                // Items outside the code table are dropped, so the word never gets a layout code
                // the pop-up cannot show.
                const int i = item.toInt();
                const auto& codes = TalvorMenuViewController::kLocationOrderCodes;
                if (i < 0 || i >= static_cast<int>(codes.size())) {
                    return;
                }
                // Clears only the layout field under kLocationOrderMask and ORs in the chosen
                // code; every other bit of the word survives.
                TalvorMenuItemFlags =
                    (TalvorMenuItemFlags & ~TalvorMenuViewController::kLocationOrderMask) |
                    codes[static_cast<std::size_t>(i)];
                storeFlagWord();
            }};
}

// perform turns this request into delegate_.UpdateMenu with the same group code.
PaneCall updateMenu(qint32 code) {
    return PaneRequest::UpdateMenu{code};
}

}  // namespace

// The table gets four hooks: store flushes the time settings, post sends a named notification
// through the distributed center, call goes to perform, and reload reruns LoadMenuBarOptions.
// makeRows runs inside the initializer; its only use of this is the help row's lambda, which runs
// on a later click.
TalvorMenuViewController::TalvorMenuViewController(QString nibName, TalvorMenuDelegate delegate)
    : PreferencePane(QStringLiteral("TalvorMenuViewController"), std::move(nibName),
                     QStringLiteral("Menu Items")),
      delegate_(std::move(delegate)),
      table_(staticMetaObject.className(), makeRows(),
             {[] { timeSettings().writePrefsAndSync(); },
              [](const QString& name) {
                  platform::DistributedNotificationCenter::defaultCenter().post(name);
              },
              [this](const PaneCall& call) { perform(call); }, [this] { LoadMenuBarOptions(); }}) {}

TalvorMenuViewController::~TalvorMenuViewController() = default;

// Row order sets control order within each section. flagWord is the effect set of every row that
// writes the flag word: store, post the settings-updated notification and rebuild the WorldClocks
// group.
std::vector<PaneRow> TalvorMenuViewController::makeRows() {
    using K = PaneRow::Kind;
    const PaneEffects flagWord{.store = true,
                               .post = keys::TalvorSettingsUpdatedNotification,
                               .call = updateMenu(WorldClocks)};
    // A box of the time settings: stored at once, then the menu group rebuilt.
    const auto box = [](const char* id, const char* label, bool TalvorTimeSettings::*setting,
                        std::optional<qint32> group, const char* section) {
        // A null group means stored but no menu rebuild, as for the drop-shadow box; these boxes
        // post no notification.
        return PaneRow{
            .id = QString::fromLatin1(id),
            .kind = K::Check,
            .label = label,
            .binding = timeSetting(setting),
            .defaultValue = false,
            .effects = {.store = true,
                        .call = group ? std::optional(updateMenu(*group)) : std::nullopt},
            .section = section};
    };
    // Turns a site path into an absolute address through page, for the table to open via perform.
    const auto openURL = [](const QString& path) {
        return PaneCall{PaneRequest::OpenURL{page(path)}};
    };
    std::vector<PaneRow> rows = {
        {.id = QStringLiteral("format"),
         .kind = K::Choice,
         .label = QT_TR_NOOP("Layout:"),
         .binding = locationOrder(),
         .effects = flagWord,
         .section = kLocations,
         // What the line shows, in its order; the note is the location's own note.
         .choices = {QT_TR_NOOP("Name"), QT_TR_NOOP("Name, Note"), QT_TR_NOOP("Time, Name"),
                     QT_TR_NOOP("Time, Name, Note"), QT_TR_NOOP("Name, Time"),
                     QT_TR_NOOP("Name, Time, Note")}},
        box("dropShadowMenuItem", QT_TR_NOOP("Drop shadow"),
            &TalvorTimeSettings::locationHasDropShadow, std::nullopt, kLocations),
        box("showLocation", QT_TR_NOOP("Show location names"),
            &TalvorTimeSettings::showLoctionNames, WorldClocks, kLocations),
        box("hideCountryName", QT_TR_NOOP("Hide country name"),
            &TalvorTimeSettings::hideCountryInMenuItems, WorldClocks, kLocations),
        {.id = QStringLiteral("locationTimeZoneSetup"),
         .kind = K::Button,
         .label = QT_TR_NOOP("Edit Locations…"),
         .effects = {.call = PaneCall{PaneRequest::LocationTimeZoneSetup{}}},
         .section = kLocations},
        box("showIP", QT_TR_NOOP("Show external IP address"), &TalvorTimeSettings::showIP,
            ExternalIP, kNetwork),
        box("showInternalIP", QT_TR_NOOP("Show internal IP address"),
            &TalvorTimeSettings::showInternalIP, InternalIP, kNetwork),
        box("showIPV4IP", QT_TR_NOOP("Show IPv4 addresses"), &TalvorTimeSettings::showIPV4IP,
            IPv4Lines, kNetwork),
        box("showIPV6IP", QT_TR_NOOP("Show IPv6 addresses"), &TalvorTimeSettings::showIPV6IP,
            IPv6Lines, kNetwork),
        box("showOnlineInfo", QT_TR_NOOP("Show online information"),
            &TalvorTimeSettings::showOnlineInfo, WorldClocks, kNetwork),
        // It tells the menu bar to look again; kept, so that it shows what the user chose.
        {.id = QStringLiteral("showNetworkIP"),
         .kind = K::Check,
         .label = QT_TR_NOOP("Network IP"),
         .binding = PaneBinding::preferenceKey(QStringLiteral("showNetworkIP")),
         .defaultValue = false,
         .effects = {.store = true, .post = keys::TalvorMenuBarPrefsChangeNotification},
         .section = kNetwork},
    };
    // The static_assert below ties the title count to kCellTags at compile time, so adding a tag
    // without a title fails to build.
    const char* const cellTitles[] = {QT_TR_NOOP("Option 3"),  QT_TR_NOOP("Option 11"),
                                      QT_TR_NOOP("Option 12"), QT_TR_NOOP("Option 13"),
                                      QT_TR_NOOP("Option 14"), QT_TR_NOOP("Option 15")};
    static_assert(std::size(cellTitles) == kCellTags.size());
    // Each cell's id is "menuItem" plus its tag and its binding is flagBit(tag), so the tag is the
    // bit number; gatherMenuCells finds the cells again by the same id.
    for (std::size_t i = 0; i < kCellTags.size(); ++i) {
        rows.push_back({.id = QStringLiteral("menuItem%1").arg(kCellTags[i]),
                        .kind = K::Check,
                        .label = cellTitles[i],
                        .binding = flagBit(kCellTags[i]),
                        .defaultValue = false,
                        .effects = flagWord,
                        .section = kCells});
    }
    // The foot: the version on the left, the others on the right.
    rows.push_back({.id = QStringLiteral("btnHelpVersionNo"),
                    .kind = K::Button,
                    .label = QT_TR_NOOP("Version"),
                    .effects = {.call = openURL(QStringLiteral("/product/talvor/#changelog"))}});
    // The .store and .reload effects have the table store the settings and run its reload hook,
    // LoadMenuBarOptions, so the pane shows the reset values.
    rows.push_back({.id = QStringLiteral("resetToDefaults"),
                    .kind = K::Button,
                    .label = QT_TR_NOOP("Reset to Defaults"),
                    .effects = {.store = true, .reload = true},
                    .action = [] {
                        platform::log(QStringLiteral("resetToDefaults for TalvorTimeSettings"));
                        // The menu items' own defaults; the time item's reset would change
                        // the clock instead.
                        timeSettings().resetMenuItemsToDefaults();
                    }});
    // The manual's section, opened through the delegate; with no manual installed the
    // button says so in a box over the settings window.
    const std::optional<QUrl> manual = Manual::url(Manual::Section::MenuItems);
    PaneRow help{.id = QStringLiteral("helpBtn"), .kind = K::Button, .label = QT_TR_NOOP("?")};
    if (manual) {
        help.effects.call = PaneCall{PaneRequest::OpenURL{*manual}};
    } else {
        // Captures this, but only runs on a click, long after construction.
        help.action = [this] { Manual::open(Manual::Section::MenuItems, {}, viewIfLoaded()); };
    }
    rows.push_back(std::move(help));
    return rows;
}

// Example: if word & kLocationOrderMask equals kLocationOrderCodes[2], the result is 2; a code
// missing from the table yields nullopt, and the layout binding falls back to the stored index.
std::optional<int> TalvorMenuViewController::locationOrderItem(quint32 word) {
    const quint32 code = word & kLocationOrderMask;
    for (std::size_t i = 0; i < kLocationOrderCodes.size(); ++i) {
        if (kLocationOrderCodes[i] == code) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// Fills row 0 of the location section's grid; the static_cast relies on the table making that
// section's layout a QGridLayout. activated fires only on user choices, so select calls from
// loading never reach setTimeFormat and never write.
void TalvorMenuViewController::buildFormatChooser(QGroupBox& locations) {
    auto* grid = static_cast<QGridLayout*>(locations.layout());
    timeLocFormat_ = new QComboBox(&locations);
    timeLocFormat_->setObjectName(QStringLiteral("timeLocFormat"));
    TimeLocFormatStr_ = std::make_unique<FormatPopUp>(FormatList::Kind::Time, timeLocFormat_);
    connect(timeLocFormat_, &QComboBox::activated, this, &TalvorMenuViewController::setTimeFormat);
    auto* custom = new QPushButton(tr("Custom…"), &locations);
    custom->setObjectName(QStringLiteral("chooseCustomDate"));
    connect(custom, &QPushButton::clicked, this, &TalvorMenuViewController::chooseCustomDate);
    auto* remove = new QPushButton(tr("Delete"), &locations);
    remove->setObjectName(QStringLiteral("deleteFormat"));
    connect(remove, &QPushButton::clicked, this,
            &TalvorMenuViewController::actDeleteCustomTimeToMenu);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(timeLocFormat_, 1);
    formatRow->addWidget(custom);
    formatRow->addWidget(remove);
    grid->addWidget(new QLabel(tr("Time format:"), &locations), 0, 0);
    grid->addLayout(formatRow, 0, 1, 1, 2);
}

// Rows 1 and 2 of the same grid. The font field is read-only; a new font arrives only through the
// font panel, and delegateChangeFont reacts only when the sender is a QFontDialog.
void TalvorMenuViewController::buildFontAndColour(QGroupBox& locations) {
    auto* grid = static_cast<QGridLayout*>(locations.layout());
    fontText_ = new FontTextField(&locations);
    fontText_->setObjectName(QStringLiteral("fontText"));
    fontText_->setReadOnly(true);
    fontText_->delegateChangeFont = [this](QObject* sender) {
        if (auto* panel = qobject_cast<QFontDialog*>(sender)) {
            changeFont(panel->currentFont(), panel);
        }
    };
    auto* fontButton = new QPushButton(tr("Font…"), &locations);
    fontButton->setObjectName(QStringLiteral("setFont"));
    connect(fontButton, &QPushButton::clicked, this, [this] { setFont(); });
    grid->addWidget(new QLabel(tr("Font:"), &locations), 1, 0);
    grid->addWidget(fontText_, 1, 1);
    grid->addWidget(fontButton, 1, 2);

    // Fixed-size well whose colour is painted by showWellColor's style sheet, not by its text.
    menuColor_ = new QPushButton(&locations);
    menuColor_->setObjectName(QStringLiteral("menuColor"));
    menuColor_->setFixedSize(44, 22);
    connect(menuColor_, &QPushButton::clicked, this, &TalvorMenuViewController::setColor);
    grid->addWidget(new QLabel(tr("Colour:"), &locations), 2, 0);
    grid->addWidget(menuColor_, 2, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
}

// The composer's token samples are taken from the clock's time and zone at build time. Token edits
// refresh the preview, and the add button is enabled only while that preview is non-empty.
void TalvorMenuViewController::buildComposer(QWidget& view, QBoxLayout& root) {
    const platform::Clock& clock = platform::Clock::shared();
    FormatComposerParts composer =
        buildFormatComposer(view, tr("Compose a location time format"),
                            timeTokenSources(clock.now(), clock.currentZone()), &renderNow);
    root.addWidget(composer.group);
    customTimeTokeField_ = composer.field;
    customTimePreview_ = composer.preview;
    addToTimeMenu_ = composer.add;
    connect(customTimeTokeField_, &FormatTokenField::objectsChanged, this,
            &TalvorMenuViewController::updateCustomTimePreview);
    connect(addToTimeMenu_, &QPushButton::clicked, this,
            &TalvorMenuViewController::actAddCustomTimeToMenu);
}

// The external IP line's page, under the boxes that show the IP lines.
void TalvorMenuViewController::buildEchoField(QWidget& view, QBoxLayout& root) {
    // Called after table_.build, so rowCount is read once the network rows are placed and the
    // field lands on the first free line below them.
    QGroupBox* network = table_.section(view, root, kNetwork);
    auto* networkGrid = static_cast<QGridLayout*>(network->layout());
    const int echoLine = networkGrid->rowCount();
    auto* echoLabel = new QLabel(tr("IP-echo address:"), network);
    ipEchoURL_ = new QLineEdit(network);
    ipEchoURL_->setObjectName(QStringLiteral("ipEchoURL"));
    ipEchoURL_->setPlaceholderText(tr("https://… a page that answers with your address"));
    echoLabel->setBuddy(ipEchoURL_);
    networkGrid->addWidget(echoLabel, echoLine, 0);
    networkGrid->addWidget(ipEchoURL_, echoLine, 1);
    // editingFinished fires on Return or focus loss; setIPEchoURL ignores text that equals the
    // stored value.
    connect(ipEchoURL_, &QLineEdit::editingFinished, this, &TalvorMenuViewController::setIPEchoURL);
}

void TalvorMenuViewController::gatherMenuCells(QWidget& view) {
    // A non-exclusive group, so the cells stay independent checkboxes; tags become button ids, and
    // a cell missing from the table is skipped.
    menuItems_ = new QButtonGroup(&view);
    menuItems_->setObjectName(QStringLiteral("menuItems"));
    menuItems_->setExclusive(false);
    for (int tag : kCellTags) {
        if (auto* cell = qobject_cast<QAbstractButton*>(
                table_.control(QStringLiteral("menuItem%1").arg(tag)))) {
            menuItems_->addButton(cell, tag);
        }
    }
    // The word's cells keep their bits, but nothing in the time menu reads those bits and
    // they have no agreed titles: cells named "Option 3" would only puzzle the user.
    if (QWidget* cell = table_.control(QStringLiteral("menuItem%1").arg(kCellTags.front()))) {
        // The section container is found as the first cell's parent; the check against the view
        // keeps this from hiding the whole pane when a cell sits directly on it.
        if (QWidget* group = cell->parentWidget(); group != nullptr && group != &view) {
            group->setVisible(false);
        }
    }
}

// If the version button exists, its label gets the application version and a stretch goes in just
// before its row, pushing the foot to the bottom; if it does not, the stretch goes at the end.
void TalvorMenuViewController::finishFoot(QBoxLayout& root) {
    auto* version =
        qobject_cast<QAbstractButton*>(table_.control(QStringLiteral("btnHelpVersionNo")));
    if (version == nullptr) {
        root.addStretch(1);
        return;
    }
    version->setText(tr("Version %1").arg(QCoreApplication::applicationVersion()));
    // The foot sits at the bottom of the pane, as on every other pane.
    for (int i = 0; i < root.count(); ++i) {
        QLayout* row = root.itemAt(i)->layout();
        if (row != nullptr && row->indexOf(version) >= 0) {
            root.insertStretch(i, 1);
            break;
        }
    }
}

// The Locations section is created first so the hand-built choosers take grid rows 0 to 2 before
// the table's rows. The Network and Menu items sections are then created in that order, the
// composer follows, and only then does table_.build place rows. The echo field, cell group and
// foot come after build because they look up built controls.
std::unique_ptr<QWidget> TalvorMenuViewController::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    QWidget* v = view.get();
    auto* root = new QVBoxLayout(v);
    root->setContentsMargins(24, 20, 24, 20);  // as every pane

    // The choosers come first in their section; the table's rows follow them.
    QGroupBox* locations = table_.section(*v, *root, kLocations);
    buildFormatChooser(*locations);
    buildFontAndColour(*locations);

    table_.setColumns(kLocations, 3);
    table_.setColumns(kNetwork, 2);
    table_.setColumns(kCells, 3);
    table_.section(*v, *root, kNetwork);
    table_.section(*v, *root, kCells);
    // The composer of a location time format, after the sections.
    buildComposer(*v, *root);
    table_.build(*v, *root);
    buildEchoField(*v, *root);
    gatherMenuCells(*v);
    finishFoot(*root);

    // The pop-up is filled before LoadMenuBarOptions, which selects the stored format in it.
    TimeLocFormatStr_->LoadDateFormatMenu();
    LoadMenuBarOptions();
    // Set last: until here applyBox ignores box slot calls, so nothing fired during loading writes
    // settings.
    doneLoadNib_ = true;
    return view;
}

// Reloads from storage, then pushes values into the controls; the null checks let it run before
// the view exists, including as the table's reload hook.
void TalvorMenuViewController::LoadMenuBarOptions() {
    TalvorTimeSettings& settings = timeSettings();
    settings.loadPrefs();
    if (ipEchoURL_) {
        ipEchoURL_->setText(PreferenceDomain::readText(keys::IPEchoURL, QString()));
    }
    if (TimeLocFormatStr_) {
        TimeLocFormatStr_->select(settings.locationTimeFormat);
    }
    LocFont_ = settings.locationFont;
    showWellColor(settings.locationColor);
    updateFontInfo();
    // Loaded before table_.load, so the flag-bit and layout rows read the fresh word.
    loadTalvorMenuItemFlags();
    table_.load();
}

// The same three effects as the table's flagWord rows, for callers that change the word outside
// the table.
void TalvorMenuViewController::saveTalvorMenuItemFlags() {
    storeFlagWord();
    platform::DistributedNotificationCenter::defaultCenter().post(
        keys::TalvorSettingsUpdatedNotification);
    askUpdateMenu(WorldClocks);
}

void TalvorMenuViewController::toggleMenuItems(int tag, bool on) {
    // The tag is reduced modulo 32, so the shift stays in range; tag 35 maps to bit 3.
    const quint32 bit = 1u << (static_cast<unsigned>(tag) % 32u);
    TalvorMenuItemFlags = on ? (TalvorMenuItemFlags | bit) : (TalvorMenuItemFlags & ~bit);
    saveTalvorMenuItemFlags();
}

// Goes through the table row, so the pop-up, the word and the row's effects change together.
void TalvorMenuViewController::setLocationOrder(int item) {
    if (item < 0 || item >= static_cast<int>(kLocationOrderCodes.size())) {
        return;
    }
    table_.apply(QStringLiteral("format"), item);
}

// The id must match a row id in makeRows; calls before the view is loaded are dropped.
void TalvorMenuViewController::applyBox(const char* id, bool on) {
    if (doneLoadNib_) {
        table_.apply(QString::fromLatin1(id), on);
    }
}

void TalvorMenuViewController::setDropShadow(bool on) {
    applyBox("dropShadowMenuItem", on);
}

void TalvorMenuViewController::setHideCountry(bool on) {
    applyBox("hideCountryName", on);
}

void TalvorMenuViewController::showLocation(bool on) {
    applyBox("showLocation", on);
}

void TalvorMenuViewController::showIP(bool on) {
    applyBox("showIP", on);
}

void TalvorMenuViewController::showIPV4IP(bool on) {
    applyBox("showIPV4IP", on);
}

void TalvorMenuViewController::showIPV6IP(bool on) {
    applyBox("showIPV6IP", on);
}

void TalvorMenuViewController::showInternalIP(bool on) {
    applyBox("showInternalIP", on);
}

void TalvorMenuViewController::actShowOnlineInfo(bool on) {
    applyBox("showOnlineInfo", on);
}

void TalvorMenuViewController::setNetworkIP(bool on) {
    if (!doneLoadNib_) {
        platform::log(QStringLiteral("setNetworkIP pre nib load"));
        return;
    }
    applyBox("showNetworkIP", on);
}

// The address is trimmed before comparing; if it matches the stored text nothing is written and no
// rebuild is asked. Otherwise it is written, synced and the ExternalIP group is rebuilt.
void TalvorMenuViewController::setIPEchoURL() {
    const QString address = ipEchoURL_ ? ipEchoURL_->text().trimmed() : QString();
    if (address == PreferenceDomain::readText(keys::IPEchoURL, QString())) {
        return;
    }
    PreferenceDomain::writeText(keys::IPEchoURL, address);
    PreferenceDomain::synchronize(QStringLiteral("storing the IP-echo address failed"));
    perform(updateMenu(ExternalIP));
}

// Signals are blocked while the current font is set, so opening the panel does not feed back
// through changeFont and store the unchanged font. Returns null when the field does not exist.
QFontDialog* TalvorMenuViewController::setFont() {
    if (!fontText_) {
        return nullptr;
    }
    QFontDialog* panel = fontText_->openFontPanel();
    const QSignalBlocker quiet(panel);
    panel->setCurrentFont(LocFont_);
    return panel;
}

// A choice above MaxLocFontSize is clamped and pushed back into the panel with signals blocked, so
// the panel shows the stored size without calling this again.
void TalvorMenuViewController::changeFont(const QFont& chosen, QFontDialog* panel) {
    QFont font = chosen;
    if (font.pointSizeF() > MaxLocFontSize) {
        font.setPointSizeF(MaxLocFontSize);
        if (panel != nullptr) {
            const QSignalBlocker quiet(panel);
            panel->setCurrentFont(font);
        }
    }
    LocFont_ = font;
    timeSettings().locationFont = font;
    timeSettings().writePrefsAndSync();
    updateFontInfo();
}

// Non-modal and button-less: every currentColorChanged is stored live by changeColor, and the
// dialog deletes itself when closed.
void TalvorMenuViewController::setColor() {
    QWidget* parent = viewIfLoaded();
    auto* panel = new QColorDialog(wellColor_, parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QColorDialog::ShowAlphaChannel);
    panel->setOption(QColorDialog::NoButtons);
    connect(panel, &QColorDialog::currentColorChanged, this,
            &TalvorMenuViewController::changeColor);
    platform::placeInFreeArea(*panel, parent);
    panel->show();
    // Escape is its only way out, and keys reach it only as the active window: nothing else
    // makes it so where no window manager runs.
    panel->raise();
    panel->activateWindow();
}

// updateFontInfo runs after the colour change so the font field's ink is re-chosen against the new
// colour.
void TalvorMenuViewController::changeColor(const QColor& color) {
    showWellColor(color);
    timeSettings().locationColor = color;
    timeSettings().writePrefsAndSync();
    updateFontInfo();
}

// The colour is recorded even when the well does not exist, because updateFontInfo and
// saveViewSettings read wellColor_. HexArgb keeps the alpha the dialog allows.
void TalvorMenuViewController::showWellColor(const QColor& color) {
    wellColor_ = color;
    if (menuColor_) {
        // A border of its own makes the style paint the background flat: without one the
        // button's bevel lightens it (pure red showed as a pale red).
        menuColor_->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; border: 1px solid palette(mid); "
                           "border-radius: 2px; }")
                .arg(color.name(QColor::HexArgb)));
    }
}

// Shows family and size in the chosen font itself, with ink picked by ReadableInk against the
// location colour.
void TalvorMenuViewController::updateFontInfo() {
    if (!fontText_) {
        return;
    }
    fontText_->setText(QStringLiteral("%1 %2").arg(
        LocFont_.family(), QString::asprintf("%2.0f", LocFont_.pointSizeF())));
    fontText_->setFont(LocFont_);
    platform::ReadableInk::apply(*fontText_, platform::ReadableInk::Surface::Field, wellColor_);
}

// The panel is shared, so the connection is single-shot: each opening adds exactly one handler,
// and handlers do not pile up across openings.
void TalvorMenuViewController::chooseCustomDate() {
    TalvorCustomDatePanel& panel = TalvorCustomDatePanel::sharedPanel();
    panel.setPatternLanguage(TalvorCustomDatePanel::PatternLanguage::Uts35);
    panel.setSetting(timeSettings().locationTimeFormat);
    connect(&panel, &QDialog::finished, this, &TalvorMenuViewController::chooseCustomLocTimeDidEnd,
            Qt::SingleShotConnection);
    panel.beginSheet(viewIfLoaded() != nullptr ? viewIfLoaded()->window() : nullptr);
}

// 0 is QDialog::Rejected, so a cancel changes nothing; an empty pattern is ignored as well.
void TalvorMenuViewController::chooseCustomLocTimeDidEnd(int returnCode) {
    if (returnCode == 0) {
        return;
    }
    const QString pattern = TalvorCustomDatePanel::sharedPanel().format();
    if (pattern.isEmpty()) {
        return;
    }
    if (TimeLocFormatStr_) {
        TimeLocFormatStr_->select(pattern);
    }
    storeLocationTimeFormat(pattern);
}

// The one writer of the location format used by the pop-up, the custom panel and the composer.
void TalvorMenuViewController::storeLocationTimeFormat(const QString& pattern) {
    timeSettings().locationTimeFormat = pattern;
    timeSettings().writePrefsAndSync();
    // The location lines show the time in this format; without a rebuild they keep the old one.
    askUpdateMenu(WorldClocks);
}

// Separator entries and out-of-range indexes are ignored. selectedPattern receives the current
// format, which it is given to fall back on.
void TalvorMenuViewController::setTimeFormat(int index) {
    if (!TimeLocFormatStr_ || index < 0 || index >= TimeLocFormatStr_->list().entries().size() ||
        FormatList::isSeparator(TimeLocFormatStr_->list().entries().at(index))) {
        return;
    }
    storeLocationTimeFormat(TimeLocFormatStr_->selectedPattern(timeSettings().locationTimeFormat));
}

// The pattern is recomposed from the tokens and rendered at the current time; the add button
// follows whether that render is empty.
void TalvorMenuViewController::updateCustomTimePreview() {
    if (!customTimeTokeField_) {
        return;
    }
    timeString_ = composeTimePattern(customTimeTokeField_->objects());
    const platform::Clock& clock = platform::Clock::shared();
    const QString preview = previewTimePattern(timeString_, clock.now(), clock.currentZone());
    if (customTimePreview_) {
        customTimePreview_->setText(preview);
    }
    if (addToTimeMenu_) {
        addToTimeMenu_->setEnabled(!preview.isEmpty());
    }
}

// Requires both a pattern and a non-empty preview, so only patterns that render can be added; if
// add returns false nothing is stored.
void TalvorMenuViewController::actAddCustomTimeToMenu() {
    if (!TimeLocFormatStr_ || timeString_.isEmpty() || !customTimePreview_ ||
        customTimePreview_->text().isEmpty()) {
        return;
    }
    if (TimeLocFormatStr_->add(timeString_)) {
        storeLocationTimeFormat(
            TimeLocFormatStr_->selectedPattern(timeSettings().locationTimeFormat));
    }
}

// The store happens in deleteSelected's callback, and only when it reports a deletion; the
// pop-up's new selection then becomes the location format.
void TalvorMenuViewController::actDeleteCustomTimeToMenu() {
    if (!TimeLocFormatStr_) {
        return;
    }
    TimeLocFormatStr_->deleteSelected([this](bool deleted) {
        if (deleted) {
            storeLocationTimeFormat(
                TimeLocFormatStr_->selectedPattern(timeSettings().locationTimeFormat));
        }
    });
}

// Passes the pane's top-level window, or null when the view is not loaded; without a delegate hook
// the request does nothing.
void TalvorMenuViewController::locationTimeZoneSetup() {
    if (delegate_.locationTimeZoneSetup) {
        QWidget* view = viewIfLoaded();
        delegate_.locationTimeZoneSetup(view != nullptr ? view->window() : nullptr);
    }
}

// These three route through their table rows, so a programmatic call does the same as clicking the
// button.
void TalvorMenuViewController::resetToDefaults() {
    table_.apply(QStringLiteral("resetToDefaults"));
}

void TalvorMenuViewController::helpBtnClicked() {
    table_.apply(QStringLiteral("helpBtn"));
}

void TalvorMenuViewController::OnVersionNoClicked() {
    table_.apply(QStringLiteral("btnHelpVersionNo"));
}

// Plain concatenation with kHelpHost, so the path needs its leading slash.
QUrl TalvorMenuViewController::page(const QString& path) {
    return QUrl(QLatin1String(kHelpHost) + path);
}

// The delegate's opener takes precedence over the desktop service; either way the result says
// whether it opened.
bool TalvorMenuViewController::openPage(const QUrl& url) const {
    return delegate_.openURL ? delegate_.openURL(url) : QDesktopServices::openUrl(url);
}

// Failure is reported only for local files, which here means the manual; a failed web page is not
// reported.
void TalvorMenuViewController::perform(const PaneCall& call) {
    std::visit(PaneCallHandlers{
                   [this](const PaneRequest::UpdateMenu& r) { askUpdateMenu(r.code); },
                   [this](const PaneRequest::OpenURL& r) {
                       // The pane's only file is its section of the manual.
                       if (!openPage(r.url) && r.url.isLocalFile()) {
                           Manual::sayNotOpened(r.url, viewIfLoaded());
                       }
                   },
                   [this](const PaneRequest::LocationTimeZoneSetup&) { locationTimeZoneSetup(); },
                   // The menu items' rows make no other request.
                   [](const auto&) {}},
               call);
}

void TalvorMenuViewController::askUpdateMenu(qint32 code) const {
    if (delegate_.UpdateMenu) {
        delegate_.UpdateMenu(code);
    }
}

// Copies the shown state of the five listed boxes and the colour back into the settings, then
// writes. A box with no control gives an invalid value and leaves its setting unchanged.
void TalvorMenuViewController::saveViewSettings() {
    if (viewIfLoaded() == nullptr) {
        return;
    }
    platform::debugLog(
        QStringLiteral("saveViewSettings: unloadView Time Menu items saving settings"));
    TalvorTimeSettings& settings = timeSettings();
    if (menuColor_) {
        settings.locationColor = wellColor_;
    }
    const std::pair<const char*, bool*> boxes[] = {
        {"dropShadowMenuItem", &settings.locationHasDropShadow},
        {"hideCountryName", &settings.hideCountryInMenuItems},
        {"showLocation", &settings.showLoctionNames},
        {"showIP", &settings.showIP},
        {"showInternalIP", &settings.showInternalIP},
    };
    for (const auto& [id, value] : boxes) {
        const QVariant shown = table_.shown(QString::fromLatin1(id));
        if (shown.isValid()) {
            *value = shown.toBool();
        }
    }
    settings.writePrefsAndSync();
}

}  // namespace talvor
