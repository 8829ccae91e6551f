#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QBoxLayout;
class QComboBox;
class QFormLayout;
class QGridLayout;
class QGroupBox;

namespace talvor {

class TalvorTimeSettings;

// The requests a pane makes of the application above it, each with its own argument; a
// pane carries them out with the `PaneDelegate` member of the same name.
namespace PaneRequest {
// Rebuild a group of the time menu.
struct UpdateMenu {
    qint32 code = 0;
    friend bool operator==(const UpdateMenu&, const UpdateMenu&) = default;
};
struct OpenURL {
    QUrl url{};
    friend bool operator==(const OpenURL&, const OpenURL&) = default;
};
// Open the locations window as a sheet on the pane's window.
struct LocationTimeZoneSetup {
    friend bool operator==(const LocationTimeZoneSetup&, const LocationTimeZoneSetup&) = default;
};
struct UpdateMenuBarItems {
    friend bool operator==(const UpdateMenuBarItems&, const UpdateMenuBarItems&) = default;
};
struct UpdateTake5 {
    friend bool operator==(const UpdateTake5&, const UpdateTake5&) = default;
};
// The chimes read their stored settings again.
struct LoadTimerOptions {
    friend bool operator==(const LoadTimerOptions&, const LoadTimerOptions&) = default;
};
// Put the program in or out of the taskbar after "AppDockIconFlag".
struct AppDockIcon {
    friend bool operator==(const AppDockIcon&, const AppDockIcon&) = default;
};
// Create or remove the applications item after its flags.
struct SetupASMMenu {
    friend bool operator==(const SetupASMMenu&, const SetupASMMenu&) = default;
};
// Rebuild the applications menu.
struct ApplicationChange {
    friend bool operator==(const ApplicationChange&, const ApplicationChange&) = default;
};
// The date item opens the calendar now chosen.
struct UpdatedCalendar {
    friend bool operator==(const UpdatedCalendar&, const UpdatedCalendar&) = default;
};
}  // namespace PaneRequest

using PaneCall =
    std::variant<PaneRequest::UpdateMenu, PaneRequest::OpenURL, PaneRequest::LocationTimeZoneSetup,
                 PaneRequest::UpdateMenuBarItems, PaneRequest::UpdateTake5,
                 PaneRequest::LoadTimerOptions, PaneRequest::AppDockIcon, PaneRequest::SetupASMMenu,
                 PaneRequest::ApplicationChange, PaneRequest::UpdatedCalendar>;

// The request's name and argument, as a log line shows it ("UpdateMenu(3)").
QString describe(const PaneCall& call);

// One handler per request for `std::visit`: a request a pane does not handle fails to
// compile unless a catch-all is given.
template <class... Handlers>
struct PaneCallHandlers : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
PaneCallHandlers(Handlers...) -> PaneCallHandlers<Handlers...>;

// Where a row's value lives. `read` gives no value (an invalid QVariant) when nothing is
// stored, and may be empty for a control whose state is not kept; `write` puts the value
// in its place and stores it.
struct PaneBinding {
    std::function<QVariant()> read{};
    std::function<void(const QVariant& value)> write{};

    // An integer or boolean under `key` in the application preference domain.
    static PaneBinding preferenceKey(const QString& key);
    // A switch of the shared time settings, stored with them.
    static PaneBinding timeSetting(bool TalvorTimeSettings::*field);
    // A member of a settings model, reached through `model`; `commit` stores the model.
    template <class Model, class T>
    static PaneBinding member(std::function<Model&()> model, T Model::*field,
                              std::function<void(Model&)> commit) {
        return {[model, field] { return QVariant::fromValue(model().*field); },
                [model, field, commit](const QVariant& value) {
                    Model& m = model();
                    m.*field = value.value<T>();
                    commit(m);
                }};
    }
};

// What a change of the row's control does, in this order: store (through the binding, or
// the pane's own store step when the row has none), post a distributed notification, make
// a request of the delegate.
struct PaneEffects {
    bool store = false;
    QString post{};
    std::optional<PaneCall> call{};
    // Last, the pane shows its stored values again (a reset).
    bool reload = false;
    // A request whose argument is known only when the control is used, made then, after `call`.
    std::function<PaneCall()> request{};
};

// One control of a pane.
struct PaneRow {
    enum class Kind {
        Check,   // value: bool
        Choice,  // value: the item's index; items from `choices`
        Button,  // no value; `action` runs when clicked
        Text,    // value: the text, applied when editing it ends with a change
        Number,  // value: an integer within `range`, shown with `suffix`
        Menu,    // value: the chosen item's value (not its place); items from `items`
        Radio,   // value: the checked button's value; a button per item of `items`
        Slider,  // value: an integer within `range`
        Colour,  // value: a QColor; a well that opens the colour panel
    };
    enum class Place {
        // The next cell of the section's grid; a labelled field takes a line of its own.
        Cell,
        // A line of the section's form, the label beside its field; a box spans the line.
        // A section whose first row is a form row is laid out as a form. Without a section:
        // a line of the pane's own form (`form`), one without a box.
        Form,
        // A line of its own in the pane's layout, outside any section, `indent` steps in.
        Column,
        // A line of its own across the section (or the pane's column), its controls on the
        // right; the trailing `sameLine` rows right after it join it.
        Trailing,
    };
    struct Range {
        int min = 0;
        int max = 99;
    };
    // An item of a pop-up or a button of a radio group.
    struct Item {
        // Source text, translated like the label.
        const char* label = "";
        QVariant value{};
        // Shown as it is in place of the label: a text made at run time (an hour, a day).
        QString text{};
        // Radio buttons: the button's object name.
        QString id{};
        QIcon icon{};
    };
    // The control's object name.
    QString id{};
    Kind kind = Kind::Check;
    // Source text, translated in the pane's context (mark it with QT_TRANSLATE_NOOP).
    const char* label = "";
    PaneBinding binding{};
    // Shown when the binding reads no value.
    QVariant defaultValue{};
    PaneEffects effects{};
    // The group box the control goes in, by its source title; empty: the pane's foot.
    const char* section = "";
    std::vector<const char*> choices{};
    // Menu and Radio rows. A stored value no item holds shows the default's item; with
    // none for the default either, a menu shows its first item and a group no button.
    std::vector<Item> items{};
    // Runs first when the control is used (a button's whole work).
    std::function<void()> action{};
    Place place = Place::Cell;
    int indent = 0;
    // Number and Slider rows; the suffix (numbers only) is translated like the label.
    Range range{};
    const char* suffix = "";
    // Column, form and grid rows: on the line of the row before (in a grid, of the cell
    // before), as controls that belong together; a labelled row's label goes before its control.
    bool sameLine = false;
    // Greyed when built: the pane turns it on once it applies.
    bool startsOff = false;
    // Check and Slider rows: every change is carried out as it happens (a slider's while it
    // is dragged, a box's set by the pane too), not only the user's finished one.
    bool continuous = false;
    // Number rows: every digit typed is carried out, not only the end of the typing.
    bool tracking = false;
    // Text rows: every end of an edit is carried out, the field changed or not.
    bool everyEdit = false;
    // The label follows the control on its line, in the control's cell (a colour well's name).
    bool labelAfter = false;
    // Radio rows: only a change of choice acts; the checked button clicked again does nothing.
    bool changesOnly = false;
    // Menu rows: makes the items, in place of `items`, whenever the row is shown: at each load
    // and after any row's change (items that follow other settings).
    std::function<std::vector<Item>()> makeItems{};
    // The control is enabled only while this holds: asked at each load and after any change.
    // It decides alone: `startsOff` and the pane's own enabling give way to it.
    std::function<bool()> enabledWhen{};
    // Menu rows: a value that neither an item nor the default holds shows no item, not the first.
    bool blankWhenUnknown = false;
    // A row joining a line (`sameLine`): its control takes the width the line leaves.
    bool fill = false;
    // Radio rows: the buttons one under another rather than side by side.
    bool stacked = false;
};

// A box in the pane's column that shows or hides an item of the time menu: bound to the
// item's switch in the time settings, it has the item's group of the menu rebuilt.
PaneRow timeMenuSwitch(const QString& id, const char* label, bool TalvorTimeSettings::*field,
                       qint32 group);

// What the table asks of its pane.
struct PaneTableHost {
    // The store step of a row without a binding.
    std::function<void()> store{};
    std::function<void(const QString& name)> post{};
    std::function<void(const PaneCall& call)> call{};
    std::function<void()> reload{};

    // A call step for rows whose only request is a rebuild of the time menu, passed to
    // `updateMenu` (which may be empty).
    static std::function<void(const PaneCall& call)> menuRebuilds(
        std::function<void(qint32 code)> updateMenu);
};

// A pane's controls as rows: builds them, shows their stored values and carries out their
// effects when they are used.
class PaneTable {
  public:
    PaneTable(const char* translationContext, std::vector<PaneRow> rows, PaneTableHost host);

    const std::vector<PaneRow>& rows() const { return rows_; }
    const PaneRow* row(const QString& id) const;
    // The row's control once built; null before.
    QWidget* control(const QString& id) const;
    QString translate(const char* source) const;

    // Builds every row's control into `view`: one group box per section in the order the
    // sections first appear, laid out in `columns` columns (set before building) or as a
    // form, column rows in their place among them, then the foot, its first control on the
    // left and the others on the right. Sections made beforehand with `section` keep their
    // place and take the rows after what they hold. Builds only the rows not built yet, up
    // to the row `last` when given, so a pane can put its own widgets between rows.
    void build(QWidget& view, QBoxLayout& layout, const QString& last = QString());
    QGroupBox* section(QWidget& view, QBoxLayout& layout, const char* title);
    void setColumns(const char* section, int columns);
    // The pane's own form, made in `layout` the first time it is asked for, that form rows
    // without a section go in; a pane may add its own lines to it between rows.
    QFormLayout& form(QWidget& view, QBoxLayout& layout);
    // The section (set before building) is a grid in the pane's column without a box or
    // title, its buttons sharing the width: a pane's block of buttons rather than settings.
    void setPlain(const char* section);
    // The pane's own widget in the next cell of the section's grid (the section made if need
    // be), where an unlabelled row would go, or with `sameLine` on the line of the cell before;
    // the rows after it follow it.
    void placeOwn(QWidget& view, QBoxLayout& layout, const char* section, QWidget& own,
                  bool sameLine = false);
    // The section's next grid cell stays empty.
    void skipCell(QWidget& view, QBoxLayout& layout, const char* section);

    // Shows every bound control's stored value; writes nothing, posts nothing.
    void load();
    // The row's control changed to `value` (or was clicked): carries out its effects.
    void apply(const QString& id, const QVariant& value = QVariant());
    // The value the row's control shows.
    QVariant shown(const QString& id) const;

  private:
    QWidget* makeControl(const PaneRow& row, QWidget& parent);
    QWidget* makeField(const PaneRow& row, QWidget& parent);
    QWidget* makeMenu(const PaneRow& row, QWidget& parent);
    QWidget* makeRadioGroup(const PaneRow& row, QWidget& parent);
    QWidget* makeSlider(const PaneRow& row, QWidget& parent);
    QWidget* makeWell(const PaneRow& row, QWidget& parent);
    void showValue(const PaneRow& row, QWidget& control, const QVariant& value) const;
    void showStored(const PaneRow& row, QWidget& control) const;
    // Shows the stored values again, of every row or only of those whose items are made.
    void show(bool madeItemsOnly);
    void fillMenu(const PaneRow& row, QComboBox& menu) const;
    QString itemText(const PaneRow::Item& item) const;
    // `lineGoesOn`: the next row joins this row's line.
    void place(const PaneRow& row, QWidget* control, QWidget& view, QBoxLayout& layout,
               bool lineGoesOn);
    void placeInColumn(const PaneRow& row, QWidget* control, QWidget& view, QBoxLayout& layout);
    void placeInForm(const PaneRow& row, QWidget* control, QFormLayout& form, QWidget& parent,
                     bool lineGoesOn);
    void placeInGrid(const PaneRow& row, QWidget* control, QWidget& box);
    void placeTrailing(const PaneRow& row, QWidget* control, QWidget& view, QBoxLayout& layout);
    // The control, then its label, on a line of their own widths.
    QBoxLayout* labelAfterLine(const PaneRow& row, QWidget* control, QWidget& parent);
    QWidget* makeSection(QWidget& view, QBoxLayout& layout, const char* title, bool form);

    const char* context_;
    std::vector<PaneRow> rows_;
    PaneTableHost host_;
    QHash<QString, QPointer<QWidget>> controls_;
    QHash<QString, QPointer<QWidget>> sections_;
    QHash<QString, int> columns_;
    QSet<QString> plain_;
    QHash<QString, int> placed_;
    QBoxLayout* foot_ = nullptr;
    // The last column line that a row may join.
    QBoxLayout* columnLine_ = nullptr;
    QPointer<QWidget> formHolder_;
    QFormLayout* form_ = nullptr;
    // The last form line that a row may join.
    QBoxLayout* formLine_ = nullptr;

    // The last grid cell filled, that a row or widget may join on a line made when one does.
    struct Cell {
        QPointer<QGridLayout> grid{};
        QPointer<QWidget> widget{};
        QBoxLayout* line = nullptr;
        int row = 0;
        int column = 0;
    };
    // None while its widget is null.
    Cell lastCell_{};
    // The grid cell the section's next row takes, counted across its columns.
    int& nextCell(const QString& section, const QGridLayout& grid);
    void putInCell(QGridLayout& grid, const QString& section, QWidget* widget, Qt::Alignment align);
    // False when there is no cell of `grid` to join.
    bool joinCell(const QGridLayout& grid, QWidget* widget);
    // The last trailing line that a row may join.
    QBoxLayout* trailingLine_ = nullptr;
};

}  // namespace talvor
