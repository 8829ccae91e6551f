/*
 * Runs one format-item preference pane from a FormatItemTable spec: sections of settings, a format
 * pop-up with custom, delete and compose paths, a font field and light/dark colour wells. Every
 * user change writes into spec_ and then calls spec_.commit(). showSettings pushes spec_ back into
 * the widgets, and reloadAfterReset re-reads the stored values first. The widget members stay null
 * until loadView builds them, which is why each updater checks them. Dark mode is followed through
 * a distributed-notification observer: only the well of the current appearance is enabled, and the
 * preview and font field take that appearance's colour.
 */
#include "FormatItemPane.h"

#include "FormatPaneParts.h"
#include "platform/Clock.h"
#include "platform/ColorContrast.h"
#include "platform/DistributedNotificationCenter.h"
#include "services/SystemEventNames.h"
#include "widgets/FontTextField.h"
#include "widgets/TalvorCustomDatePanel.h"

#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace talvor {

// Gives the table the pane's hooks: syncing spec_, posting a named distributed notification
// through the delegate, the PaneCall handler and the reload after a reset.
FormatItemPane::FormatItemPane(const FormatItemTable& table, QString nibName, PaneDelegate delegate)
    : PreferencePane(QString::fromLatin1(table.className), std::move(nibName),
                     QString::fromLatin1(table.title)),
      spec_(table),
      delegate_(std::move(delegate)),
      table_(table.context, table.rows(),
             {[this] { spec_.sync(); },
              [this](const QString& name) { delegate_.postDistributed(name); },
              [this](const PaneCall& call) { perform(call); }, [this] { reloadAfterReset(); }}) {}

FormatItemPane::~FormatItemPane() = default;

std::unique_ptr<QWidget> FormatItemPane::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    QWidget* v = view.get();
    auto* root = new QVBoxLayout(v);
    root->setContentsMargins(24, 20, 24, 20);

    // Column counts are set for every section before any section is created.
    for (const auto& [title, columns] : spec_.sections) {
        table_.setColumns(title, columns);
    }
    // Creating the sections in spec order fixes their order in the view. The format section is
    // fetched again below, so it must be one of these sections or be created by that call.
    for (const auto& section : spec_.sections) {
        table_.section(*v, *root, section.first);
    }
    // buildFormatBox casts the group's layout to QGridLayout without a check, so the format
    // section must have a grid layout.
    buildFormatBox(*table_.section(*v, *root, spec_.formatSection));
    buildComposer(*v, *root);

    table_.build(*v, *root);
    root->addStretch(1);
    PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *v, [this] { delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded()); },
        [this] { delegate_.openManual(spec_.manual, viewIfLoaded()); });
    root->addLayout(links.layout);

    // Must follow buildFormatBox, which creates popUp_, and precede readAndShowSettings. Otherwise
    // select() would run on an empty pop-up and find no entry for the stored format.
    popUp_->LoadDateFormatMenu();
    readAndShowSettings();
    // The observer is kept in themeWatch_, so appearance changes reach darkModeChanged for as long
    // as the pane holds it.
    themeWatch_ = platform::DistributedNotificationCenter::defaultCenter().addObserver(
        AppleInterfaceThemeChangedNotification, QVariant(),
        [this](const platform::Notification&) { darkModeChanged(); });
    showAppearance(appearanceIsDark());
    return view;
}

// Lays out grid rows 0 (format pop-up, Custom, Delete), 1 (font) and 2 (colour wells); extra rows
// from the spec start at row 3.
void FormatItemPane::buildFormatBox(QGroupBox& formats) {
    auto* grid = static_cast<QGridLayout*>(formats.layout());
    format_ = new QComboBox(&formats);
    format_->setObjectName(QStringLiteral("format"));
    popUp_ = std::make_unique<FormatPopUp>(spec_.kind, format_);
    // `activated` fires only on a user choice, not on the setCurrentIndex calls made by
    // FormatPopUp, so programmatic selections do not commit.
    connect(format_, &QComboBox::activated, this, &FormatItemPane::selectFormat);
    auto* custom = new QPushButton(tr("Custom…"), &formats);
    custom->setObjectName(QStringLiteral("chooseCustomDate"));
    connect(custom, &QPushButton::clicked, this, &FormatItemPane::chooseCustomFormat);
    auto* remove = new QPushButton(tr("Delete"), &formats);
    remove->setObjectName(QStringLiteral("deleteFormat"));
    connect(remove, &QPushButton::clicked, this, &FormatItemPane::deleteSelectedFormat);
    grid->addWidget(new QLabel(tr("Format:"), &formats), 0, 0);
    grid->addWidget(format_, 0, 1);
    grid->addWidget(custom, 0, 2);
    grid->addWidget(remove, 0, 3);

    fontText_ = new FontTextField(&formats);
    fontText_->setObjectName(QStringLiteral("fontText"));
    fontText_->setReadOnly(true);
    // Only changes sent by a QFontDialog are applied; any other sender is ignored.
    fontText_->delegateChangeFont = [this](QObject* sender) {
        if (auto* panel = qobject_cast<QFontDialog*>(sender)) {
            changeFont(panel->currentFont(), panel);
        }
    };
    auto* fontButton = new QPushButton(tr("Font…"), &formats);
    fontButton->setObjectName(QStringLiteral("setFont"));
    connect(fontButton, &QPushButton::clicked, this, [this] { setFont(); });
    grid->addWidget(new QLabel(tr("Font:"), &formats), 1, 0);
    grid->addWidget(fontText_, 1, 1, 1, 2);
    grid->addWidget(fontButton, 1, 3);

    lightWell_ = makeColourWell(formats, spec_.lightWellName);
    darkWell_ = makeColourWell(formats, spec_.darkWellName);
    // Each well opens a colour panel on its current colour, and every change in the panel is
    // applied live through changeColor for that appearance.
    connect(lightWell_, &QPushButton::clicked, this, [this] {
        openColourPanel(viewIfLoaded(), spec_.lightColour(),
                        [this](const QColor& c) { changeColor(c, false); });
    });
    connect(darkWell_, &QPushButton::clicked, this, [this] {
        openColourPanel(viewIfLoaded(), spec_.darkColour(),
                        [this](const QColor& c) { changeColor(c, true); });
    });
    auto* wells = new QHBoxLayout;
    wells->addWidget(new QLabel(tr("Light:"), &formats));
    wells->addWidget(lightWell_);
    wells->addSpacing(12);
    wells->addWidget(new QLabel(tr("Dark:"), &formats));
    wells->addWidget(darkWell_);
    wells->addStretch(1);
    grid->addWidget(new QLabel(tr("Colour:"), &formats), 2, 0);
    grid->addLayout(wells, 2, 1, 1, 3);
    if (spec_.moreFormatRows) {
        spec_.moreFormatRows(formats, *grid, 3);
    }
    // Column 1 holds the pop-up and the font field, so it takes the extra width.
    grid->setColumnStretch(1, 1);
}

// Token samples are rendered at the clock's current time and zone. renderNow is also the renderer
// for the field's alternative menus.
void FormatItemPane::buildComposer(QWidget& view, QBoxLayout& root) {
    const platform::Clock& clock = platform::Clock::shared();
    FormatComposerParts composer = buildFormatComposer(
        view, tr("Compose a format"), spec_.tokens(clock.now(), clock.currentZone()), &renderNow);
    root.addWidget(composer.group);
    field_ = composer.field;
    preview_ = composer.preview;
    add_ = composer.add;
    connect(field_, &FormatTokenField::objectsChanged, this,
            &FormatItemPane::updateComposedPreview);
    connect(add_, &QPushButton::clicked, this, &FormatItemPane::addComposedFormat);
}

// The optional readStored hook reloads spec_ from storage; without it, showSettings shows spec_ as
// it already is.
void FormatItemPane::readAndShowSettings() {
    if (spec_.readStored) {
        spec_.readStored();
    }
    showSettings();
}

void FormatItemPane::reloadAfterReset() {
    readAndShowSettings();
    if (spec_.resetClearsComposer) {
        clearComposer();
    }
}

// Each widget is updated only if it exists, so this is safe to call before loadView. The table's
// own rows are reloaded last.
void FormatItemPane::showSettings() {
    font_ = spec_.font();
    if (lightWell_) {
        showWellColour(*lightWell_, spec_.lightColour());
    }
    if (darkWell_) {
        showWellColour(*darkWell_, spec_.darkColour());
    }
    if (popUp_) {
        popUp_->select(spec_.format());
    }
    if (spec_.showMoreFormatRows && format_) {
        // format_ was created with the format group as parent, so its parent widget is that group
        // box.
        spec_.showMoreFormatRows(*static_cast<QGroupBox*>(format_->parentWidget()));
    }
    updateFontInfo();
    table_.load();
}

void FormatItemPane::clearComposer() {
    if (field_) {
        field_->clear();
    }
    composed_.clear();
    if (preview_) {
        preview_->clear();
    }
    // The add button is disabled because nothing is composed after the clear.
    if (add_) {
        add_->setEnabled(false);
    }
}

void FormatItemPane::updateFontInfo() {
    if (!fontText_) {
        return;
    }
    fontText_->setText(fontLabelText(font_));
    fontText_->setFont(font_);
    // In the look's own colour for the item where that reads on the field.
    platform::ReadableInk::apply(*fontText_, platform::ReadableInk::Surface::Field,
                                 dark_ ? spec_.darkColour() : spec_.lightColour());
    if (preview_ && spec_.previewInItemFont) {
        preview_->setFont(font_);
    }
}

// Only the well of the active appearance is enabled, so in dark mode only the dark colour can be
// edited.
void FormatItemPane::showAppearance(bool dark) {
    dark_ = dark;
    if (lightWell_) {
        lightWell_->setEnabled(!dark);
    }
    if (darkWell_) {
        darkWell_->setEnabled(dark);
    }
    if (preview_) {
        QPalette palette = preview_->palette();
        palette.setColor(QPalette::WindowText, dark ? spec_.darkColour() : spec_.lightColour());
        preview_->setPalette(palette);
    }
    updateFontInfo();
}

void FormatItemPane::darkModeChanged() {
    showAppearance(appearanceIsDark());
}

// Rejects a missing pop-up, an out-of-range index and a separator entry. Only a real entry's
// pattern is stored and committed.
void FormatItemPane::selectFormat(int index) {
    if (!popUp_ || index < 0 || index >= popUp_->list().entries().size() ||
        FormatList::isSeparator(popUp_->list().entries().at(index))) {
        return;
    }
    spec_.format() = popUp_->selectedPattern(spec_.defaultFormat);
    spec_.commit();
}

// Uses the shared custom-date panel, so its pattern language is set on every opening.
void FormatItemPane::chooseCustomFormat() {
    TalvorCustomDatePanel& panel = TalvorCustomDatePanel::sharedPanel();
    panel.setPatternLanguage(TalvorCustomDatePanel::PatternLanguage::Uts35);
    // What the pop-up shows is what the sheet edits (the last item for a format not in it).
    const bool shown = spec_.sheetEditsShownFormat && popUp_;
    // With sheetEditsShownFormat, the sheet starts from the pop-up's selected pattern, falling
    // back to the stored format; otherwise it starts from the stored format.
    panel.setSetting(shown ? popUp_->selectedPattern(spec_.format()) : spec_.format());
    // SingleShotConnection keeps the handlers on the shared panel from piling up: each opening
    // gets exactly one call to chooseCustomFormatDidEnd.
    connect(&panel, &QDialog::finished, this, &FormatItemPane::chooseCustomFormatDidEnd,
            Qt::SingleShotConnection);
    panel.beginSheet(viewIfLoaded() != nullptr ? viewIfLoaded()->window() : nullptr);
}

void FormatItemPane::chooseCustomFormatDidEnd(int returnCode) {
    const QString pattern = TalvorCustomDatePanel::sharedPanel().format();
    // A return code of 0 (cancel) or an empty pattern leaves the setting unchanged.
    if (returnCode == 0 || pattern.isEmpty()) {
        return;
    }
    spec_.format() = pattern;
    if (popUp_) {
        // select() changes the pop-up only when the pattern is already in the list; the setting is
        // committed either way.
        popUp_->select(pattern);
    }
    spec_.commit();
}

// Returns null before the view is built. Signals are blocked while the current font is set, so
// seeding the panel does not come back as a font change.
QFontDialog* FormatItemPane::setFont() {
    if (!fontText_) {
        return nullptr;
    }
    QFontDialog* panel = fontText_->openFontPanel();
    const QSignalBlocker quiet(panel);
    panel->setCurrentFont(font_);
    return panel;
}

void FormatItemPane::changeFont(const QFont& chosen, QFontDialog* panel) {
    QFont font = chosen;
    // Sizes above kMaxFontSize are clamped. The panel is set back to the clamped font with its
    // signals blocked, so that correction does not call changeFont again.
    if (font.pointSizeF() > kMaxFontSize) {
        font.setPointSizeF(kMaxFontSize);
        if (panel != nullptr) {
            const QSignalBlocker quiet(panel);
            panel->setCurrentFont(font);
        }
    }
    font_ = font;
    spec_.font() = font;
    spec_.commit();
    updateFontInfo();
}

void FormatItemPane::changeColor(const QColor& color, bool dark) {
    (dark ? spec_.darkColour() : spec_.lightColour()) = color;
    if (QPushButton* well = dark ? darkWell_.data() : lightWell_.data()) {
        showWellColour(*well, color);
    }
    spec_.commit();
    updateFontInfo();
    // Passes the current appearance, not `dark`, so the preview keeps the colour of the look in
    // use while the other well is edited.
    showAppearance(dark_);
}

void FormatItemPane::updateComposedPreview() {
    if (!field_) {
        return;
    }
    // composed_ holds the last pattern built from the field, and addComposedFormat adds that
    // pattern.
    composed_ = spec_.compose(field_->objects());
    const platform::Clock& clock = platform::Clock::shared();
    const QString preview = spec_.preview(composed_, clock.now(), clock.currentZone());
    if (preview_) {
        preview_->setText(preview);
    }
    if (add_) {
        // A pattern that renders as nothing cannot be added.
        add_->setEnabled(!preview.isEmpty());
    }
}

void FormatItemPane::addComposedFormat() {
    // Refuses when nothing is composed or the last preview was empty, matching the add button's
    // enabled state.
    if (!popUp_ || composed_.isEmpty() || !preview_ || preview_->text().isEmpty()) {
        return;
    }
    // On failure FormatPopUp has already reported the error, and the stored format is left as it
    // was.
    if (popUp_->add(composed_)) {
        spec_.format() = popUp_->selectedPattern(spec_.defaultFormat);
        spec_.commit();
    }
}

void FormatItemPane::deleteSelectedFormat() {
    if (!popUp_) {
        return;
    }
    // Deletion is asynchronous behind the confirmation. Only a completed delete moves the setting
    // to the pattern now selected.
    popUp_->deleteSelected([this](bool deleted) {
        if (deleted) {
            spec_.format() = popUp_->selectedPattern(spec_.defaultFormat);
            spec_.commit();
        }
    });
}

// A reset goes through the table as the named action "resetToDefaults".
void FormatItemPane::resetToDefaults() {
    table_.apply(QStringLiteral("resetToDefaults"));
}

// Nothing is synced if the view was never loaded.
void FormatItemPane::saveViewSettings() {
    if (viewIfLoaded() == nullptr) {
        return;
    }
    spec_.sync();
}

// UpdateMenuBarItems is the only request handled here; other calls are dropped.
void FormatItemPane::perform(const PaneCall& call) {
    if (std::holds_alternative<PaneRequest::UpdateMenuBarItems>(call)) {
        delegate_.call(delegate_.updateMenuBarItems);
    }
}

}  // namespace talvor
