/*
 * Runs the settings window: a sidebar of section labels and buttons built from kSidebar, and a
 * scrolling pane area showing one pane at a time. Each button carries a PaneTag, and kRows maps
 * the tag to the class and nib that the PaneFactory makes. The window is built lazily by the first
 * accessor or method that needs it. Pane changes pass through loadPrefsView, which hides colour
 * and font dialogs and writes the time and date models before the old pane is saved and replaced.
 * doOnMain stores the chosen tag in UserDefaults for showPrefs to reopen, while the shortcut
 * methods light a button and load a pane directly, with the IsShow flags letting a second use
 * close what the first opened.
 */
#include "SettingsWindowHost.h"

#include "foundation/TalvorDateSettings.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/Log.h"
#include "platform/SharedInstance.h"
#include "platform/UserDefaults.h"
#include "platform/WindowPlacement.h"
#include "widgets/DVButton.h"
#include "widgets/NamedColors.h"
#include "widgets/WheelGuard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace talvor {
namespace {

using Extra = SettingsPaneRow::Extra;
using B = SidebarButton;
using T = PaneTag;

// Key under which doOnMain stores the chosen pane's tag as an integer; showPrefs treats a stored 0
// as "nothing chosen yet" and opens the first usable row instead.
const QString kLastUsedPrefTag = QStringLiteral("lastUsedPrefTag");

// Tags `aboutView`, `stocks` and `takeABreak` name classes that do not exist: choosing them empties
// the pane area.
constexpr SettingsPaneRow kRows[] = {
    {T::aboutView, "TalvorAboutViewController", "PrefsAbout", "", std::nullopt},
    {T::timeMenu, "TalvorTimeViewController", "PrefDateTime", "Time Menu", B::btnTimeMenu},
    {T::floatingClocks, "TalvorPrefsFloatingViewCtrl", "PrefFloating", "Floating Clocks",
     B::btnFloatingClocks},
    {T::miniCalendar, "TalvorCalendarPrefs", "TalvorCalendarPrefs", "MiniCal/Event/To Do",
     B::btnMiniCalendar},
    {T::menuItems, "TalvorMenuViewController", "PrefsMenu", "Menu Items", B::btnMenuItems},
    {T::alarms, "TalvorAlarmViewController", "alarmSetup", "Alarms", std::nullopt},
    {T::chimes, "TalvorPrefsChimesView", "PrefChimes", "Chimes", B::btnChimesMenu},
    {T::stocks, "TalvorStockViewController", "PrefsStocks", "Stock Portfolio", std::nullopt},
    {T::setTimeZone, "TalvorSetTimeZoneViewCtrl", "PrefsSetTimeZone", "Set TimeZone",
     B::btnSetTimeZone},
    {T::applicationsMenu, "TalvorASMViewCtrl", "PrefASM", "Applications Menu", B::btnASM},
    {T::take5, "TalvorTake5WindowsController", "TalvorTake5WindowsController", "Take 5",
     B::btnAlarm},
    {T::about, "TalvorPrefsMenuExtra", "PrefsMenuExtras", "About", B::btnAbout},
    {T::takeABreak, "TalvorTakeABreakViewController", "TalvorTakeABreakViewController",
     "Take A Break", B::btnAppMenuItems},
    {T::minnow, "TCalendarPrefs", "TCalendarPrefs", "Minnow", B::btnMinnowCalendar},
    {T::dateDifference, "DateDiffPrefCalculator", "DateDiffPrefCalculator", "Date Difference",
     B::btnDateDifference},
    {T::countDown, "CountDownTimerViewController", "CountDownTimerViewController",
     "Countdown Timer", B::btnCountDown},
    {T::createAlarm, "AlarmSetController", "AlarmSetController", "Create Alarm", B::btnCreateAlarm,
     Extra::becomesTheAlarmEditor},
    {T::globalScheduler, "GlobalSchedulerViewController", "GlobalSchedulerViewController",
     "Global Scheduler", B::btnGlobalScheduler},
    {T::feedback, "FeedbakReviewUpdateVC", "FeedbakReviewUpdateVC", "Feedback", B::btnFeedback},
    {T::menubarCalendar, "MenuCalendarPrefs", "MenuCalendarPrefs", "Menubar Calendar",
     B::btnMenuCalendar},
    {T::general, "AdvancedPrefVC", "AdvancedPrefVC", "General", B::btnAdvanced},
    {T::dateMenu, "TalvorDateViewController", "PrefDateDMY", "Date Menu", B::btnDateMenu},
    {T::lightDark, "SwitchLightDarkVC", "SwitchLightDarkVC", "Light/Dark Mode",
     B::btnSwitchLightDark},
    {T::todo, "TalvorTodoViewController", "TalvorTodoViewController", "To Do", B::btnTodo},
};

// The sidebar from top to bottom: a section label starts a group.
struct SidebarEntry {
    // Set only on label entries, which also carry sectionTitle and T::none; buildWindow
    // dereferences button on every other entry, so a non-label entry must name a button and a tag
    // present in kRows.
    std::optional<SectionLabel> section;
    const char* sectionTitle;
    std::optional<SidebarButton> button;
    PaneTag tag;
};

// buildWindow adds widgets in this order, and firstUsableRow searches in this order, so moving an
// entry changes both the layout and which pane a first opening shows.
constexpr SidebarEntry kSidebar[] = {
    {std::nullopt, nullptr, B::btnAdvanced, T::general},
    {std::nullopt, nullptr, B::btnFeedback, T::feedback},
    {SectionLabel::textTime, QT_TRANSLATE_NOOP("talvor::SettingsWindowHost", "Time"), std::nullopt,
     T::none},
    {std::nullopt, nullptr, B::btnTimeMenu, T::timeMenu},
    {std::nullopt, nullptr, B::btnMenuItems, T::menuItems},
    {std::nullopt, nullptr, B::btnFloatingClocks, T::floatingClocks},
    {std::nullopt, nullptr, B::btnChimesMenu, T::chimes},
    {std::nullopt, nullptr, B::btnAlarm, T::take5},
    {std::nullopt, nullptr, B::btnCreateAlarm, T::createAlarm},
    {std::nullopt, nullptr, B::btnCountDown, T::countDown},
    {std::nullopt, nullptr, B::btnGlobalScheduler, T::globalScheduler},
    {std::nullopt, nullptr, B::btnSetTimeZone, T::setTimeZone},
    {std::nullopt, nullptr, B::btnSwitchLightDark, T::lightDark},
    {SectionLabel::textDate, QT_TRANSLATE_NOOP("talvor::SettingsWindowHost", "Date"), std::nullopt,
     T::none},
    {std::nullopt, nullptr, B::btnDateMenu, T::dateMenu},
    {std::nullopt, nullptr, B::btnDateDifference, T::dateDifference},
    {std::nullopt, nullptr, B::btnMenuCalendar, T::menubarCalendar},
    {std::nullopt, nullptr, B::btnMinnowCalendar, T::minnow},
    {std::nullopt, nullptr, B::btnMiniCalendar, T::miniCalendar},
    {std::nullopt, nullptr, B::btnTodo, T::todo},
    {SectionLabel::textApplications,
     QT_TRANSLATE_NOOP("talvor::SettingsWindowHost", "Applications"), std::nullopt, T::none},
    {std::nullopt, nullptr, B::btnASM, T::applicationsMenu},
    {SectionLabel::textMisc, QT_TRANSLATE_NOOP("talvor::SettingsWindowHost", "Misc"), std::nullopt,
     T::none},
    {std::nullopt, nullptr, B::btnAbout, T::about},
    // Its pane has no class; the button stays for the painting but is not offered.
    {std::nullopt, nullptr, B::btnAppMenuItems, T::takeABreak},
};

// Maps a 0–255 level to an opaque grey in the 0–1 range, e.g. grey(238) gives 238/255 ≈ 0.933 in
// each channel.
QColor grey(int level) {
    return QColor::fromRgbF(level / 255.0f, level / 255.0f, level / 255.0f, 1.0f);
}
// kSelected lights the chosen button in the light look; kOthers paints the other buttons and also
// the light sidebar surface in paintSidebarSurface.
const QColor kSelected = grey(238);
const QColor kOthers = grey(225);
// The opening of the window and two of its shortcuts paint a shade lighter.
const QColor kOthersOnOpening = grey(226);
// The dark look's sidebar: a dark surface under light titles.
const QColor kDarkSurface(36, 36, 39);
const QColor kDarkSectionText(232, 232, 232);

// The pair handed to paintSidebar: the lit button's colour and the colour of every other button.
struct SidebarColours {
    QColor selected;
    QColor others;
};
// In the dark look the unlit buttons are transparent so the dark surface from paintSidebarSurface
// shows through them.
SidebarColours sidebarColours(bool dark) {
    if (dark) {
        return {NamedColors::lightGrayColor(), QColor(Qt::transparent)};
    }
    return {kSelected, kOthers};
}

// A pane may have opened a colour or font dialog; it must not outlive the pane.
void closeSharedPanels() {
    // Dialogs are only hidden, not deleted, so a later pane can show the same dialog again.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if ((qobject_cast<QColorDialog*>(w) || qobject_cast<QFontDialog*>(w)) && w->isVisible()) {
            w->hide();
        }
    }
}

// What the old pane changed in the time and date settings is stored before it goes.
void writeSettingsModels() {
    // existing() is used so that a model nobody has created is not created just to be written.
    if (TalvorDateSettings* date = SharedInstance<TalvorDateSettings>::existing()) {
        date->writePrefs();
    }
    if (TalvorTimeSettings* time = SharedInstance<TalvorTimeSettings>::existing()) {
        time->writePrefs();
    }
}

// "Talvor Settings", with the pane's title where there is one, then the program's name and
// version, so that a report from a screenshot says which build it came from.
QString settingsWindowTitle(const QString& paneTitle) {
    // With an application name and an empty version, the join gives "Talvor " and trimmed() drops
    // the trailing space; with both empty the program string is empty and no dash is added.
    QString title = paneTitle.isEmpty()
                        ? SettingsWindowHost::tr("Talvor Settings")
                        : SettingsWindowHost::tr("Talvor Settings: %1").arg(paneTitle);
    const QString program =
        QStringList{QCoreApplication::applicationName(), QCoreApplication::applicationVersion()}
            .join(QLatin1Char(' '))
            .trimmed();
    if (!program.isEmpty()) {
        title += QStringLiteral(" \u2014 ") + program;
    }
    return title;
}

}  // namespace

// Top-level window that passes close, activation, look and key events on to its host, which owns
// it through window_.
class SettingsWindowHost::Window : public QWidget {
  public:
    explicit Window(SettingsWindowHost& host) : host_(host) {}

  protected:
    // paneWillHide runs before accept(), while the window still counts as visible, so its
    // visibility check passes and the pane hears viewWillHide.
    void closeEvent(QCloseEvent* event) override {
        if (host_.windowShouldClose()) {
            host_.paneWillHide();
            event->accept();
        } else {
            event->ignore();
        }
    }
    void changeEvent(QEvent* event) override {
        // Runs on each activation, so a pane can hear viewDidShow many times without being
        // reloaded.
        if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
            host_.paneShownAgain();
        }
        // The look changed: the application's palette comes with it.
        if (event->type() == QEvent::PaletteChange) {
            // followLook returns at once while sidebarArea_ is still null, so palette changes
            // during buildWindow are harmless.
            host_.followLook();
        }
        QWidget::changeEvent(event);
    }
    // An Escape no control of the window used closes it: without a window manager there is
    // no title bar to close it by. Only while it has the keyboard: without a window manager
    // the keys go to whatever window is under the pointer once the one that had them closes,
    // and an Escape held to close the tutorial over this window would close this one too.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
            isActiveWindow()) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

  private:
    SettingsWindowHost& host_;
};

// The pane area: lays its pane out again whenever its size changes.
class SettingsWindowHost::PaneArea : public QScrollArea {
  public:
    // Scroll area whose resizes refit the current pane through the host's fitPane.
    PaneArea(SettingsWindowHost& host, QWidget* parent) : QScrollArea(parent), host_(host) {}

  protected:
    // The base class runs first so that fitPane reads the viewport's new size, not the old one.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        host_.fitPane();
    }

  private:
    SettingsWindowHost& host_;
};

// Nothing is built here; the window and its widgets come from buildWindow on first use.
SettingsWindowHost::SettingsWindowHost(SettingsWindowHostDelegate& delegate, PaneFactory panes)
    : delegate_(delegate), panes_(std::move(panes)) {}

SettingsWindowHost::~SettingsWindowHost() {
    // The pane's view lives in the window; it goes with its pane, before the window.
    viewCtrl_.reset();
}

std::span<const SettingsPaneRow> SettingsWindowHost::paneRows() {
    return kRows;
}

// Linear search returning the first row with the tag; nullptr for tags without a row, such as
// T::none on label entries.
const SettingsPaneRow* SettingsWindowHost::paneRow(PaneTag tag) {
    const auto it = std::find_if(std::begin(kRows), std::end(kRows),
                                 [tag](const SettingsPaneRow& r) { return r.tag == tag; });
    return it == std::end(kRows) ? nullptr : &*it;
}

// Every accessor calls this, so callers need no particular order: whichever comes first builds the
// window.
void SettingsWindowHost::ensureWindow() const {
    if (!window_) {
        // Building changes what the accessors show, not what the host is.
        const_cast<SettingsWindowHost*>(this)->buildWindow();
    }
}

QWidget* SettingsWindowHost::window() const {
    ensureWindow();
    return window_.get();
}

QWidget* SettingsWindowHost::placeHolderView() const {
    ensureWindow();
    return placeHolderView_;
}

QScrollArea* SettingsWindowHost::paneArea() const {
    ensureWindow();
    return paneArea_;
}

QScrollArea* SettingsWindowHost::sidebarArea() const {
    ensureWindow();
    return sidebarArea_;
}

// Slots are filled by buildWindow from the sidebar entry naming that button, so the index is the
// enum's value.
DVButton* SettingsWindowHost::button(SidebarButton which) const {
    ensureWindow();
    return buttons_.at(static_cast<size_t>(which));
}

QLabel* SettingsWindowHost::label(SectionLabel which) const {
    ensureWindow();
    return labels_.at(static_cast<size_t>(which));
}

// Layout: the sidebar's scroll area on the left at a fixed width, and the pane area on the right
// taking all remaining width through stretch factor 1.
void SettingsWindowHost::buildWindow() {
    window_ = std::make_unique<Window>(*this);
    window_->setObjectName(QStringLiteral("SettingsWindow"));
    window_->setWindowTitle(settingsWindowTitle(QString()));
    window_->setMinimumSize(kMinimumSize);
    window_->resize(kDefaultSize);
    auto* layout = new QHBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebar = new QWidget();
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(180);
    sidebar->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(8, 10, 8, 10);
    column->setSpacing(1);
    // A label entry fills its labels_ slot and adds a bold title; any other entry makes a flat
    // button titled with its row's trimmed title, e.g. "MiniCal/Event/To Do".
    for (const SidebarEntry& entry : kSidebar) {
        if (entry.section) {
            auto* text = new QLabel(tr(entry.sectionTitle), sidebar);
            QFont bold = text->font();
            bold.setBold(true);
            text->setFont(bold);
            text->setContentsMargins(4, 8, 0, 2);
            labels_.at(static_cast<size_t>(*entry.section)) = text;
            column->addWidget(text);
            continue;
        }
        // Not checked for null: relies on every button entry's tag being present in kRows.
        const SettingsPaneRow* row = paneRow(entry.tag);
        auto* b = new DVButton(QString::fromUtf8(row->title).trimmed(), sidebar);
        b->setFlat(true);
        b->setProperty("tag", static_cast<int>(entry.tag));
        b->setBackgroundColor(kOthers);
        b->setFixedHeight(22);
        // A button whose class the factory does not have stays hidden but keeps its slot, so
        // button() and paintSidebar still reach it.
        b->setVisible(panes_.contains(QString::fromLatin1(row->className)));
        const PaneTag tag = entry.tag;
        // A click takes the same path as changeSettings, so the tag is also stored as the last
        // used pane.
        connect(b, &QPushButton::clicked, this, [this, tag] { doOnMain(tag); });
        buttons_.at(static_cast<size_t>(*entry.button)) = b;
        column->addWidget(b);
    }
    column->addStretch(1);
    // A short screen scrolls the sidebar rather than cutting off its last buttons.
    sidebarArea_ = new QScrollArea(window_.get());
    sidebarArea_->setObjectName(QStringLiteral("sidebarArea"));
    sidebarArea_->setFrameShape(QFrame::NoFrame);
    sidebarArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebarArea_->setWidgetResizable(true);
    sidebarArea_->setWidget(sidebar);
    // Room for the vertical scroll bar is added to the sidebar's width so that a shown scroll bar
    // does not narrow the buttons.
    sidebarArea_->setFixedWidth(sidebar->width() +
                                sidebarArea_->verticalScrollBar()->sizeHint().width());
    sidebarArea_->setAutoFillBackground(true);
    // Needs sidebarArea_ and its widget both set, hence only after setWidget.
    paintSidebarSurface();
    layout->addWidget(sidebarArea_);

    // The desktop keys every theme agrees on: Ctrl+Q quits the application, Ctrl+W closes
    // the window.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window_.get());
    // quit_ may be empty, in which case Ctrl+Q does nothing.
    connect(quit, &QShortcut::activated, this, [this] {
        if (quit_) {
            quit_();
        }
    });
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window_.get());
    // Goes through close(), so closeEvent runs and the pane hears viewWillHide as with any other
    // way of closing.
    connect(close, &QShortcut::activated, this, [this] { closeWindow(); });

    paneArea_ = new PaneArea(*this, window_.get());
    paneArea_->setObjectName(QStringLiteral("paneArea"));
    paneArea_->setFrameShape(QFrame::NoFrame);
    // Panes are reparented into this placeholder; fitPane sizes it so the scroll area knows how
    // far to scroll.
    placeHolderView_ = new QWidget();
    placeHolderView_->setObjectName(QStringLiteral("placeHolderView"));
    paneArea_->setWidget(placeHolderView_);
    layout->addWidget(paneArea_, 1);
    // Scrolling a pane must not change the menus and fields that pass under the pointer.
    WheelGuard::install(*window_);
}

// Sizes the placeholder to at least the viewport, and the live pane to at least its wanted size: a
// 600x900 pane in a 700x500 viewport gets 700x900, so only vertical scrolling appears.
void SettingsWindowHost::fitPane() {
    const QSize area = paneArea_->viewport()->size();
    QSize content = area;
    QWidget* view = currentView_;
    // A URL label is not a pane's view, so for it the placeholder just matches the viewport and
    // the label keeps its own geometry.
    if (view != nullptr && viewCtrl_ && view == viewCtrl_->viewIfLoaded()) {
        // The pane hangs from the top of the area and fills it, so that what a pane keeps
        // at its foot (the version and help row) sits at the same place on every pane.
        const QRect frame(0, 0, std::max(paneSize_.width(), area.width()),
                          std::max(paneSize_.height(), area.height()));
        view->setGeometry(frame);
        content = content.expandedTo(frame.size());
    }
    placeHolderView_->resize(content);
}

void SettingsWindowHost::fitToScreen() {
    ensureWindow();
    // Without a screen the window keeps its current size.
    const QScreen* screen = window_->screen();
    if (screen == nullptr) {
        return;
    }
    window_->resize(fittedTo(window_->size(), screen->availableGeometry().size()));
}

// The minimum wins over the screen: where the available size minus kFrameAllowance is below
// kMinimumSize in a dimension, that dimension gets kMinimumSize and the window may overhang the
// screen.
QSize SettingsWindowHost::fittedTo(const QSize& size, const QSize& available) {
    return size.boundedTo(available - kFrameAllowance).expandedTo(kMinimumSize);
}

// The size a first showing would get, by the same rule applied to kDefaultSize.
QSize SettingsWindowHost::openingSize(const QSize& available) {
    return fittedTo(kDefaultSize, available);
}

void SettingsWindowHost::paneShownAgain() {
    // Only a pane whose loaded view is the one shown hears this; after a URL or no view, nothing
    // is sent.
    if (viewCtrl_ && currentView_ && currentView_ == viewCtrl_->viewIfLoaded()) {
        viewCtrl_->viewDidShow();
    }
}

void SettingsWindowHost::paneWillHide() {
    // A closed window's pane heard it when the window closed.
    if (window_ && window_->isVisible() && viewCtrl_ && currentView_ &&
        currentView_ == viewCtrl_->viewIfLoaded()) {
        viewCtrl_->viewWillHide();
    }
}

// Every button is reset to others before the selected one is lit, so only one button is ever left
// lit; selected_ is kept so followLook can repaint the same choice after a look change.
void SettingsWindowHost::paintSidebar(std::optional<SidebarButton> selected,
                                      const QColor& selectedColour, const QColor& others) {
    ensureWindow();
    paintSidebarSurface();
    for (DVButton* b : buttons_) {
        b->setBackgroundColor(others);
    }
    selected_ = selected;
    if (selected) {
        button(*selected)->setBackgroundColor(selectedColour);
    }
}

void SettingsWindowHost::paintSidebarSurface() {
    // From the same reading of the look as the buttons' titles: light grey under dark
    // titles, or dark under light ones. Roles not set here follow the window.
    const bool dark = DVButton::isDarkAppearance();
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? kDarkSurface : kOthers);
    if (dark) {
        palette.setColor(QPalette::WindowText, kDarkSectionText);
    }
    sidebarArea_->setPalette(palette);
    sidebarArea_->widget()->setPalette(palette);
}

// Called on palette changes: recomputes the colours for the current look and keeps the button that
// was lit.
void SettingsWindowHost::followLook() {
    if (sidebarArea_ == nullptr) {
        return;  // still being built
    }
    const SidebarColours colours = sidebarColours(DVButton::isDarkAppearance());
    paintSidebar(selected_, colours.selected, colours.others);
}

void SettingsWindowHost::paintForShortcut(SidebarButton selected, const QColor& others) {
    // The light look's shades are the shortcuts' own; the dark look would make them
    // transparent, leaving no row lit, so it has its own.
    if (DVButton::isDarkAppearance()) {
        const SidebarColours colours = sidebarColours(true);
        paintSidebar(selected, colours.selected, colours.others);
        return;
    }
    // Light look: the lit button uses kSelected and the rest get the caller's shade, kOthers or
    // kOthersOnOpening.
    paintSidebar(selected, kSelected, others);
}

void SettingsWindowHost::activateAndOrderFront() {
    ensureWindow();
    // Sizing and placement happen only for a hidden window, so one already shown keeps the size
    // and place the user gave it.
    if (!window_->isVisible()) {
        fitToScreen();
        platform::placeInFreeArea(*window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowHost::closeWindow() {
    // Does not build the window: before the first use there is nothing to close.
    if (window_) {
        window_->close();
    }
}

// The first sidebar button, in sidebar order, whose row has a button and whose class the factory
// makes as a real pane; with the current table that is "General" if the factory makes it fully.
const SettingsPaneRow& SettingsWindowHost::firstUsableRow() const {
    for (const SidebarEntry& entry : kSidebar) {
        const SettingsPaneRow* row = entry.button ? paneRow(entry.tag) : nullptr;
        const QString className = row ? QString::fromLatin1(row->className) : QString();
        if (row && row->selected && panes_.contains(className) &&
            !panes_.isPlaceholder(className)) {
            return *row;
        }
    }
    // Falls back to the Time Menu row even when the factory cannot make it.
    return *paneRow(PaneTag::timeMenu);
}

void SettingsWindowHost::showPrefs() {
    // Only a stored 0 counts as a first opening.
    const qint64 stored = platform::UserDefaults::standard().integerForKey(kLastUsedPrefTag);
    if (stored == 0) {
        // A first opening shows a pane with controls, not one that only says it is coming.
        const SettingsPaneRow& row = firstUsableRow();
        if (row.selected) {
            paintForShortcut(*row.selected, kOthersOnOpening);
        } else {
            paintSidebar(std::nullopt, kSelected, kOthersOnOpening);
        }
        // Only the count-down flag is cleared on this path; the doOnMain path clears all four.
        IsShowCountDown = false;
        loadPrefsView(QString::fromLatin1(row.className), QString::fromLatin1(row.nibName),
                      QString::fromUtf8(row.title));
        activateAndOrderFront();
        return;
    }
    // The stored 64-bit value is clamped into the int range before the enum cast, e.g. 2^40
    // becomes INT_MAX; a tag with no row then loads nothing but the window is still shown.
    doOnMain(static_cast<PaneTag>(std::clamp<qint64>(stored, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max())));
}

// Sidebar choice and restore path: clears the lit button and all shortcut flags, stores the tag,
// lights the row's button, loads its pane, then shows the window.
void SettingsWindowHost::doOnMain(PaneTag tag) {
    const SidebarColours colours = sidebarColours(DVButton::isDarkAppearance());
    paintSidebar(std::nullopt, colours.selected, colours.others);
    IsShowDateDiff = false;
    IsShowCreateAlarm = false;
    IsShowGlobalScheduler = false;
    // Another pane replaces the count-down's: its shortcut then opens it again.
    IsShowCountDown = false;

    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Stored and synchronized before loading, even for a tag with no row, so the next showPrefs
    // asks for it again.
    defaults.setInteger(static_cast<int>(tag), kLastUsedPrefTag);
    defaults.synchronize();

    // A tag without a row leaves the previous pane in place with no button lit.
    if (const SettingsPaneRow* row = paneRow(tag)) {
        // Rows without a button (aboutView, alarms, stocks) load with no button lit.
        if (row->selected) {
            button(*row->selected)->setBackgroundColor(colours.selected);
            selected_ = row->selected;
        }
        loadPrefsView(QString::fromLatin1(row->className), QString::fromLatin1(row->nibName),
                      QString::fromUtf8(row->title));
        // The shortcut flags stay clear: a pane chosen here is the user's, which a menu item
        // that toggles it must not close.
        if (row->extra == Extra::becomesTheAlarmEditor) {
            // No pane or no alarm editor leaves the delegate's editor as it was.
            if (AlarmEditor* editor = viewCtrl_ ? viewCtrl_->alarmEditor() : nullptr) {
                delegate_.SetAlarmPrefSetControllerDelegate(editor);
            }
        }
    }
    activateAndOrderFront();
}

// Queued on the host, so doOnMain runs on a later turn of the event loop of the host's thread,
// never within the caller.
void SettingsWindowHost::changeSettings(PaneTag tag) {
    QMetaObject::invokeMethod(
        this, [this, tag] { doOnMain(tag); }, Qt::QueuedConnection);
}

void SettingsWindowHost::loadPrefsView(const QString& className,
                                       const std::optional<QString>& nibName,
                                       const QString& title) {
    // Dialogs are hidden and models written before loadPane asks the old pane to save and replaces
    // it.
    closeSharedPanels();
    writeSettingsModels();
    if (nibName) {
        loadPane(className, *nibName, title);
    } else {
        loadURL(className, title);
    }
}

// Order: the old pane hears viewWillHide and saves, the factory makes the new one, the old view is
// removed, and the new view is sized, shown and titled before it hears viewDidShow.
void SettingsWindowHost::loadPane(const QString& className, const QString& nibName,
                                  const QString& title) {
    ensureWindow();
    paneWillHide();
    if (viewCtrl_ && viewCtrl_->respondsToSaveViewSettings()) {
        viewCtrl_->saveViewSettings();
    }
    if (viewCtrl_) {
        platform::debugLog(
            QStringLiteral("unloading %1 - %2").arg(viewCtrl_->className(), viewCtrl_->title()));
    }
    platform::debugLog(QStringLiteral("\n\tLoading %1 viewCtrl %2\n").arg(nibName, className));
    // Assigning the factory's result drops the old controller; a null result is handled as "no
    // view" below.
    viewCtrl_ = panes_.make(className, nibName);
    QWidget* view = viewCtrl_ ? viewCtrl_->view() : nullptr;
    // With no view the placeholder is emptied and the window keeps its previous title.
    if (view == nullptr) {
        platform::log(QStringLiteral("no view"));
        removeSubview();
        currentView_ = nullptr;
        fitPane();
        return;
    }
    // A factory that hands back the view already shown gets no new title and no second
    // viewDidShow.
    if (view == currentView_) {
        return;
    }
    // Never less than its layout needs: a short window scrolls the pane instead.
    paneSize_ = view->size().expandedTo(view->sizeHint()).expandedTo(view->minimumSizeHint());
    // viewCtrl_ is already the new pane here, so any old child of the placeholder that is not the
    // new view is scheduled for deletion.
    removeSubview();
    platform::debugLog(QStringLiteral("adding subview %1\n").arg(className));
    view->setParent(placeHolderView_);
    // The filter sees the view's LayoutRequest events, so a pane that grows is refitted by
    // eventFilter.
    view->installEventFilter(this);
    currentView_ = view;
    fitPane();
    // A new pane starts scrolled to its top-left corner.
    paneArea_->ensureVisible(0, 0);
    view->show();
    // Some callers name no title, some pad theirs: the pane's own name stands in.
    QString shownTitle = title.trimmed();
    if (shownTitle.isEmpty()) {
        shownTitle = viewCtrl_->title().trimmed();
    }
    window_->setWindowTitle(settingsWindowTitle(shownTitle));
    window_->update();
    viewCtrl_->viewDidShow();
}

void SettingsWindowHost::loadURL(const QString& url, const QString& title) {
    ensureWindow();
    platform::log(QStringLiteral("Opening URL %1 no nib").arg(url));
    // An empty URL clears the pane area without refitting or retitling.
    if (url.isEmpty()) {
        removeSubview();
        currentView_ = nullptr;
        return;
    }
    // A file URL is opened by the delegate as a local path; the pane area is left empty.
    if (url.startsWith(QLatin1String("file://"))) {
        const QUrl file(url);
        platform::debugLog(QStringLiteral("target file: %1").arg(file.toLocalFile()));
        delegate_.openURL(QUrl::fromLocalFile(file.toLocalFile()));
        removeSubview();
        currentView_ = nullptr;
        return;
    }
    // A web URL is opened by the delegate and a centred note replaces the pane.
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))) {
        delegate_.openURL(QUrl(url));
        removeSubview();
        const QSize area = placeHolderView_->size();
        auto* opened =
            new QLabel(tr("Opened '%1' in default browser.").arg(title), placeHolderView_);
        // In a 700x500 placeholder the note gets geometry (16, 234, 668, 32): 16 from each side,
        // vertically centred.
        opened->setGeometry(16, (area.height() - 32) / 2, area.width() - 32, 32);
        opened->setToolTip(url);
        opened->setAlignment(Qt::AlignCenter);
        opened->setTextInteractionFlags(Qt::NoTextInteraction);
        opened->show();
        // The note becomes currentView_ but is not a pane's view, so fitPane and paneShownAgain
        // pass it over and removeSubview later deletes it.
        currentView_ = opened;
        return;
    }
    // Any other string opens nothing; only the current view is stretched to its parent.
    if (currentView_ && currentView_->parentWidget()) {
        currentView_->setGeometry(QRect(QPoint(0, 0), currentView_->parentWidget()->size()));
    }
}

void SettingsWindowHost::removeSubview() {
    ensureWindow();
    // Ends any editing in the pane before its view leaves.
    QWidget* focus = QApplication::focusWidget();
    // Only focus inside the placeholder is cleared, so focus elsewhere (the sidebar) is untouched.
    if (focus && placeHolderView_->isAncestorOf(focus)) {
        focus->clearFocus();
    }
    const QList<QWidget*> shown =
        placeHolderView_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Only the first direct child is taken out; it is hidden, unhooked from the filter and
    // unparented before deciding whether to delete it.
    if (!shown.isEmpty()) {
        QWidget* first = shown.first();
        first->hide();
        first->removeEventFilter(this);
        first->setParent(nullptr);
        // A pane's view belongs to its pane; anything else shown here belongs to the window.
        if (!viewCtrl_ || first != viewCtrl_->viewIfLoaded()) {
            first->deleteLater();
        }
    }
    placeHolderView_->update();
}

// Refits only when the wanted size really changed, so a refit that triggers another layout request
// does not loop; events are never consumed.
bool SettingsWindowHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && watched == currentView_) {
        const QSize asked = currentView_->sizeHint().expandedTo(currentView_->minimumSizeHint());
        if (asked != paneSize_) {
            paneSize_ = asked;
            fitPane();
        }
    }
    return QObject::eventFilter(watched, event);
}

// The pointer stays owned by the host and is valid only until the next pane load replaces
// viewCtrl_.
PreferencePane* SettingsWindowHost::returnViewController() const {
    platform::log(QStringLiteral("return view controller: %1")
                      .arg(viewCtrl_ ? viewCtrl_->className() : QStringLiteral("(null)")));
    return viewCtrl_.get();
}

QString SettingsWindowHost::returnViewControllerName() const {
    return viewCtrl_ ? viewCtrl_->className() : QString();
}

// Returns true without exception; clearing the four flags makes the next shortcut use open its
// pane rather than close the window.
bool SettingsWindowHost::windowShouldClose() {
    IsShowDateDiff = false;
    IsShowCreateAlarm = false;
    IsShowGlobalScheduler = false;
    IsShowCountDown = false;
    return true;
}

void SettingsWindowHost::closeMinnowCalendar() {
    QWidget* minnow = delegate_.minnowCalendarWindow();
    if (minnow && minnow->isVisible()) {
        minnow->hide();
    }
}

// The start of loadPane without a replacement: the pane hears viewWillHide only if the window is
// shown, then saves if it can.
void SettingsWindowHost::saveOpenPane() {
    paneWillHide();
    if (viewCtrl_ && viewCtrl_->respondsToSaveViewSettings()) {
        viewCtrl_->saveViewSettings();
    }
}

// ---- shortcuts

bool SettingsWindowHost::closeWhatItOpened(bool& openedByItem, const char* className) {
    // The pane the item opened may have gone meanwhile: another shortcut replaced it (the
    // sidebar clears the flag itself), or the window was hidden without closing.
    const bool stillShown = openedByItem && window_ && window_->isVisible() &&
                            returnViewControllerName() == QLatin1String(className);
    // E.g. Create Alarm used twice with the window up: the first use opens the pane and sets the
    // flag, the second closes the window and returns true.
    if (stillShown) {
        closeWindow();
    }
    // Cleared in both cases; when nothing was closed the caller opens the pane and sets the flag
    // again.
    openedByItem = false;
    return stillShown;
}

// Unlike doOnMain, this path neither stores the tag nor clears the shortcut flags.
void SettingsWindowHost::showFeedbackPrefs() {
    paintForShortcut(B::btnFeedback, kOthersOnOpening);
    loadPrefsView(QStringLiteral("FeedbakReviewUpdateVC"), QStringLiteral("FeedbakReviewUpdateVC"),
                  QStringLiteral("Feedback"));
    activateAndOrderFront();
}

void SettingsWindowHost::showMenubarCalendarPrefs() {
    paintForShortcut(B::btnMenuCalendar, kOthersOnOpening);
    loadPrefsView(QStringLiteral("MenuCalendarPrefs"), QStringLiteral("MenuCalendarPrefs"),
                  QStringLiteral("Menubar Calendar"));
    activateAndOrderFront();
}

void SettingsWindowHost::showMinnowCalendarPrefs() {
    // Unlike Feedback and Menubar Calendar, the others are painted in the regular shade, not the
    // opening one.
    paintForShortcut(B::btnMinnowCalendar, kOthers);
    loadPrefsView(QStringLiteral("TCalendarPrefs"), QStringLiteral("TCalendarPrefs"),
                  QStringLiteral("Minnow"));
    activateAndOrderFront();
}

void SettingsWindowHost::showAppMenuPreferences() {
    // showPrefs loads the stored pane and shows the window; the Applications Menu pane then
    // replaces it, so two panes are loaded in turn.
    showPrefs();
    paintForShortcut(B::btnASM, kOthers);
    loadPrefsView(QStringLiteral("TalvorASMViewCtrl"), QStringLiteral("PrefASM"),
                  QStringLiteral("Applications Menu"));
}

void SettingsWindowHost::showDateDifferenceCalculator() {
    if (closeWhatItOpened(IsShowDateDiff, "DateDiffPrefCalculator")) {
        return;
    }
    // showPrefs can go through doOnMain, which clears the flags, so the flag is set only after it.
    showPrefs();
    IsShowDateDiff = true;
    paintForShortcut(B::btnDateDifference, kOthers);
    loadPrefsView(QStringLiteral("DateDiffPrefCalculator"),
                  QStringLiteral("DateDiffPrefCalculator"), QStringLiteral("Date Difference"));
}

void SettingsWindowHost::showLocationsPrefs() {
    showPrefs();
    paintForShortcut(B::btnMenuItems, kOthers);
    // Skips the reload when the menu pane is already the current one, so it keeps its state.
    if (returnViewControllerName() != QLatin1String("TalvorMenuViewController")) {
        loadPrefsView(QStringLiteral("TalvorMenuViewController"), QStringLiteral("PrefsMenu"),
                      QStringLiteral("Menu Items"));
    }
}

void SettingsWindowHost::showCountDownTimer() {
    if (closeWhatItOpened(IsShowCountDown, "CountDownTimerViewController")) {
        return;
    }
    showPrefs();
    IsShowCountDown = true;
    paintForShortcut(B::btnCountDown, kOthers);
    loadPrefsView(QStringLiteral("CountDownTimerViewController"),
                  QStringLiteral("CountDownTimerViewController"),
                  QStringLiteral("Countdown Timer"));
}

void SettingsWindowHost::showGlobalScheduler() {
    showPrefs();
    // There is no closeWhatItOpened check here, so a second use reloads the pane instead of
    // closing the window; the title differs from the row's "Global Scheduler".
    IsShowGlobalScheduler = true;
    paintForShortcut(B::btnGlobalScheduler, kOthers);
    loadPrefsView(QStringLiteral("GlobalSchedulerViewController"),
                  QStringLiteral("GlobalSchedulerViewController"),
                  QStringLiteral("Global Scheduler Preferences"));
}

void SettingsWindowHost::showCreateAlarm() {
    if (closeWhatItOpened(IsShowCreateAlarm, "AlarmSetController")) {
        return;
    }
    showPrefs();
    IsShowCreateAlarm = true;
    paintForShortcut(B::btnCreateAlarm, kOthers);
    loadPrefsView(QStringLiteral("AlarmSetController"), QStringLiteral("AlarmSetController"),
                  QStringLiteral("Create Alarm"));
}

void SettingsWindowHost::showTake5Prefrences() {
    // The Take 5 row's button in kRows is btnAlarm, so that is the one lit here.
    paintForShortcut(B::btnAlarm, kOthers);
    loadPrefsView(QStringLiteral("TalvorTake5WindowsController"),
                  QStringLiteral("TalvorTake5WindowsController"), QStringLiteral("Take 5"));
    activateAndOrderFront();
}

void SettingsWindowHost::showLightDarkModePrefrences() {
    paintForShortcut(B::btnSwitchLightDark, kOthers);
    loadPrefsView(QStringLiteral("SwitchLightDarkVC"), QStringLiteral("SwitchLightDarkVC"),
                  QStringLiteral("Light/Dark Mode"));
    activateAndOrderFront();
}

}  // namespace talvor
