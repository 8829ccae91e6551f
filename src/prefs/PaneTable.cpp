/*
 * Turns a list of row descriptions into a preference pane's Qt controls, lays them out, shows
 * stored values in them and carries out each row's effects when the user changes one. build makes
 * each control with makeControl and hands it to place, which puts it in the pane's column, the
 * pane's own form, the foot line, or a section's group box laid out as a grid or a form. Several
 * members remember the last line or cell, so that a later sameLine row can join it. load and show
 * read each binding and push the value into its control with signals blocked, so showing never
 * writes back. Each control's signal leads to apply, which runs the row's action, store, post,
 * call, request and reload steps through the host, then refreshes menus with made items and the
 * enabledWhen states.
 */
#include "PaneTable.h"

#include "FormatPaneParts.h"
#include "foundation/PreferenceDomain.h"
#include "foundation/TalvorTimeSettings.h"
#include "widgets/ViewExtras.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace talvor {

// The handlers cover every alternative of PaneCall and there is no catch-all, so a new request
// type fails to compile until it gets a line here.
QString describe(const PaneCall& call) {
    return std::visit(
        PaneCallHandlers{
            [](const PaneRequest::UpdateMenu& r) {
                return QStringLiteral("UpdateMenu(%1)").arg(r.code);
            },
            [](const PaneRequest::OpenURL& r) {
                return QStringLiteral("openURL(%1)").arg(r.url.toString());
            },
            [](const PaneRequest::LocationTimeZoneSetup&) {
                return QStringLiteral("locationTimeZoneSetup()");
            },
            [](const PaneRequest::UpdateMenuBarItems&) {
                return QStringLiteral("updateMenuBarItems()");
            },
            [](const PaneRequest::UpdateTake5&) { return QStringLiteral("UpdateTake5()"); },
            [](const PaneRequest::LoadTimerOptions&) {
                return QStringLiteral("LoadTimerOptions()");
            },
            [](const PaneRequest::AppDockIcon&) { return QStringLiteral("appDockIcon()"); },
            [](const PaneRequest::SetupASMMenu&) { return QStringLiteral("setupASMMenu()"); },
            [](const PaneRequest::ApplicationChange&) {
                return QStringLiteral("applicationChange()");
            },
            [](const PaneRequest::UpdatedCalendar&) {
                return QStringLiteral("updatedCalendar()");
            }},
        call);
}

// A read gives an invalid QVariant when the key holds no integer, so showStored falls back to the
// row's default. A write converts through toInt, so a checked box stores 1 and an unchecked one 0.
// It then synchronizes the domain, passing the text "storing <key> failed".
PaneBinding PaneBinding::preferenceKey(const QString& key) {
    return {[key]() -> QVariant {
                const std::optional<qint64> value = PreferenceDomain::store().integerValue(key);
                return value ? QVariant(*value) : QVariant();
            },
            [key](const QVariant& value) {
                PreferenceDomain::writeInteger(key, value.toInt());
                PreferenceDomain::synchronize(QStringLiteral("storing %1 failed").arg(key));
            }};
}

// Each read and write goes through the shared instance at that moment, and every write ends with
// writePrefsAndSync on it.
PaneBinding PaneBinding::timeSetting(bool TalvorTimeSettings::*field) {
    return member<TalvorTimeSettings, bool>(
        &TalvorTimeSettings::sharedInstance, field,
        [](TalvorTimeSettings& settings) { settings.writePrefsAndSync(); });
}

// An unchecked box by default. A change stores through the time settings and then asks the host
// for UpdateMenu with `group`. In the column an unindented box sits on its own line.
PaneRow timeMenuSwitch(const QString& id, const char* label, bool TalvorTimeSettings::*field,
                       qint32 group) {
    return {.id = id,
            .kind = PaneRow::Kind::Check,
            .label = label,
            .binding = PaneBinding::timeSetting(field),
            .defaultValue = false,
            .effects = {.store = true, .call = PaneCall{PaneRequest::UpdateMenu{group}}},
            .place = PaneRow::Place::Column};
}

// Every request other than UpdateMenu is dropped, as is every request when updateMenu is empty.
// For example, UpdateMenu{3} calls updateMenu(3).
std::function<void(const PaneCall& call)> PaneTableHost::menuRebuilds(
    std::function<void(qint32 code)> updateMenu) {
    return [updateMenu = std::move(updateMenu)](const PaneCall& request) {
        if (const auto* r = std::get_if<PaneRequest::UpdateMenu>(&request); r && updateMenu) {
            updateMenu(r->code);
        }
    };
}

// Only keeps its parts. No widget exists until build runs, so before then control() gives null and
// load() shows nothing.
PaneTable::PaneTable(const char* translationContext, std::vector<PaneRow> rows, PaneTableHost host)
    : context_(translationContext), rows_(std::move(rows)), host_(std::move(host)) {}

// A linear search in row order. With duplicate ids the first row wins. An unknown id gives null,
// which apply and shown treat as nothing to do.
const PaneRow* PaneTable::row(const QString& id) const {
    for (const PaneRow& r : rows_) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

// controls_ holds guarded pointers, so a control destroyed with its view reads back as null, as
// does an id never built.
QWidget* PaneTable::control(const QString& id) const {
    return controls_.value(id);
}

QString PaneTable::translate(const char* source) const {
    return QCoreApplication::translate(context_, source);
}

// A count below one is raised to one, so setColumns(s, 0) keeps a one-column grid and the n /
// columns arithmetic never divides by zero.
void PaneTable::setColumns(const char* section, int columns) {
    columns_.insert(QString::fromUtf8(section), std::max(1, columns));
}

// This only matters for a section not yet made, since makeSection reads the set once per title.
void PaneTable::setPlain(const char* section) {
    plain_.insert(QString::fromUtf8(section));
}

// An existing section is returned whatever its layout. A plain section is a bare QWidget, so the
// cast gives null for it.
QGroupBox* PaneTable::section(QWidget& view, QBoxLayout& layout, const char* title) {
    return qobject_cast<QGroupBox*>(makeSection(view, layout, title, false));
}

// Sections are kept by source title, so the first call for a title fixes its kind and later calls
// return that widget whatever `form` says. Each box is appended to `layout` when made, so sections
// appear in the order they are first asked for.
QWidget* PaneTable::makeSection(QWidget& view, QBoxLayout& layout, const char* title, bool form) {
    const QString key = QString::fromUtf8(title);
    // A box destroyed since then reads as null through the guarded pointer, and a new one is made.
    if (QWidget* box = sections_.value(key)) {
        return box;
    }
    QWidget* box = nullptr;
    if (plain_.contains(key)) {
        box = new QWidget(&view);
        // Its edges are the column's, as a grid laid straight into it would be.
        (new QGridLayout(box))->setContentsMargins(QMargins());
    } else if (form) {
        box = new QGroupBox(ViewExtras::literalTitle(translate(title)), &view);
        new QFormLayout(box);
    } else {
        box = new QGroupBox(ViewExtras::literalTitle(translate(title)), &view);
        new QGridLayout(box);
    }
    layout.addWidget(box);
    sections_.insert(key, box);
    return box;
}

QWidget* PaneTable::makeField(const PaneRow& row, QWidget& parent) {
    if (row.kind == PaneRow::Kind::Text) {
        auto* field = new QLineEdit(&parent);
        // Leaving the field unchanged stores nothing; showing a value clears the mark.
        QObject::connect(field, &QLineEdit::editingFinished, field,
                         [this, field, id = row.id, every = row.everyEdit] {
                             // everyEdit applies even an unchanged text. Otherwise the modified
                             // flag, which typing sets, decides. Clearing the flag means a second
                             // Return on the same text applies nothing.
                             if (every || field->isModified()) {
                                 field->setModified(false);
                                 apply(id, field->text());
                             }
                         });
        return field;
    }
    // Every kind other than Text becomes a spin box here. It clamps to the row's range, which is 0
    // to 99 unless the row sets it.
    auto* number = new QSpinBox(&parent);
    number->setRange(row.range.min, row.range.max);
    if (*row.suffix != '\0') {
        number->setSuffix(translate(row.suffix));
    }
    // One change when the typing ends, not one per digit, unless the row follows the typing.
    number->setKeyboardTracking(row.tracking);
    // showValue sets the value with signals blocked, so only the user's changes reach apply.
    QObject::connect(number, &QSpinBox::valueChanged, number,
                     [this, id = row.id](int value) { apply(id, value); });
    return number;
}

namespace {

// The item holding `value`, numbers compared by value whatever their type (a stored
// integer is a qint64, an item's value often an int).
std::optional<int> itemHolding(const PaneRow& row, const QVariant& value) {
    if (!value.isValid()) {
        return std::nullopt;
    }
    // The first match wins. The result is the item's index, which the combo box and the button
    // group both number in row order.
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        if (QVariant::compare(row.items[i].value, value) == QPartialOrdering::Equivalent) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// The item a row shows for `value`: its own, else the default's.
std::optional<int> shownItem(const PaneRow& row, const QVariant& value) {
    // Example: items hold 1, 2 and 3, and the default is 2. A stored 7 shows index 1. A stored 7
    // with a default of 9 gives nullopt, which showValue turns into the first item or none.
    const std::optional<int> item = itemHolding(row, value);
    return item ? item : itemHolding(row, row.defaultValue);
}

}  // namespace

QString PaneTable::itemText(const PaneRow::Item& item) const {
    // A run-time text wins over the label, and only the label is translated.
    return item.text.isEmpty() ? translate(item.label) : item.text;
}

void PaneTable::fillMenu(const PaneRow& row, QComboBox& menu) const {
    // Each item's value goes in as item data, which makeMenu sends to apply and show compares when
    // items are remade.
    for (const PaneRow::Item& item : row.items) {
        menu.addItem(item.icon, itemText(item), item.value);
    }
}

// activated fires only on the user's choice, not on setCurrentIndex, so showing a value never
// applies it. The value sent is the item's data, not its index.
QWidget* PaneTable::makeMenu(const PaneRow& row, QWidget& parent) {
    auto* menu = new QComboBox(&parent);
    fillMenu(row, *menu);
    QObject::connect(menu, &QComboBox::activated, menu,
                     [this, menu, id = row.id](int index) { apply(id, menu->itemData(index)); });
    return menu;
}

// Button ids are item indexes, which showValue and shown use to map a button back to its item.
QWidget* PaneTable::makeRadioGroup(const PaneRow& row, QWidget& parent) {
    auto* holder = new QWidget(&parent);
    QBoxLayout* line =
        row.stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(holder)) : new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(holder);
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        auto* radio = new QRadioButton(ViewExtras::literalTitle(itemText(row.items[i])), holder);
        radio->setObjectName(row.items[i].id);
        group->addButton(radio, static_cast<int>(i));
        line->addWidget(radio);
    }
    // Side-by-side buttons stay on the left, while stacked ones need no stretch.
    if (!row.stacked) {
        line->addStretch(1);
    }
    // `idClicked`, not `idToggled`: loading the group must not write anything back.
    QList<QVariant> values;
    // The values are copied into the handlers, so they stay those of the items at build time.
    for (const PaneRow::Item& item : row.items) {
        values << item.value;
    }
    if (row.changesOnly) {
        // Loading is silenced, so a toggle on is always the user's new choice.
        QObject::connect(group, &QButtonGroup::idToggled, holder,
                         [this, values, id = row.id](int index, bool on) {
                             if (on) {
                                 apply(id, values.at(index));
                             }
                         });
        return holder;
    }
    // Clicking the button already checked applies its value again.
    QObject::connect(group, &QButtonGroup::idClicked, holder,
                     [this, values, id = row.id](int index) { apply(id, values.at(index)); });
    return holder;
}

QWidget* PaneTable::makeSlider(const PaneRow& row, QWidget& parent) {
    auto* slider = new QSlider(Qt::Horizontal, &parent);
    slider->setRange(row.range.min, row.range.max);
    // A continuous slider applies every step, including each one during a drag.
    if (row.continuous) {
        QObject::connect(slider, &QSlider::valueChanged, slider,
                         [this, id = row.id](int v) { apply(id, v); });
        return slider;
    }
    // One change when the drag ends; keys and clicks on the track change it at once.
    QObject::connect(slider, &QSlider::sliderReleased, slider,
                     [this, slider, id = row.id] { apply(id, slider->value()); });
    // While the handle is held, sliderReleased does the work. Example: a drag from 10 to 40 passes
    // 11 through 40 here, all ignored, and only 40 is applied, at release.
    QObject::connect(slider, &QSlider::valueChanged, slider, [this, slider, id = row.id](int v) {
        if (!slider->isSliderDown()) {
            apply(id, v);
        }
    });
    return slider;
}

QWidget* PaneTable::makeWell(const PaneRow& row, QWidget& parent) {
    QPushButton* well = makeColourWell(parent, row.id);
    // The well starts with the default colour when there is one, and load shows the stored colour
    // later.
    if (row.defaultValue.canConvert<QColor>()) {
        showWellColour(*well, row.defaultValue.value<QColor>());
    }
    QObject::connect(well, &QPushButton::clicked, well, [this, well, id = row.id] {
        // The panel opens at the colour the well shows, read from its colour property.
        openColourPanel(well->window(), well->property("colour").value<QColor>(),
                        [this, well = QPointer<QPushButton>(well), id](const QColor& colour) {
                            // The guarded pointer covers a well destroyed while the panel is open;
                            // the colour is still applied in that case.
                            if (well) {
                                showWellColour(*well, colour);
                            }
                            apply(id, colour);
                        });
    });
    return well;
}

// Builds the widget for the row's kind and wires its change signal to apply. It then names the
// widget after the row id and greys it when startsOff is set; a row with enabledWhen is re-decided
// at the next show.
QWidget* PaneTable::makeControl(const PaneRow& row, QWidget& parent) {
    QWidget* made = nullptr;
    switch (row.kind) {
        case PaneRow::Kind::Check: {
            auto* box = new QCheckBox(ViewExtras::literalTitle(translate(row.label)), &parent);
            // `clicked`, not `toggled`: loading the box must not write anything back. A
            // continuous box's loading is silenced instead.
            QObject::connect(box, row.continuous ? &QCheckBox::toggled : &QCheckBox::clicked, box,
                             [this, id = row.id](bool on) { apply(id, on); });
            made = box;
            break;
        }
        case PaneRow::Kind::Choice: {
            auto* menu = new QComboBox(&parent);
            // A Choice row's value is the position in `choices`, not the text.
            for (const char* item : row.choices) {
                menu->addItem(translate(item));
            }
            QObject::connect(menu, &QComboBox::activated, menu,
                             [this, id = row.id](int index) { apply(id, index); });
            made = menu;
            break;
        }
        case PaneRow::Kind::Button: {
            auto* button = new QPushButton(ViewExtras::literalTitle(translate(row.label)), &parent);
            // A button sends no value; apply still runs its action and effects.
            QObject::connect(button, &QPushButton::clicked, button,
                             [this, id = row.id] { apply(id); });
            made = button;
            break;
        }
        case PaneRow::Kind::Text:
        case PaneRow::Kind::Number:
            made = makeField(row, parent);
            break;
        case PaneRow::Kind::Menu:
            made = makeMenu(row, parent);
            break;
        case PaneRow::Kind::Radio:
            made = makeRadioGroup(row, parent);
            break;
        case PaneRow::Kind::Slider:
            made = makeSlider(row, parent);
            break;
        case PaneRow::Kind::Colour:
            made = makeWell(row, parent);
            break;
    }
    made->setObjectName(row.id);
    made->setEnabled(!row.startsOff);
    return made;
}

namespace {

// A field or a menu without a label of its own takes a cell like a box.
bool labelled(const PaneRow& row) {
    using K = PaneRow::Kind;
    return row.kind != K::Check && row.kind != K::Button && *row.label != '\0';
}

// A text field or a slider takes the width it is given.
bool widens(PaneRow::Kind kind) {
    return kind == PaneRow::Kind::Text || kind == PaneRow::Kind::Slider;
}

// Before the line's closing stretch; a filling control takes the stretch's room.
void joinLine(QBoxLayout& line, QWidget* control, bool fill) {
    // The line must end with a stretch, and the control goes just before it. Example: [box,
    // stretch] becomes [box, control, stretch]. With fill, the control gets stretch 1 and the
    // closing stretch drops to 0, so the control takes the room that is left.
    line.insertWidget(line.count() - 1, control, fill ? 1 : 0);
    if (fill) {
        // After the insert, the last index is the closing stretch again, one place further on.
        line.setStretch(line.count() - 1, 0);
    }
}

}  // namespace

QFormLayout& PaneTable::form(QWidget& view, QBoxLayout& layout) {
    // A view built anew gets a form of its own.
    if (form_ == nullptr || formHolder_ != &view) {
        // Rows without a section go into this form until the view changes; a view destroyed since
        // leaves the guarded holder null, which also gives a new form.
        form_ = new QFormLayout();
        formHolder_ = &view;
        layout.addLayout(form_);
    }
    return *form_;
}

// Dispatches on the row's place. Column rows and Trailing rows have their own placers. Sectionless
// Form rows go into the pane's form, other sectionless rows into the foot line, and the rest into
// their section's box.
void PaneTable::place(const PaneRow& row, QWidget* control, QWidget& view, QBoxLayout& layout,
                      bool lineGoesOn) {
    // Any non-trailing row ends the trailing line, so a later sameLine Trailing row starts a new
    // one.
    if (row.place != PaneRow::Place::Trailing) {
        trailingLine_ = nullptr;
    }
    if (row.place == PaneRow::Place::Column) {
        placeInColumn(row, control, view, layout);
        return;
    }
    if (row.place == PaneRow::Place::Trailing) {
        placeTrailing(row, control, view, layout);
        return;
    }
    if (*row.section == '\0' && row.place == PaneRow::Place::Form) {
        placeInForm(row, control, form(view, layout), view, lineGoesOn);
        return;
    }
    if (*row.section == '\0') {
        // The foot holds the first control, then a stretch. Later controls go after the stretch,
        // so the first sits on the left and the rest gather on the right. The foot is appended to
        // `layout` only when its first row comes.
        if (foot_ == nullptr) {
            foot_ = new QHBoxLayout();
            layout.addLayout(foot_);
            foot_->addWidget(control);
            foot_->addStretch(1);
        } else {
            foot_->addWidget(control);
        }
        return;
    }
    // The first row of a new section decides its kind: a Form row makes a form, anything else a
    // grid.
    QWidget* box = makeSection(view, layout, row.section, row.place == PaneRow::Place::Form);
    // The control was built with the view as parent and now moves into the box.
    control->setParent(box);
    if (auto* boxForm = qobject_cast<QFormLayout*>(box->layout())) {
        placeInForm(row, control, *boxForm, *box, lineGoesOn);
    } else {
        // A form row in a section laid out as a grid takes a line of its own there.
        placeInGrid(row, control, *box);
    }
}

void PaneTable::placeInColumn(const PaneRow& row, QWidget* control, QWidget& view,
                              QBoxLayout& layout) {
    // Joining needs a line that ends in a stretch, and only buttons, menus and short fields leave
    // one behind.
    if (row.sameLine && columnLine_ != nullptr) {
        joinLine(*columnLine_, control, row.fill);
        return;
    }
    // A row that does not join ends the last line, so a later sameLine row cannot join across it.
    columnLine_ = nullptr;
    // An unindented box goes straight into the column and leaves no line to join.
    if (row.kind == PaneRow::Kind::Check && row.indent == 0) {
        layout.addWidget(control);
        return;
    }
    auto* line = new QHBoxLayout();
    if (row.indent > 0) {
        // Each indent step is 20 pixels, so indent 2 gives 40 pixels of spacing.
        line->addSpacing(row.indent * 20);
    }
    if (labelled(row) && !row.labelAfter) {
        auto* label = new QLabel(translate(row.label), &view);
        label->setBuddy(control);
        line->addWidget(label);
    }
    // Text fields and sliders take stretch 1 and fill the line; other controls keep their size.
    line->addWidget(control, widens(row.kind) ? 1 : 0);
    if (labelled(row) && row.labelAfter) {
        auto* label = new QLabel(translate(row.label), &view);
        label->setBuddy(control);
        line->addWidget(label);
    }
    // A button or a short field keeps its own width, on the left.
    if (row.kind != PaneRow::Kind::Check && !widens(row.kind)) {
        line->addStretch(1);
        columnLine_ = line;
    }
    layout.addLayout(line);
}

// The closing stretch lets joinLine, joinCell and placeInForm insert later controls before it.
QBoxLayout* PaneTable::labelAfterLine(const PaneRow& row, QWidget* control, QWidget& parent) {
    auto* line = new QHBoxLayout();
    line->addWidget(control);
    auto* label = new QLabel(translate(row.label), &parent);
    label->setBuddy(control);
    line->addWidget(label);
    line->addStretch(1);
    return line;
}

void PaneTable::placeInForm(const PaneRow& row, QWidget* control, QFormLayout& form,
                            QWidget& parent, bool lineGoesOn) {
    if (row.labelAfter) {
        // The line may go on: rows joining it follow the label.
        formLine_ = labelAfterLine(row, control, parent);
        form.addRow(formLine_);
        return;
    }
    QLabel* label = nullptr;
    if (labelled(row)) {
        label = new QLabel(translate(row.label), &parent);
        label->setBuddy(control);
    }
    // The label goes in before the stretch first, then joinLine puts the control after it, so
    // [box, stretch] becomes [box, label, control, stretch].
    if (row.sameLine && formLine_ != nullptr) {
        // Before the line's closing stretch.
        if (label != nullptr) {
            formLine_->insertWidget(formLine_->count() - 1, label);
        }
        joinLine(*formLine_, control, row.fill);
        return;
    }
    // A row that does not join ends the line, unless it starts one below.
    formLine_ = nullptr;
    if (lineGoesOn) {
        // The line keeps its controls' own widths, on the left.
        auto* line = new QHBoxLayout();
        line->addWidget(control);
        line->addStretch(1);
        formLine_ = line;
        if (label != nullptr) {
            form.addRow(label, line);
        } else {
            form.addRow(line);
        }
        return;
    }
    // Otherwise this is a plain form row: the label beside the control, or the control alone
    // across the row.
    if (label != nullptr) {
        form.addRow(label, control);
    } else {
        form.addRow(control);
    }
}

void PaneTable::placeInGrid(const PaneRow& row, QWidget* control, QWidget& box) {
    // place sends only rows whose box has no form layout, so the layout here is a grid.
    auto* grid = static_cast<QGridLayout*>(box.layout());
    const QString key = QString::fromUtf8(row.section);
    QLabel* label = nullptr;
    if (row.labelAfter) {
        // A label-after row takes one cell. Its line becomes lastCell_, so a sameLine row joins
        // inside that line, before its stretch.
        const int columns = columns_.value(key, 1);
        int& n = nextCell(key, *grid);
        QBoxLayout* line = labelAfterLine(row, control, box);
        grid->addLayout(line, n / columns, n % columns);
        // Rows or widgets joining the cell follow the label.
        lastCell_ = Cell{.grid = grid,
                         .widget = control,
                         .line = line,
                         .row = n / columns,
                         .column = n % columns};
        ++n;
        return;
    }
    if (labelled(row)) {
        label = new QLabel(translate(row.label), &box);
        label->setBuddy(control);
    }
    // Joining puts the label first, when there is one, then the control, both on the last cell's
    // line. With no cell to join, the row falls through to a cell of its own.
    if (row.sameLine && joinCell(*grid, label != nullptr ? label : control)) {
        if (label != nullptr) {
            joinCell(*grid, control);
        }
        return;
    }
    const int columns = columns_.value(key, 1);
    int& n = nextCell(key, *grid);
    if (label != nullptr) {
        // A field takes a line of its own, after its label.
        lastCell_ = Cell{};
        // Rounds n up to a whole grid row. With 3 columns and n = 4, the field goes on row 2: the
        // label in column 0 and the control in column 1 spanning 2. n becomes 9, the start of row
        // 3.
        const int line = (n + columns - 1) / columns;
        grid->addWidget(label, line, 0);
        const Qt::Alignment align =
            widens(row.kind) ? Qt::Alignment() : Qt::Alignment(Qt::AlignLeft);
        // With one column the control still goes in column 1, so the grid gains a second column
        // for it.
        grid->addWidget(control, line, 1, 1, std::max(1, columns - 1), align);
        n = (line + 1) * columns;
        return;
    }
    // In a boxed section a button keeps its width on the left. In a plain section it fills its
    // cell, so the buttons share the width.
    const Qt::Alignment align = row.kind == PaneRow::Kind::Button && !plain_.contains(key)
                                    ? Qt::Alignment(Qt::AlignLeft)
                                    : Qt::Alignment();
    putInCell(*grid, key, control, align);
}

int& PaneTable::nextCell(const QString& section, const QGridLayout& grid) {
    // Cells follow what the section already holds.
    int& n = placed_[section];
    // Example: a section made beforehand with three grid rows and 2 columns starts at cell 6, the
    // first cell of row index 3. An empty grid leaves the count at 0.
    if (n == 0 && grid.count() > 0) {
        n = grid.rowCount() * columns_.value(section, 1);
    }
    return n;
}

void PaneTable::putInCell(QGridLayout& grid, const QString& section, QWidget* widget,
                          Qt::Alignment align) {
    const int columns = columns_.value(section, 1);
    int& n = nextCell(section, grid);
    // Cells fill across, then down. With 2 columns, n = 5 is row 2, column 1. The filled cell
    // becomes lastCell_, without a line until a row joins it.
    const int line = n / columns;
    const int column = n % columns;
    grid.addWidget(widget, line, column, align);
    lastCell_ = Cell{.grid = &grid, .widget = widget, .row = line, .column = column};
    ++n;
}

bool PaneTable::joinCell(const QGridLayout& grid, QWidget* widget) {
    // Only the last cell of this same grid, with its widget still alive, can be joined. skipCell,
    // trailing lines and labelled fields clear it.
    if (lastCell_.grid != &grid || !lastCell_.widget) {
        return false;
    }
    Cell& cell = lastCell_;
    if (cell.line == nullptr) {
        // The cell becomes a line keeping its controls' own widths, on the left.
        cell.grid->removeWidget(cell.widget);
        cell.line = new QHBoxLayout();
        cell.line->addWidget(cell.widget);
        cell.line->addStretch(1);
        cell.grid->addLayout(cell.line, cell.row, cell.column);
    }
    // The widget goes in before the closing stretch, so joined widgets follow in order from the
    // left.
    cell.line->insertWidget(cell.line->count() - 1, widget);
    return true;
}

void PaneTable::placeOwn(QWidget& view, QBoxLayout& layout, const char* section, QWidget& own,
                         bool sameLine) {
    // A new section is made as a grid. An existing form section takes the widget as a full-width
    // row, and sameLine is ignored there.
    QWidget* box = makeSection(view, layout, section, false);
    own.setParent(box);
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (grid == nullptr) {
        static_cast<QFormLayout*>(box->layout())->addRow(&own);
        return;
    }
    // With nothing to join, a sameLine widget falls back to a cell of its own.
    if (!sameLine || !joinCell(*grid, &own)) {
        putInCell(*grid, QString::fromUtf8(section), &own, Qt::Alignment());
    }
}

void PaneTable::skipCell(QWidget& view, QBoxLayout& layout, const char* section) {
    // Only grid sections are affected. The count moves one cell on, and lastCell_ is cleared so
    // the next sameLine row does not join across the gap. Example: with 2 columns, n = 3 becomes
    // 4, leaving row 1, column 1 empty.
    QWidget* box = makeSection(view, layout, section, false);
    if (const auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        ++nextCell(QString::fromUtf8(section), *grid);
        lastCell_ = Cell{};
    }
}

void PaneTable::placeTrailing(const PaneRow& row, QWidget* control, QWidget& view,
                              QBoxLayout& layout) {
    if (row.sameLine && trailingLine_ != nullptr) {
        // Joining controls go after the earlier ones, all to the right of the leading stretch.
        trailingLine_->addWidget(control);
        return;
    }
    auto* line = new QHBoxLayout();
    line->addStretch(1);
    line->addWidget(control);
    trailingLine_ = line;
    // Nothing after it joins an earlier line.
    lastCell_ = Cell{};
    formLine_ = nullptr;
    if (*row.section == '\0') {
        layout.addLayout(line);
        return;
    }
    QWidget* box = makeSection(view, layout, row.section, false);
    control->setParent(box);
    if (auto* boxForm = qobject_cast<QFormLayout*>(box->layout())) {
        boxForm->addRow(line);
        return;
    }
    auto* grid = static_cast<QGridLayout*>(box->layout());
    const QString key = QString::fromUtf8(row.section);
    const int columns = columns_.value(key, 1);
    int& n = nextCell(key, *grid);
    // Like a labelled field, the line starts a fresh grid row and spans every column. With 2
    // columns and n = 3 it goes on row 2, and n becomes 6.
    const int at = (n + columns - 1) / columns;
    grid->addLayout(line, at, 0, 1, columns);
    n = (at + 1) * columns;
}

// Rows already in controls_ are skipped, so a later call continues with the rest. The loop stops
// after the row named `last`, whether or not it was built just now. A row's items are made before
// its control, so its menu is filled from them.
void PaneTable::build(QWidget& view, QBoxLayout& layout, const QString& last) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const PaneRow& row = rows_[i];
        if (!controls_.contains(row.id)) {
            if (row.makeItems) {
                rows_[i].items = row.makeItems();
            }
            QWidget* made = makeControl(row, view);
            // lineGoesOn tells a form row to start a joinable line when the next row has sameLine.
            place(row, made, view, layout, i + 1 < rows_.size() && rows_[i + 1].sameLine);
            // A second row with an id already recorded here is never built.
            controls_.insert(row.id, made);
        }
        if (row.id == last) {
            return;
        }
    }
}

void PaneTable::load() {
    // Before build no control exists, so nothing is shown.
    show(false);
}

void PaneTable::show(bool madeItemsOnly) {
    for (PaneRow& row : rows_) {
        QWidget* w = control(row.id);
        // With madeItemsOnly, as after apply, only rows with makeItems are shown again; enabled
        // states below are still asked of every row.
        if (w == nullptr || (madeItemsOnly && !row.makeItems)) {
            continue;
        }
        if (row.makeItems) {
            std::vector<PaneRow::Item> items = row.makeItems();
            // A row with makeItems has its control treated as a combo box.
            auto& menu = static_cast<QComboBox&>(*w);
            // Items are compared by count, shown text and value. Example: 3 items against 4 new
            // ones are remade, while identical items leave the open menu alone.
            bool same = menu.count() == static_cast<int>(items.size());
            for (int i = 0; same && i < menu.count(); ++i) {
                const PaneRow::Item& item = items[static_cast<std::size_t>(i)];
                same = menu.itemText(i) == itemText(item) && menu.itemData(i) == item.value;
            }
            // Remade only when they differ: the menu may be the one in use.
            if (!same) {
                const QSignalBlocker quiet(&menu);
                const QVariant chosen = menu.currentData();
                row.items = std::move(items);
                menu.clear();
                fillMenu(row, menu);
                // A bound menu shows its stored value below; an unbound one keeps its choice.
                if (!row.binding.read) {
                    // findData gives -1 for a choice no longer present, which max turns into the
                    // first item.
                    menu.setCurrentIndex(std::max(0, menu.findData(chosen)));
                }
            }
        }
        // For bound rows, the stored value is then shown over it.
        showStored(row, *w);
    }
    for (const PaneRow& row : rows_) {
        // Runs after all values are shown. enabledWhen decides alone and overrides startsOff.
        if (QWidget* w = control(row.id); w != nullptr && row.enabledWhen) {
            w->setEnabled(row.enabledWhen());
        }
    }
}

void PaneTable::showStored(const PaneRow& row, QWidget& control) const {
    // Unbound rows keep whatever they show. An invalid read means nothing is stored, and the
    // default is shown.
    if (!row.binding.read) {
        return;
    }
    QVariant value = row.binding.read();
    if (!value.isValid()) {
        value = row.defaultValue;
    }
    showValue(row, control, value);
}

void PaneTable::showValue(const PaneRow& row, QWidget& control, const QVariant& value) const {
    // The control's signals are blocked for the whole switch, so showing a value never reaches
    // apply, even for continuous boxes and sliders.
    const QSignalBlocker quiet(&control);
    switch (row.kind) {
        case PaneRow::Kind::Check:
            static_cast<QAbstractButton&>(control).setChecked(value.toBool());
            break;
        case PaneRow::Kind::Choice:
            static_cast<QComboBox&>(control).setCurrentIndex(value.toInt());
            break;
        case PaneRow::Kind::Text:
            static_cast<QLineEdit&>(control).setText(value.toString());
            break;
        case PaneRow::Kind::Number:
            static_cast<QSpinBox&>(control).setValue(value.toInt());
            break;
        case PaneRow::Kind::Menu:
            static_cast<QComboBox&>(control).setCurrentIndex(
                shownItem(row, value).value_or(row.blankWhenUnknown ? -1 : 0));
            break;
        case PaneRow::Kind::Radio: {
            // The group is a separate object from the holder, so the blocker above does not cover
            // it and it is blocked on its own.
            auto* group = control.findChild<QButtonGroup*>();
            const QSignalBlocker quietGroup(group);
            if (const std::optional<int> item = shownItem(row, value)) {
                group->button(*item)->setChecked(true);
                break;
            }
            // An exclusive group keeps one button checked: none only with it off.
            group->setExclusive(false);
            for (QAbstractButton* b : group->buttons()) {
                b->setChecked(false);
            }
            group->setExclusive(true);
            break;
        }
        case PaneRow::Kind::Slider:
            static_cast<QSlider&>(control).setValue(value.toInt());
            break;
        case PaneRow::Kind::Colour:
            // A value that is not a colour leaves the well as it is.
            if (value.canConvert<QColor>()) {
                showWellColour(static_cast<QPushButton&>(control), value.value<QColor>());
            }
            break;
        case PaneRow::Kind::Button:
            break;
    }
}

QVariant PaneTable::shown(const QString& id) const {
    // Reads the control, not the store. An unknown id or an unbuilt control gives an invalid
    // QVariant.
    const PaneRow* r = row(id);
    QWidget* w = control(id);
    if (r == nullptr || w == nullptr) {
        return {};
    }
    switch (r->kind) {
        case PaneRow::Kind::Check:
            return static_cast<QAbstractButton*>(w)->isChecked();
        case PaneRow::Kind::Choice:
            return static_cast<QComboBox*>(w)->currentIndex();
        case PaneRow::Kind::Text:
            return static_cast<QLineEdit*>(w)->text();
        case PaneRow::Kind::Number:
            return static_cast<QSpinBox*>(w)->value();
        case PaneRow::Kind::Menu:
            return static_cast<QComboBox*>(w)->currentData();
        case PaneRow::Kind::Radio: {
            // No checked button gives -1 and an invalid value; otherwise the id indexes the
            // current items.
            const int checked = w->findChild<QButtonGroup*>()->checkedId();
            return checked < 0 ? QVariant() : r->items.at(static_cast<std::size_t>(checked)).value;
        }
        case PaneRow::Kind::Slider:
            return static_cast<QSlider*>(w)->value();
        case PaneRow::Kind::Colour:
            // The colour property is the same one makeWell opens the panel with.
            return w->property("colour");
        case PaneRow::Kind::Button:
            break;
    }
    return {};
}

void PaneTable::apply(const QString& id, const QVariant& value) {
    // Runs the row's steps in the order the effects list them: action, store, post, call, request,
    // reload. Each host step is skipped when the host left it empty.
    const PaneRow* r = row(id);
    if (r == nullptr) {
        return;
    }
    if (r->action) {
        r->action();
    }
    // Storing happens only when effects.store is set; a binding without it is never written.
    if (r->effects.store) {
        if (r->binding.write) {
            r->binding.write(value);
        } else if (host_.store) {
            // The host's store step gets no value, only the cue to store.
            host_.store();
        }
    }
    if (!r->effects.post.isEmpty() && host_.post) {
        host_.post(r->effects.post);
    }
    if (r->effects.call && host_.call) {
        host_.call(*r->effects.call);
    }
    if (r->effects.request && host_.call) {
        // request is built now, at use, so its argument can come from the state at that moment.
        host_.call(r->effects.request());
    }
    if (r->effects.reload && host_.reload) {
        // Reload comes after the request, so the pane shows values as they stand after every other
        // step.
        host_.reload();
    }
    // The rows that follow other settings show them.
    show(true);
}

}  // namespace talvor
