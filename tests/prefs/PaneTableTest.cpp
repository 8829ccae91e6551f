/*
 * Exercises PaneTable, which turns a list of PaneRow descriptions into Qt controls, shows the
 * values read through each row's binding and, when a control is used, writes the new value back
 * and carries out the row's effects through a host of four callbacks: store, post, call and
 * reload. Most tests construct the table over a ScopedMemoryDomain and give it host callbacks that
 * append to a QStringList log. They call build into a QVBoxLayout on a plain QWidget, sometimes in
 * steps with the pane's own widgets placed between, before load and the clicks or signals under
 * test. The log shows which effects ran and in what order, and the domain's store shows what was
 * written. Layout tests walk the built QLayout items to check where sections, forms, grids, lines,
 * labels and stretches landed.
 */
#include "foundation/ColorExtras.h"
#include "foundation/PreferenceDomain.h"
#include "prefs/PaneTable.h"
#include "support/QtPrinters.h"
#include "support/ScopedPreferences.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace talvor {

// GoogleTest finds this PrintTo through argument-dependent lookup because it sits in PaneCall's
// namespace, so a failed comparison of PaneCall values prints the describe() text rather than raw
// bytes.
void PrintTo(const PaneCall& call, std::ostream* os) {
    *os << describe(call).toStdString();
}

namespace {

// A small pane of three rows over an in-memory domain, its host writing down what it is
// asked in order.
class PaneTableRows : public ::testing::Test {
  protected:
    // Three rows. A check is bound to the ThingFlag key with default true and posts ThingChanged.
    // A Choice is bound to ThingSize with default 1 and calls UpdateMenu(7). A section-less Reset
    // button has no binding, and its effects ask for the store step and a reload. The host is four
    // callbacks in the order store, post, call, reload, each appending its own word to log, so a
    // test reads both the effects and their order from one list.
    PaneTableRows()
        : table("PaneTableRows",
                {{.id = QStringLiteral("showThing"),
                  .kind = PaneRow::Kind::Check,
                  .label = "Show the thing",
                  .binding = PaneBinding::preferenceKey(QStringLiteral("ThingFlag")),
                  .defaultValue = true,
                  .effects = {.store = true, .post = QStringLiteral("ThingChanged")},
                  .section = "Things"},
                 {.id = QStringLiteral("size"),
                  .kind = PaneRow::Kind::Choice,
                  .label = "Size:",
                  .binding = PaneBinding::preferenceKey(QStringLiteral("ThingSize")),
                  .defaultValue = 1,
                  .effects = {.store = true, .call = PaneCall{PaneRequest::UpdateMenu{7}}},
                  .section = "Things",
                  .choices = {"Small", "Medium", "Large"}},
                 {.id = QStringLiteral("reset"),
                  .kind = PaneRow::Kind::Button,
                  .label = "Reset",
                  .effects = {.store = true, .reload = true},
                  .action = [this] { log << QStringLiteral("action"); }}},
                {[this] { log << QStringLiteral("store"); },
                 [this](const QString& name) { log << QStringLiteral("post ") + name; },
                 [this](const PaneCall& call) { log << QStringLiteral("call ") + describe(call); },
                 [this] { log << QStringLiteral("reload"); }}) {
        // The layout takes the view as parent, so the view owns it and every control build puts
        // into it; building in the constructor means each test starts from a laid-out pane that
        // has not yet been loaded.
        auto* layout = new QVBoxLayout(&view);
        table.build(view, *layout);
    }
    // Reads the fixture's store directly; an invalid QVariant means the key was never written,
    // which tests use to tell nothing stored from a stored zero.
    QVariant stored(const char* key) { return domain.store().value(QString::fromLatin1(key)); }

    // Declared first, so it is built before the table and destroyed after it; preference-key
    // bindings read and write this domain, as stored() sees their values.
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    QStringList log;
    QWidget view;
    // Declared last, so it is initialized after domain, log and view and destroyed before them;
    // the callbacks it holds write to log, which therefore outlives every call the table can make
    // to them.
    PaneTable table;
};

using prefsPaneTableRows = PaneTableRows;

// Build names each control after its row id, which is how findChild finds them. A Check row
// becomes a QCheckBox with the label as its text, and a Choice row becomes a QComboBox with one
// item per choice, so size's menu has 3 items and index 2 reads Large.
TEST_F(prefsPaneTableRows, BuildsEachControlInItsSectionAndTheFootBelow) {
    auto* box = view.findChild<QCheckBox*>(QStringLiteral("showThing"));
    auto* menu = view.findChild<QComboBox*>(QStringLiteral("size"));
    auto* reset = view.findChild<QPushButton*>(QStringLiteral("reset"));
    ASSERT_TRUE(box && menu && reset);
    EXPECT_EQ(box->text(), QStringLiteral("Show the thing"));
    EXPECT_EQ(menu->count(), 3);
    EXPECT_EQ(menu->itemText(2), QStringLiteral("Large"));
    // Adding a widget to a layout reparents it to the layout's widget, so the check box's parent
    // is the QGroupBox made for its section, titled with the section name and shared by both
    // Things rows.
    auto* things = qobject_cast<QGroupBox*>(box->parentWidget());
    ASSERT_NE(things, nullptr);
    EXPECT_EQ(things->title(), QStringLiteral("Things"));
    EXPECT_EQ(menu->parentWidget(), things);
    EXPECT_EQ(reset->parentWidget(), &view) << "a row without a section goes to the foot";
    // control() returns the widget built for a row id and nullptr for an id no row has.
    EXPECT_EQ(table.control(QStringLiteral("size")), menu);
    EXPECT_EQ(table.control(QStringLiteral("none")), nullptr);
}

// With nothing stored, load shows each row's defaultValue; the store stays empty, so showing a
// default does not write it back, and no host callback fires while the controls are set.
TEST_F(prefsPaneTableRows, LoadingShowsStoredValuesOrDefaultsAndWritesNothing) {
    table.load();
    EXPECT_EQ(table.shown(QStringLiteral("showThing")), QVariant(true)) << "the row's default";
    EXPECT_EQ(table.shown(QStringLiteral("size")), QVariant(1));
    EXPECT_TRUE(domain.store().dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(log.isEmpty());

    // Values go in as qint64, the integer form the store keeps; shown then gives false for the
    // check and int 2 for the Choice's index, so load converts the stored integer to each
    // control's own value type.
    domain.store().setValue(QStringLiteral("ThingFlag"), qint64(0));
    domain.store().setValue(QStringLiteral("ThingSize"), qint64(2));
    table.load();
    EXPECT_EQ(table.shown(QStringLiteral("showThing")), QVariant(false));
    EXPECT_EQ(table.shown(QStringLiteral("size")), QVariant(2));
    EXPECT_TRUE(log.isEmpty());
}

// Load shows the default true, so one click turns the box off and its binding receives false,
// which is stored as qint64 0.
TEST_F(prefsPaneTableRows, UsingAControlStoresThenPostsThenCalls) {
    table.load();
    // Taken after load so that only writes caused by the click can raise the count.
    const int syncs = domain.store().synchronizeCount();
    view.findChild<QCheckBox*>(QStringLiteral("showThing"))->click();
    EXPECT_EQ(stored("ThingFlag"), QVariant(qint64(0)));
    EXPECT_GT(domain.store().synchronizeCount(), syncs) << "stored at once";
    // For a row with a preference binding the store step writes the key itself, so the host's
    // store callback is not called and the log holds only the post.
    EXPECT_EQ(log, QStringList{QStringLiteral("post ThingChanged")});

    log.clear();
    auto* menu = view.findChild<QComboBox*>(QStringLiteral("size"));
    // setCurrentIndex from code does not emit QComboBox::activated, so the test emits it as a
    // user's pick would; a single UpdateMenu entry shows the change is handled once, and index 0
    // is stored as qint64 0.
    menu->setCurrentIndex(0);
    emit menu->activated(0);
    EXPECT_EQ(stored("ThingSize"), QVariant(qint64(0)));
    EXPECT_EQ(log, QStringList{QStringLiteral("call UpdateMenu(7)")});

    // A button without a binding: its action, the pane's own store step, then the reload.
    log.clear();
    // With no binding to write, the store effect becomes the host's store callback, which this
    // fixture logs as store.
    view.findChild<QPushButton*>(QStringLiteral("reset"))->click();
    EXPECT_EQ(log, QStringList({"action", "store", "reload"}));
}

// bare gets an empty host and is never built; row x sets only an id, a binding and the store
// effect.
TEST_F(prefsPaneTableRows, ApplyingWithoutAControlOrForAnUnknownRow) {
    // Before the view is built a row still stores: public actions go through the table.
    PaneTable bare("PaneTableRows",
                   {{.id = QStringLiteral("x"),
                     .binding = PaneBinding::preferenceKey(QStringLiteral("X")),
                     .effects = {.store = true}}},
                   {});
    // apply works from the row list alone, so a value can be written before any control exists;
    // true reaches the store as qint64 1, in the fixture's domain, where stored() reads it.
    bare.apply(QStringLiteral("x"), true);
    EXPECT_EQ(stored("X"), QVariant(qint64(1)));
    // shown reads the control, so with none built it is invalid even though X now holds 1.
    EXPECT_EQ(bare.shown(QStringLiteral("x")), QVariant()) << "nothing shown without a control";
    // An id no row has is ignored: the store still holds only X, one entry.
    bare.apply(QStringLiteral("nothing"), true);
    EXPECT_EQ(domain.store().dictionaryRepresentation().size(), 1);
}

// A form section of a text and a number row, a box spanning the form, and rows in the
// pane's own column around a widget of the pane's, the last two buttons on one line.
class PaneTableFields : public ::testing::Test {
  protected:
    // The title row's binding is a getter and setter pair over the fixture's title member rather
    // than a preference key, and its setter logs write, so the order of writing and posting shows.
    // The host has post and call only; its store and reload slots are empty. Four rows go in the
    // pane's column: top, under indented by 1, and the buttons open and close, with close joining
    // open's line.
    PaneTableFields()
        : table("PaneTableFields",
                {{.id = QStringLiteral("title"),
                  .kind = PaneRow::Kind::Text,
                  .label = "Title:",
                  .binding = {[this] { return title; },
                              [this](const QVariant& v) {
                                  // Logged so tests see how often, and before what, the binding is
                                  // written.
                                  title = v;
                                  log << QStringLiteral("write ") + v.toString();
                              }},
                  .defaultValue = QStringLiteral("Untitled"),
                  .effects = {.store = true, .post = QStringLiteral("TitleChanged")},
                  .section = "Card",
                  .place = PaneRow::Place::Form},
                 {.id = QStringLiteral("minutes"),
                  .kind = PaneRow::Kind::Number,
                  .label = "Every:",
                  .binding = PaneBinding::preferenceKey(QStringLiteral("Minutes")),
                  .defaultValue = 15,
                  .effects = {.store = true, .call = PaneCall{PaneRequest::UpdateTake5{}}},
                  .section = "Card",
                  .place = PaneRow::Place::Form,
                  .range = {5, 90},
                  .suffix = " min"},
                 {.id = QStringLiteral("loud"),
                  .kind = PaneRow::Kind::Check,
                  .label = "Loud",
                  .section = "Card",
                  .place = PaneRow::Place::Form},
                 {.id = QStringLiteral("top"),
                  .kind = PaneRow::Kind::Check,
                  .label = "On top",
                  .place = PaneRow::Place::Column},
                 {.id = QStringLiteral("under"),
                  .kind = PaneRow::Kind::Check,
                  .label = "Under it",
                  .place = PaneRow::Place::Column,
                  .indent = 1},
                 {.id = QStringLiteral("open"),
                  .kind = PaneRow::Kind::Button,
                  .label = "Open",
                  .place = PaneRow::Place::Column},
                 {.id = QStringLiteral("close"),
                  .kind = PaneRow::Kind::Button,
                  .label = "Close",
                  .place = PaneRow::Place::Column,
                  .sameLine = true}},
                {{},
                 [this](const QString& name) { log << QStringLiteral("post ") + name; },
                 [this](const PaneCall& call) { log << QStringLiteral("call ") + describe(call); },
                 {}}) {
        // build with a row id stops after that row, so only the Card section and top are laid out
        // here; the pane's own label goes next, and the second build resumes with under and the
        // buttons, giving the order the layout test checks.
        layout = new QVBoxLayout(&view);
        table.build(view, *layout, QStringLiteral("top"));
        own = new QLabel(QStringLiteral("the pane's own"), &view);
        layout->addWidget(own);
        table.build(view, *layout);
    }
    // Looks a widget up by object name, which build sets to the row id.
    template <class T>
    T* find(const char* name) {
        return view.findChild<T*>(QLatin1String(name));
    }

    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    QVariant title;
    QStringList log;
    QWidget view;
    // Kept to check the order of the top-level items across both build calls.
    QVBoxLayout* layout = nullptr;
    QLabel* own = nullptr;
    PaneTable table;
};

using prefsPaneTableFields = PaneTableFields;

// Form rows in one section give a QGroupBox whose layout is a QFormLayout; a labelled field gets a
// QLabel in the label role whose buddy is the field, while a check box gets no separate label.
TEST_F(prefsPaneTableFields, FormRowsPutTheLabelBesideTheFieldAndColumnRowsKeepTheirOrder) {
    auto* text = find<QLineEdit>("title");
    auto* number = find<QSpinBox>("minutes");
    auto* loud = find<QCheckBox>("loud");
    ASSERT_TRUE(text && number && loud);
    auto* card = qobject_cast<QGroupBox*>(text->parentWidget());
    ASSERT_NE(card, nullptr);
    auto* form = qobject_cast<QFormLayout*>(card->layout());
    ASSERT_NE(form, nullptr) << "a section of form rows is a form";
    auto* label = qobject_cast<QLabel*>(form->labelForField(text));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Title:"));
    EXPECT_EQ(label->buddy(), text);
    EXPECT_EQ(qobject_cast<QLabel*>(form->labelForField(number))->text(), QStringLiteral("Every:"));
    EXPECT_EQ(form->labelForField(loud), nullptr) << "a box spans its line";
    // The Number row's range {5, 90} and suffix go straight onto the QSpinBox.
    EXPECT_EQ(number->minimum(), 5);
    EXPECT_EQ(number->maximum(), 90);
    EXPECT_EQ(number->suffix(), QStringLiteral(" min"));

    // The section, the first column row, the pane's widget, the indented row, the buttons.
    ASSERT_EQ(layout->count(), 5);
    EXPECT_EQ(layout->itemAt(0)->widget(), card);
    EXPECT_EQ(layout->itemAt(1)->widget(), find<QCheckBox>("top"));
    EXPECT_EQ(layout->itemAt(2)->widget(), own);
    // An indented row is a nested line: a spacer whose size hint is 20 wide for indent 1, then the
    // control.
    QLayout* indented = layout->itemAt(3)->layout();
    ASSERT_NE(indented, nullptr);
    EXPECT_EQ(indented->itemAt(0)->spacerItem()->sizeHint().width(), 20);
    EXPECT_EQ(indented->itemAt(1)->widget(), find<QCheckBox>("under"));
    // close has sameLine, so it shares open's line; the line's third item is the closing stretch.
    QLayout* buttons = layout->itemAt(4)->layout();
    ASSERT_NE(buttons, nullptr);
    ASSERT_EQ(buttons->count(), 3);
    EXPECT_EQ(buttons->itemAt(0)->widget(), find<QPushButton>("open"));
    EXPECT_EQ(buttons->itemAt(1)->widget(), find<QPushButton>("close"));
    EXPECT_NE(buttons->itemAt(2)->spacerItem(), nullptr) << "kept on the left";
}

// The title getter returns an invalid QVariant at first, so the text field shows the row's default
// Untitled; Minutes is absent, so the spin box shows 15.
TEST_F(prefsPaneTableFields, LoadingShowsStoredTextAndNumbersOrTheirDefaults) {
    table.load();
    EXPECT_EQ(table.shown(QStringLiteral("title")), QVariant(QStringLiteral("Untitled")));
    EXPECT_EQ(table.shown(QStringLiteral("minutes")), QVariant(15));

    // Setting the member and the key directly means load reads through both kinds of binding: the
    // getter gives Tea and the store gives 40.
    title = QStringLiteral("Tea");
    domain.store().setValue(QStringLiteral("Minutes"), qint64(40));
    table.load();
    EXPECT_EQ(find<QLineEdit>("title")->text(), QStringLiteral("Tea"));
    EXPECT_EQ(find<QSpinBox>("minutes")->value(), 40);
    EXPECT_TRUE(log.isEmpty()) << "loading writes nothing";
}

// editingFinished fires when the field loses focus or Return is pressed; an emit with the field
// unchanged since load stores nothing and posts nothing.
TEST_F(prefsPaneTableFields, EditingStoresOnceWhenTheFieldChangedThenPostsOrCalls) {
    table.load();
    auto* text = find<QLineEdit>("title");
    emit text->editingFinished();
    EXPECT_TRUE(log.isEmpty()) << "leaving an unchanged field stores nothing";

    // setText from code leaves isModified false, hence the next line sets it.
    text->setText(QStringLiteral("Coffee"));
    text->setModified(true);  // as typing does
    emit text->editingFinished();
    // The repeated emit adds nothing to the log: after one write and one post the finished edit
    // counts as handled until the field changes again.
    emit text->editingFinished();
    EXPECT_EQ(log, QStringList({"write Coffee", "post TitleChanged"}));

    log.clear();
    // QSpinBox clamps 95 to its maximum 90 before emitting valueChanged, so 90 is stored and the
    // row's call follows; a Number row acts on setValue from code with no extra signal.
    find<QSpinBox>("minutes")->setValue(95);
    EXPECT_EQ(domain.store().value(QStringLiteral("Minutes")), QVariant(qint64(90)))
        << "kept within the range";
    EXPECT_EQ(log, QStringList{QStringLiteral("call UpdateTake5()")});
}

// A form of a menu of stored values, a radio group, a slider and a colour well, the well's
// colour kept in its archived form as a pane keeps it.
class PaneTableValues : public ::testing::Test {
  public:
    // Four form rows in one Values section. The Menu's items carry the values 0, 2400 and 100, out
    // of order, so lookup has to go by value; its first item has a label, the others a made text.
    // The radio items name their buttons by id. The well's binding keeps the colour in tint as
    // archived bytes through ColorExtras. Members are public because the Case lambdas of the using
    // test take the fixture by reference and call find and view from outside it.
    PaneTableValues()
        : table("PaneTableValues",
                {{.id = QStringLiteral("quietStart"),
                  .kind = PaneRow::Kind::Menu,
                  .label = "From:",
                  .binding = PaneBinding::preferenceKey(QStringLiteral("QuietStart")),
                  .defaultValue = 0,
                  .effects = {.store = true, .post = QStringLiteral("QuietChanged")},
                  .section = "Values",
                  .items = {{.label = "None", .value = 0},
                            {.value = 2400, .text = QStringLiteral("00:00")},
                            {.value = 100, .text = QStringLiteral("01:00")}},
                  .place = PaneRow::Place::Form},
                 {.id = QStringLiteral("strikes"),
                  .kind = PaneRow::Kind::Radio,
                  .label = "Strikes:",
                  .binding = PaneBinding::preferenceKey(QStringLiteral("Strikes")),
                  .defaultValue = 1,
                  .effects = {.store = true, .call = PaneCall{PaneRequest::UpdateMenu{3}}},
                  .section = "Values",
                  .items = {{.label = "Count", .value = 0, .id = QStringLiteral("strike0")},
                            {.label = "Once", .value = 1, .id = QStringLiteral("strike1")},
                            {.label = "Twice", .value = 2, .id = QStringLiteral("strike2")}},
                  .place = PaneRow::Place::Form},
                 {.id = QStringLiteral("volume"),
                  .kind = PaneRow::Kind::Slider,
                  .label = "Volume:",
                  .binding = PaneBinding::preferenceKey(QStringLiteral("Volume")),
                  .defaultValue = 255,
                  .effects = {.store = true},
                  .section = "Values",
                  .place = PaneRow::Place::Form,
                  .range = {0, 255}},
                 {.id = QStringLiteral("tint"),
                  .kind = PaneRow::Kind::Colour,
                  .label = "Tint:",
                  .binding = {
                      [this]() -> QVariant {
                          // color() gives an empty result when tint does not decode, as with the
                          // bytes that are not a colour in the load cases; the getter then returns
                          // an invalid QVariant, so load falls back to the red default.
                          const auto c = ColorExtras::color(tint.toByteArray());
                          return c ? QVariant(*c) : QVariant();
                      },
                      [this](const QVariant& v) { tint = ColorExtras::asData(v.value<QColor>()); }},
                  .defaultValue = QColor(Qt::red),
                  .effects = {.store = true, .post = QStringLiteral("TintChanged")},
                  .section = "Values",
                  .place = PaneRow::Place::Form}},
                {{},
                 [this](const QString& name) { log << QStringLiteral("post ") + name; },
                 [this](const PaneCall& call) { log << QStringLiteral("call ") + describe(call); },
                 {}}) {
        auto* layout = new QVBoxLayout(&view);
        table.build(view, *layout);
    }
    template <class T>
    T* find(const char* name) {
        return view.findChild<T*>(QLatin1String(name));
    }
    QVariant stored(const char* key) { return domain.store().value(QString::fromLatin1(key)); }
    // Gathers shown() for all four rows into one map, so a single comparison checks a whole case
    // and prints every value on failure.
    QVariantMap shownValues() {
        QVariantMap shown;
        for (const char* id : {"quietStart", "strikes", "volume", "tint"}) {
            shown.insert(QLatin1String(id), table.shown(QLatin1String(id)));
        }
        return shown;
    }

    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    QVariant tint;
    QStringList log;
    QWidget view;
    PaneTable table;
};

using prefsPaneTableValues = PaneTableValues;

// Menu item text comes from label when given and from text as it is; item 1 carries its value 2400
// as item data. control() for the Radio row returns a container holding one QRadioButton per item
// and an exclusive QButtonGroup.
TEST_F(prefsPaneTableValues, BuildsAMenuOfValuesNamedRadiosASliderAndAWell) {
    auto* menu = find<QComboBox>("quietStart");
    auto* slider = find<QSlider>("volume");
    auto* well = find<QPushButton>("tint");
    QWidget* strikes = table.control(QStringLiteral("strikes"));
    ASSERT_TRUE(menu && slider && well && strikes);
    ASSERT_EQ(menu->count(), 3);
    EXPECT_EQ(menu->itemText(0), QStringLiteral("None")) << "a label, translated";
    EXPECT_EQ(menu->itemText(1), QStringLiteral("00:00")) << "a made text, as it is";
    EXPECT_EQ(menu->itemData(1), QVariant(2400));

    const QList<QRadioButton*> radios = strikes->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 3);
    EXPECT_EQ(radios[2]->objectName(), QStringLiteral("strike2"));
    EXPECT_EQ(radios[2]->text(), QStringLiteral("Twice"));
    auto* group = strikes->findChild<QButtonGroup*>();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->exclusive());
    EXPECT_EQ(group->id(radios[1]), 1);

    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->maximum(), 255);
    // Before any load the well already holds the row's default, kept in its colour property.
    EXPECT_EQ(well->property("colour").value<QColor>(), QColor(Qt::red))
        << "the default colour before anything is loaded";

    auto* form = qobject_cast<QFormLayout*>(menu->parentWidget()->layout());
    ASSERT_NE(form, nullptr);
    // The casts give the initializer list one element type, QWidget*, across a combo box, a
    // container, a slider and a button.
    for (QWidget* field : {static_cast<QWidget*>(menu), strikes, static_cast<QWidget*>(slider),
                           static_cast<QWidget*>(well)}) {
        auto* label = qobject_cast<QLabel*>(form->labelForField(field));
        ASSERT_NE(label, nullptr) << field->objectName().toStdString();
        EXPECT_EQ(label->buddy(), field);
    }
}

// Each case starts from an emptied store, writes its keys and tint, loads and compares the four
// shown values. The second stores 100, the third item, and shows 100, so the menu matches by value
// rather than index. In the third, 2 and 7 match no item and fall back to the defaults 0 and 1,
// Volume 0 lies within 0 to 255 and shows as 0, and bytes that are not a colour give red.
TEST_F(prefsPaneTableValues, LoadingShowsTheStoredValueTheDefaultOrTheDefaultsItem) {
    struct Case {
        const char* name;
        QVariantMap stored;
        QVariant tint;
        QVariantMap shown;
    };
    const Case cases[] = {
        {"nothing stored: the defaults",
         {},
         {},
         {{"quietStart", 0}, {"strikes", 1}, {"volume", 255}, {"tint", QColor(Qt::red)}}},
        {"stored values, found by value, not by place",
         {{"QuietStart", qint64(100)}, {"Strikes", qint64(2)}, {"Volume", qint64(64)}},
         ColorExtras::asData(QColor(0, 0, 255, 128)),
         {{"quietStart", 100}, {"strikes", 2}, {"volume", 64}, {"tint", QColor(0, 0, 255, 128)}}},
        {"values no item holds and a colour that is not one: the defaults",
         {{"QuietStart", qint64(2)}, {"Strikes", qint64(7)}, {"Volume", qint64(0)}},
         QByteArray("not a colour"),
         {{"quietStart", 0}, {"strikes", 1}, {"volume", 0}, {"tint", QColor(Qt::red)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // keys() returns a copy, so removing values while looping over it does not disturb the
        // loop.
        for (const QString& key : domain.store().dictionaryRepresentation().keys()) {
            domain.store().removeValue(key);
        }
        for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it) {
            domain.store().setValue(it.key(), it.value());
        }
        tint = c.tint;
        table.load();
        EXPECT_EQ(shownValues(), c.shown);
        // The whole store equals what the case wrote, so load neither adds defaults nor rewrites
        // stored values; tint is likewise untouched.
        EXPECT_EQ(domain.store().dictionaryRepresentation(), c.stored) << "loading writes nothing";
        EXPECT_EQ(tint, c.tint);
        EXPECT_TRUE(log.isEmpty());
    }
}

// Neither row has a default. Stored 9 matches no item: the menu falls back to its first item, 5,
// while the radio group unchecks the button that 6 had checked and shows nothing.
TEST_F(prefsPaneTableValues, WithoutADefaultAnUnknownValueShowsTheFirstItemOrNoButton) {
    PaneTable bare("PaneTableValues",
                   {{.id = QStringLiteral("menu"),
                     .kind = PaneRow::Kind::Menu,
                     .binding = PaneBinding::preferenceKey(QStringLiteral("M")),
                     .items = {{.label = "A", .value = 5}, {.label = "B", .value = 6}}},
                    {.id = QStringLiteral("group"),
                     .kind = PaneRow::Kind::Radio,
                     .binding = PaneBinding::preferenceKey(QStringLiteral("G")),
                     .items = {{.label = "A", .value = 5}, {.label = "B", .value = 6}}}},
                   {});
    // A view of its own, since the fixture's view already holds the fixture's table.
    QWidget bareView;
    auto* layout = new QVBoxLayout(&bareView);
    bare.build(bareView, *layout);
    domain.store().setValue(QStringLiteral("M"), qint64(6));
    domain.store().setValue(QStringLiteral("G"), qint64(6));
    bare.load();
    // Confirms a button is checked before the unknown value arrives, so the later empty result
    // comes from clearing it.
    ASSERT_EQ(bare.shown(QStringLiteral("group")), QVariant(6));
    domain.store().setValue(QStringLiteral("M"), qint64(9));
    domain.store().setValue(QStringLiteral("G"), qint64(9));
    bare.load();
    EXPECT_EQ(bare.shown(QStringLiteral("menu")), QVariant(5));
    EXPECT_EQ(bare.shown(QStringLiteral("group")), QVariant()) << "a checked button cleared";
    EXPECT_FALSE(bareView.findChild<QRadioButton*>()->isChecked());
}

// Cases run in order on one loaded table, clearing the log first. quietStart picks index 1 and
// stores its value 2400, not the index. strikes stores 2 and calls UpdateMenu(3). volume, set with
// no drag, stores 64 at once with no post or call. tint goes through the colour dialog and is
// checked through its archive, so it has no key.
TEST_F(prefsPaneTableValues, UsingEachControlStoresItsValueThenPostsOrCalls) {
    struct Case {
        const char* id;
        std::function<void(PaneTableValues&)> use;
        const char* key;
        QVariant stored;
        QStringList log;
    };
    const Case cases[] = {
        {"quietStart",
         [](PaneTableValues& t) {
             auto* menu = t.find<QComboBox>("quietStart");
             menu->setCurrentIndex(1);
             emit menu->activated(1);
         },
         "QuietStart", qint64(2400), QStringList{QStringLiteral("post QuietChanged")}},
        {"strikes", [](PaneTableValues& t) { t.find<QRadioButton>("strike2")->click(); }, "Strikes",
         qint64(2), QStringList{QStringLiteral("call UpdateMenu(3)")}},
        {"volume", [](PaneTableValues& t) { t.find<QSlider>("volume")->setValue(64); }, "Volume",
         qint64(64), QStringList()},
        {"tint",
         [](PaneTableValues& t) {
             // Clicking the well opens a QColorDialog parented to the view, starting at the shown
             // colour, red here since tint holds no colour yet; once it is closed with a new
             // current colour, tint holds that colour's archive and TintChanged is posted.
             t.find<QPushButton>("tint")->click();
             auto* panel = t.view.findChild<QColorDialog*>();
             // An ASSERT in this lambda returns only from the lambda, so the loop still runs the
             // checks that follow the call.
             ASSERT_NE(panel, nullptr) << "the well opens the colour panel";
             EXPECT_EQ(panel->currentColor(), QColor(Qt::red)) << "at the shown colour";
             panel->setCurrentColor(QColor(10, 20, 30));
             panel->close();
         },
         nullptr, QColor(10, 20, 30), QStringList{QStringLiteral("post TintChanged")}},
    };
    table.load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        log.clear();
        c.use(*this);
        // A null key marks the tint case, whose value lives in the fixture's tint member rather
        // than the store.
        if (c.key != nullptr) {
            EXPECT_EQ(stored(c.key), c.stored);
        } else {
            EXPECT_EQ(ColorExtras::color(tint.toByteArray()).value_or(QColor()),
                      c.stored.value<QColor>())
                << "stored in its archived form";
        }
        // shown() gives a QColor for tint and an int for the others; the == half lets the colour
        // case pass on equality, the compare half matches an int against the stored qint64.
        const QVariant shown = table.shown(QLatin1String(c.id));
        // Numbers compared by value: the store keeps a qint64, the control an int.
        EXPECT_TRUE(shown == c.stored ||
                    QVariant::compare(shown, c.stored) == QPartialOrdering::Equivalent)
            << "shows what it stored: " << shown.toString().toStdString();
        EXPECT_EQ(log, c.log);
    }
}

// setSliderDown(true) makes the slider count as dragged, so value changes meanwhile store nothing;
// setSliderDown(false) emits sliderReleased and only the last value, 20, is stored.
TEST_F(prefsPaneTableValues, ASliderStoresOnceWhenTheDragEnds) {
    table.load();
    auto* slider = find<QSlider>("volume");
    slider->setSliderDown(true);
    slider->setValue(10);
    slider->setValue(20);
    EXPECT_FALSE(stored("Volume").isValid()) << "nothing while dragging";
    slider->setSliderDown(false);
    EXPECT_EQ(stored("Volume"), QVariant(qint64(20)));
}

// Rows that follow their control closely: a box however it is set, a slider while dragged, a
// number at every digit, a field at every end of an edit, and a button whose request is made
// when it is clicked; the two buttons on a line of their own on the right of a grid.
class PaneTableFollowing : public ::testing::Test {
  protected:
    // These rows act on every change. continuous makes the check store on any set and the slider
    // store while dragged; tracking turns on keyboard tracking; everyEdit runs the name row's
    // action on each editingFinished. The send button's request is a function called at click
    // time, so its URL uses body as it is then. Only the host's call slot is set.
    PaneTableFollowing()
        : table("PaneTableFollowing",
                {{.id = QStringLiteral("on"),
                  .kind = PaneRow::Kind::Check,
                  .label = "On",
                  .binding = PaneBinding::preferenceKey(QStringLiteral("On")),
                  .effects = {.store = true},
                  .section = "Live",
                  .continuous = true},
                 {.id = QStringLiteral("length"),
                  .kind = PaneRow::Kind::Slider,
                  .binding = PaneBinding::preferenceKey(QStringLiteral("Length")),
                  .effects = {.store = true},
                  .section = "Live",
                  .range = {0, 100},
                  .continuous = true},
                 {.id = QStringLiteral("count"),
                  .kind = PaneRow::Kind::Number,
                  .section = "Live",
                  .action = [this] { log << QStringLiteral("count"); },
                  .range = {0, 999},
                  .tracking = true},
                 {.id = QStringLiteral("name"),
                  .kind = PaneRow::Kind::Text,
                  .section = "Live",
                  .action = [this] { log << QStringLiteral("name"); },
                  .everyEdit = true},
                 {.id = QStringLiteral("send"),
                  .kind = PaneRow::Kind::Button,
                  .label = "Send",
                  .effects = {.request =
                                  [this] {
                                      // Built anew on each click from body, so a change to body
                                      // between clicks shows in the next request.
                                      return PaneCall{PaneRequest::OpenURL{
                                          QUrl(QStringLiteral("mailto:?body=") + body)}};
                                  }},
                  .section = "Live",
                  .place = PaneRow::Place::Trailing},
                 {.id = QStringLiteral("copy"),
                  .kind = PaneRow::Kind::Button,
                  .label = "Copy",
                  .section = "Live",
                  .place = PaneRow::Place::Trailing,
                  .sameLine = true}},
                {{},
                 {},
                 [this](const PaneCall& call) { log << QStringLiteral("call ") + describe(call); },
                 {}}) {
        // Called before build, which lays Live out as a two-column grid whose rows fill lines two
        // at a time.
        table.setColumns("Live", 2);
        auto* layout = new QVBoxLayout(&view);
        table.build(view, *layout);
    }
    template <class T>
    T* find(const char* name) {
        return view.findChild<T*>(QLatin1String(name));
    }
    QVariant stored(const char* key) { return domain.store().value(QString::fromLatin1(key)); }

    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    QString body = QStringLiteral("first");
    QStringList log;
    QWidget view;
    PaneTable table;
};

using prefsPaneTableFollowing = PaneTableFollowing;

// Stored 1 and 30 are shown as a checked box and 30.
TEST_F(prefsPaneTableFollowing, EveryChangeIsCarriedOutAsItHappensButLoadingIsQuiet) {
    domain.store().setValue(QStringLiteral("On"), qint64(1));
    domain.store().setValue(QStringLiteral("Length"), qint64(30));
    table.load();
    EXPECT_EQ(table.shown(QStringLiteral("on")), QVariant(true));
    EXPECT_EQ(table.shown(QStringLiteral("length")), QVariant(30));
    EXPECT_EQ(stored("On"), QVariant(qint64(1))) << "loading writes nothing back";

    // setChecked from code, not a click, still stores 0, because the row is continuous.
    find<QCheckBox>("on")->setChecked(false);
    EXPECT_EQ(stored("On"), QVariant(qint64(0))) << "a box set by the pane";
    auto* slider = find<QSlider>("length");
    // While the slider is down each setValue stores, 40 then 45; releasing it leaves 45 and stores
    // no other value.
    slider->setSliderDown(true);
    slider->setValue(40);
    EXPECT_EQ(stored("Length"), QVariant(qint64(40))) << "while dragging";
    slider->setValue(45);
    EXPECT_EQ(stored("Length"), QVariant(qint64(45)));
    slider->setSliderDown(false);
    EXPECT_EQ(stored("Length"), QVariant(qint64(45)));

    // tracking puts the spin box in keyboard tracking, so valueChanged fires as each digit is
    // typed.
    EXPECT_TRUE(find<QSpinBox>("count")->keyboardTracking()) << "each digit typed";
    auto* name = find<QLineEdit>("name");
    // Two finishes without any edit run the action twice, unlike the Fields fixture's text row,
    // which stores only a changed field.
    emit name->editingFinished();
    emit name->editingFinished();
    EXPECT_EQ(log, QStringList({"name", "name"})) << "unchanged, still carried out";
}

// The first click's request reads body as first; after body changes, the second reads second; both
// reach the host's call callback and are logged through describe().
TEST_F(prefsPaneTableFollowing, AButtonsRequestIsMadeWhenItIsClicked) {
    find<QPushButton>("send")->click();
    body = QStringLiteral("second");
    find<QPushButton>("send")->click();
    EXPECT_EQ(log, QStringList(
                       {"call openURL(mailto:?body=first)", "call openURL(mailto:?body=second)"}));
}

TEST_F(prefsPaneTableFollowing, TrailingButtonsShareALineAcrossTheGridOnTheRight) {
    auto* send = find<QPushButton>("send");
    auto* copy = find<QPushButton>("copy");
    ASSERT_TRUE(send && copy);
    auto* box = qobject_cast<QGroupBox*>(send->parentWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(copy->parentWidget(), box);
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    ASSERT_NE(grid, nullptr);
    // Two to a line: the box and the slider, the number and the field, then the buttons.
    EXPECT_EQ(grid->itemAtPosition(1, 1)->widget(), find<QLineEdit>("name"));
    QLayoutItem* item = grid->itemAtPosition(2, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(grid->itemAtPosition(2, 1), item) << "across both columns";
    QLayout* line = item->layout();
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->count(), 3);
    EXPECT_NE(line->itemAt(0)->spacerItem(), nullptr) << "kept on the right";
    EXPECT_EQ(line->itemAt(1)->widget(), send);
    EXPECT_EQ(line->itemAt(2)->widget(), copy);
}

// Form rows without a section fill the pane's own form, a box-less one that the pane adds
// its own lines to; rows joining a line keep to it, a labelled one after its label.
TEST(prefsPaneTableOwnForm, RowsJoinLinesAndThePanesOwnLinesGoBetween) {
    using K = PaneRow::Kind;
    // A short name for the Place given to every row below.
    constexpr PaneRow::Place form = PaneRow::Place::Form;
    // Four Form rows with no section, so they go into the pane's own form; b joins a's line, and
    // to, with its own label, joins from's line.
    PaneTable table("PaneTableOwnForm",
                    {{.id = QStringLiteral("a"), .kind = K::Check, .label = "A", .place = form},
                     {.id = QStringLiteral("b"),
                      .kind = K::Check,
                      .label = "B",
                      .place = form,
                      .sameLine = true},
                     {.id = QStringLiteral("from"),
                      .kind = K::Menu,
                      .label = "From:",
                      .items = {{.label = "One", .value = 1}},
                      .place = form},
                     {.id = QStringLiteral("to"),
                      .kind = K::Menu,
                      .label = "to",
                      .items = {{.label = "Two", .value = 2}},
                      .place = form,
                      .sameLine = true}},
                    {});
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    // Building stops after b, so only the a and b line is in the form when the pane adds its Mine
    // row.
    table.build(view, *layout, QStringLiteral("b"));
    // form() makes the own form on first use and adds it to layout; a later call returns the same
    // object, so the Mine row lands between the table's lines.
    QFormLayout& own = table.form(view, *layout);
    auto* mine = new QLineEdit(&view);
    own.addRow(QStringLiteral("Mine:"), mine);
    // The second build resumes at from, adding a third form row after Mine.
    table.build(view, *layout);

    // One form item in the column and no QGroupBox, since these rows have no section.
    ASSERT_EQ(layout->count(), 1) << "one form, no box";
    EXPECT_EQ(layout->itemAt(0)->layout(), &own);
    EXPECT_EQ(&table.form(view, *layout), &own) << "made once";
    EXPECT_EQ(view.findChildren<QGroupBox*>().size(), 0);
    ASSERT_EQ(own.rowCount(), 3);

    // A line of check boxes has no label, so it spans both form roles; a and b share it, followed
    // by a stretch.
    QLayout* boxes = own.itemAt(0, QFormLayout::SpanningRole)->layout();
    ASSERT_NE(boxes, nullptr);
    ASSERT_EQ(boxes->count(), 3);
    EXPECT_EQ(boxes->itemAt(0)->widget(), table.control(QStringLiteral("a")));
    EXPECT_EQ(boxes->itemAt(1)->widget(), table.control(QStringLiteral("b")));
    EXPECT_NE(boxes->itemAt(2)->spacerItem(), nullptr) << "kept on the left";

    EXPECT_EQ(own.itemAt(1, QFormLayout::FieldRole)->widget(), mine);

    // from's label takes the label role; to's label goes inside the field line before its control,
    // so the span holds from, the to label, to and a stretch: four items.
    auto* fromLabel = qobject_cast<QLabel*>(own.itemAt(2, QFormLayout::LabelRole)->widget());
    ASSERT_NE(fromLabel, nullptr);
    EXPECT_EQ(fromLabel->text(), QStringLiteral("From:"));
    QLayout* span = own.itemAt(2, QFormLayout::FieldRole)->layout();
    ASSERT_NE(span, nullptr);
    ASSERT_EQ(span->count(), 4);
    EXPECT_EQ(span->itemAt(0)->widget(), table.control(QStringLiteral("from")));
    auto* toLabel = qobject_cast<QLabel*>(span->itemAt(1)->widget());
    ASSERT_NE(toLabel, nullptr);
    EXPECT_EQ(toLabel->text(), QStringLiteral("to"));
    EXPECT_EQ(toLabel->buddy(), table.control(QStringLiteral("to")));
    EXPECT_EQ(span->itemAt(2)->widget(), table.control(QStringLiteral("to")));
    EXPECT_NE(span->itemAt(3)->spacerItem(), nullptr);
}

// A plain section: a grid straight in the pane's column, no box, its buttons sharing the width
// two to a line, in the order of the rows.
TEST(prefsPaneTablePlain, APlainSectionIsABoxlessGridWhoseButtonsFillTheirCells) {
    // Makes a Button row in the links section whose label is its id.
    const auto button = [](const char* id) {
        return PaneRow{.id = QLatin1String(id),
                       .kind = PaneRow::Kind::Button,
                       .label = id,
                       .section = "links"};
    };
    // Three buttons in two columns: a at (0, 0), b at (0, 1), and c wraps to (1, 0).
    PaneTable table("PaneTablePlain", {button("a"), button("b"), button("c")}, {});
    table.setColumns("links", 2);
    // setPlain drops the group box: the section becomes a widget with a grid, put straight into
    // the pane's column.
    table.setPlain("links");
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    table.build(view, *layout);

    EXPECT_TRUE(view.findChildren<QGroupBox*>().isEmpty());
    ASSERT_EQ(layout->count(), 1);
    QWidget* grid = layout->itemAt(0)->widget();
    ASSERT_NE(grid, nullptr);
    auto* cells = qobject_cast<QGridLayout*>(grid->layout());
    ASSERT_NE(cells, nullptr);
    // Zero contents margins, so the grid's edges line up with the column's.
    EXPECT_EQ(cells->contentsMargins(), QMargins()) << "its edges are the column's";
    const struct {
        const char* id;
        int line;
        int column;
    } expected[] = {{"a", 0, 0}, {"b", 0, 1}, {"c", 1, 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        QLayoutItem* item = cells->itemAtPosition(e.line, e.column);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->widget(), table.control(QLatin1String(e.id)));
        // An empty alignment on the layout item lets the button stretch across its cell instead of
        // keeping its size hint.
        EXPECT_EQ(item->alignment(), Qt::Alignment()) << "fills its cell";
    }
}

// A grid section takes the pane's own widgets in its cells among the rows; a row or widget on
// the same line joins the cell before on a line of its own widths, and a cell may stay empty.
TEST(prefsPaneTableGrid, OwnWidgetsTakeCellsAndRowsJoinTheirLines) {
    using K = PaneRow::Kind;
    // Makes a Check row in the grid section, joining the previous line when sameLine is true.
    const auto check = [](const char* id, bool sameLine) {
        return PaneRow{.id = QLatin1String(id),
                       .kind = K::Check,
                       .label = id,
                       .section = "grid",
                       .sameLine = sameLine};
    };
    // Rows a, b and menu share one line, as do c and d; the pane's own labels are placed between
    // them.
    PaneTable table("PaneTableGrid",
                    {check("a", false),
                     check("b", true),
                     {.id = QStringLiteral("menu"),
                      .kind = K::Menu,
                      .label = "Every",
                      .section = "grid",
                      .items = {{.label = "One", .value = 1}},
                      .sameLine = true},
                     check("c", false),
                     check("d", true)},
                    {});
    // Two columns, so cells are taken in the order (0, 0), (0, 1), (1, 0), (1, 1), (2, 0).
    table.setColumns("grid", 2);
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    auto* first = new QLabel(QStringLiteral("first"), &view);
    // placeOwn before any build still makes the section's box and grid; first takes cell (0, 0)
    // and is reparented into the box.
    table.placeOwn(view, *layout, "grid", *first);
    // Stops after menu: a takes cell (0, 1), and b and menu, both sameLine, join its line, menu
    // after its Every label.
    table.build(view, *layout, QStringLiteral("menu"));
    auto* second = new QLabel(QStringLiteral("second"), &view);
    auto* third = new QLabel(QStringLiteral("third"), &view);
    // second takes cell (1, 0); the true passed for third makes it join second's line instead of
    // taking a cell.
    table.placeOwn(view, *layout, "grid", *second);
    table.placeOwn(view, *layout, "grid", *third, true);
    table.skipCell(view, *layout, "grid");
    table.build(view, *layout);

    ASSERT_EQ(view.findChildren<QGroupBox*>().size(), 1);
    QGroupBox* box = view.findChildren<QGroupBox*>().front();
    EXPECT_EQ(first->parentWidget(), box);
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), first);
    EXPECT_EQ(grid->itemAtPosition(1, 1), nullptr) << "the skipped cell";
    // Expected lines by cell; a null entry marks where the table's own label for menu sits, since
    // the test holds no pointer to that label.
    const struct {
        int line;
        int column;
        std::vector<QWidget*> widgets;
    } lines[] = {
        {0,
         1,
         {table.control(QStringLiteral("a")), table.control(QStringLiteral("b")), nullptr,
          table.control(QStringLiteral("menu"))}},
        {1, 0, {second, third}},
        {2, 0, {table.control(QStringLiteral("c")), table.control(QStringLiteral("d"))}},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        QLayout* line = grid->itemAtPosition(l.line, l.column)->layout();
        ASSERT_NE(line, nullptr);
        // One more item than listed widgets, because each line closes with a stretch.
        ASSERT_EQ(line->count(), static_cast<int>(l.widgets.size()) + 1);
        for (std::size_t i = 0; i < l.widgets.size(); ++i) {
            if (l.widgets[i] == nullptr) {
                auto* label = qobject_cast<QLabel*>(line->itemAt(static_cast<int>(i))->widget());
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->text(), QStringLiteral("Every")) << "before its control";
                EXPECT_EQ(label->buddy(), table.control(QStringLiteral("menu")));
                continue;
            }
            EXPECT_EQ(line->itemAt(static_cast<int>(i))->widget(), l.widgets[i]);
        }
        EXPECT_NE(line->itemAt(line->count() - 1)->spacerItem(), nullptr) << "kept on the left";
    }
}

// A row that starts off is built greyed, the others ready to use.
TEST(prefsPaneTableGrid, ARowThatStartsOffIsBuiltGreyed) {
    // startsOff disables a control at build; rows without it are built enabled.
    PaneTable table("PaneTableOff",
                    {{.id = QStringLiteral("on"), .kind = PaneRow::Kind::Button, .label = "On"},
                     {.id = QStringLiteral("off"),
                      .kind = PaneRow::Kind::Button,
                      .label = "Off",
                      .startsOff = true}},
                    {});
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    table.build(view, *layout);
    EXPECT_TRUE(table.control(QStringLiteral("on"))->isEnabled());
    EXPECT_FALSE(table.control(QStringLiteral("off"))->isEnabled());
}

// Labels that follow their control: a grid cell holds the well and then its name, as does a
// column line.
TEST(prefsPaneTableLabelAfter, TheLabelFollowsItsControlInTheControlsCell) {
    // Makes a Colour row with its label after the well; the Cell rows go in the Colours section,
    // while the Column one is given no section name.
    const auto well = [](const char* id, const char* label, PaneRow::Place place) {
        return PaneRow{.id = QLatin1String(id),
                       .kind = PaneRow::Kind::Colour,
                       .label = label,
                       .section = place == PaneRow::Place::Cell ? "Colours" : "",
                       .place = place,
                       .labelAfter = true};
    };
    constexpr PaneRow::Place cell = PaneRow::Place::Cell;
    // a, b and c fill the two-column grid as (0, 0), (0, 1) and (1, 0); d goes into the pane's
    // column after the box, as its layout item 1.
    PaneTable table("PaneTableLabelAfter",
                    {well("a", "Back", cell), well("b", "Border", cell), well("c", "Rows", cell),
                     well("d", "Frame", PaneRow::Place::Column)},
                    {});
    table.setColumns("Colours", 2);
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    table.build(view, *layout);

    auto* box = view.findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    ASSERT_NE(grid, nullptr);
    const struct {
        const char* id;
        const char* label;
        QLayout* line;
    } expected[] = {{"a", "Back", grid->itemAtPosition(0, 0)->layout()},
                    {"b", "Border", grid->itemAtPosition(0, 1)->layout()},
                    {"c", "Rows", grid->itemAtPosition(1, 0)->layout()},
                    {"d", "Frame", layout->itemAt(1)->layout()}};
    // Each line holds the well first, then a QLabel with the row's label whose buddy is the well.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        ASSERT_NE(e.line, nullptr);
        ASSERT_GE(e.line->count(), 2);
        EXPECT_EQ(e.line->itemAt(0)->widget(), table.control(QLatin1String(e.id)));
        auto* label = qobject_cast<QLabel*>(e.line->itemAt(1)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QLatin1String(e.label));
        EXPECT_EQ(label->buddy(), table.control(QLatin1String(e.id)));
    }
    EXPECT_EQ(table.control(QStringLiteral("a"))->parentWidget(), box);
}

// A radio group that acts on a change only: its checked button clicked again does nothing,
// and neither does loading.
TEST(prefsPaneTableChangesOnly, TheCheckedButtonClickedAgainDoesNothing) {
    // The store and log are locals declared before the table, so they outlive the table whose
    // callbacks write to log.
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    QStringList log;
    // changesOnly makes the radio row act only when the checked value changes; its action runs
    // before the UpdatedCalendar call.
    PaneTable table(
        "PaneTableChangesOnly",
        {{.id = QStringLiteral("pick"),
          .kind = PaneRow::Kind::Radio,
          .binding = PaneBinding::preferenceKey(QStringLiteral("Pick")),
          .defaultValue = 0,
          .effects = {.store = true, .call = PaneCall{PaneRequest::UpdatedCalendar{}}},
          .items = {{.label = "A", .value = 0, .id = QStringLiteral("pickA")},
                    {.label = "B", .value = 1, .id = QStringLiteral("pickB")}},
          .action = [&log] { log << QStringLiteral("action"); },
          .changesOnly = true}},
        {{},
         {},
         [&log](const PaneCall& call) { log << QStringLiteral("call ") + describe(call); },
         {}});
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    table.build(view, *layout);
    // Nothing is stored, so the default 0 checks A.
    table.load();
    auto* a = view.findChild<QRadioButton*>(QStringLiteral("pickA"));
    auto* b = view.findChild<QRadioButton*>(QStringLiteral("pickB"));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->isChecked());
    // A is already checked, so clicking it changes nothing and the log stays empty.
    a->click();
    EXPECT_TRUE(log.isEmpty());
    // B changes the value to 1: the action, then the call, and 1 stored.
    b->click();
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("action"), QStringLiteral("call updatedCalendar()")}));
    EXPECT_EQ(domain.store().value(QStringLiteral("Pick")), QVariant(qint64(1)));
    log.clear();
    // Clicking B again is no change; then storing 0 and loading checks A without running the
    // action or the call.
    b->click();
    domain.store().setValue(QStringLiteral("Pick"), qint64(0));
    table.load();
    EXPECT_TRUE(a->isChecked());
    EXPECT_TRUE(log.isEmpty());
}

// A menu whose items follow another setting is made again after any change, a control is
// enabled only while its condition holds, a menu can show no item for a value it lacks, and
// a filling control takes the room its line leaves.
TEST(prefsPaneTableFollowers, ItemsAndEnablingFollowTheOtherSettings) {
    // count reads Count through integerValue, taking 0 when missing; pick's item maker and its
    // enabling condition both call it, so they see the count row's latest value.
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    platform::PreferenceStore& store = domain.store();
    const auto count = [&store] { return store.integerValue(QStringLiteral("Count")).value_or(0); };
    // count, a Choice, starts the own form's line, and pick, with no label, joins it. makeItems
    // gives count()+1 items valued 0, 10, 20 and on; enabledWhen enables pick while count is above
    // 0; blankWhenUnknown shows no item for a value none holds; fill lets pick take the line's
    // spare width.
    PaneTable table(
        "PaneTableFollowers",
        {{.id = QStringLiteral("count"),
          .kind = PaneRow::Kind::Choice,
          .label = "Count:",
          .binding = PaneBinding::preferenceKey(QStringLiteral("Count")),
          .defaultValue = 0,
          .effects = {.store = true},
          .choices = {"None", "One", "Two"},
          .place = PaneRow::Place::Form},
         {.id = QStringLiteral("pick"),
          .kind = PaneRow::Kind::Menu,
          .binding = PaneBinding::preferenceKey(QStringLiteral("Pick")),
          .effects = {.store = true},
          .place = PaneRow::Place::Form,
          .sameLine = true,
          .makeItems =
              [&count] {
                  std::vector<PaneRow::Item> items;
                  // Inclusive bound: Count 2 gives i = 0, 1, 2, so items #0, #1 and #2 with values
                  // 0, 10 and 20.
                  for (qint64 i = 0; i <= count(); ++i) {
                      items.push_back({.value = int(i) * 10, .text = QStringLiteral("#%1").arg(i)});
                  }
                  return items;
              },
          .enabledWhen = [&count] { return count() > 0; },
          .blankWhenUnknown = true,
          .fill = true}},
        {});
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    table.build(view, *layout);
    auto* menu = view.findChild<QComboBox*>(QStringLiteral("pick"));
    ASSERT_NE(menu, nullptr);
    const auto items = [menu] {
        QStringList out;
        for (int i = 0; i < menu->count(); ++i) {
            out << menu->itemText(i);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList items;
        bool enabled;
        QVariant shown;
    };
    // Cases run in order on one table. Loading with nothing stored gives one item, disabled, and
    // none shown, since Pick has no default and blankWhenUnknown is set. Picking Two on count
    // stores 2 and remakes pick's items at once, enabling it. Storing 20 then shows the third
    // item. Count 1 leaves items 0 and 10, so 20 shows no item.
    const Case cases[] = {
        {"loaded: nothing stored, no item", [&] { table.load(); }, {"#0"}, false, QVariant()},
        {"another row's change remakes the items",
         [&] {
             auto* other = view.findChild<QComboBox*>(QStringLiteral("count"));
             other->setCurrentIndex(2);
             emit other->activated(2);
         },
         {"#0", "#1", "#2"},
         true,
         QVariant()},
        {"a stored value an item holds",
         [&] {
             store.setValue(QStringLiteral("Pick"), qint64(20));
             table.load();
         },
         {"#0", "#1", "#2"},
         true,
         QVariant(20)},
        {"fewer items: the value none holds shows no item",
         [&] {
             store.setValue(QStringLiteral("Count"), qint64(1));
             table.load();
         },
         {"#0", "#1"},
         true,
         QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(items(), c.items);
        EXPECT_EQ(menu->isEnabled(), c.enabled);
        EXPECT_EQ(table.shown(QStringLiteral("pick")), c.shown);
        // currentIndex is -1 exactly when shown is invalid, so no item is shown rather than a
        // stale one.
        EXPECT_EQ(menu->currentIndex() < 0, !c.shown.isValid());
    }
    // The menu joined the count's line and takes what it leaves; the closing stretch none.
    auto* line = qobject_cast<QBoxLayout*>(
        table.form(view, *layout).itemAt(0, QFormLayout::FieldRole)->layout());
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->count(), 3);
    EXPECT_EQ(line->itemAt(1)->widget(), menu);
    // fill gives pick stretch 1 on its line and the closing stretch 0, so pick takes the spare
    // width.
    EXPECT_EQ(line->stretch(1), 1);
    EXPECT_EQ(line->stretch(2), 0);
}

// Where lines end: a trailing line takes no row from another section, a row joining a
// well with its label after it follows the label, and a menu without a binding whose items
// are made again keeps its choice.
TEST(prefsPaneTableLines, LinesEndWhereTheirRowsDo) {
    using K = PaneRow::Kind;
    using P = PaneRow::Place;
    // Read by pick's makeItems and raised by more's action; starting at 1, pick is built with one
    // item.
    int count = 1;
    // ok is a Trailing button in section A. In B, well has its label after it, shade joins well's
    // line, go is Trailing with sameLine, pick is an unbound Menu with made items, and more raises
    // count.
    PaneTable table("PaneTableLines",
                    {{.id = QStringLiteral("ok"),
                      .kind = K::Button,
                      .label = "OK",
                      .section = "A",
                      .place = P::Trailing},
                     {.id = QStringLiteral("well"),
                      .kind = K::Colour,
                      .label = "Back",
                      .section = "B",
                      .labelAfter = true},
                     {.id = QStringLiteral("shade"),
                      .kind = K::Check,
                      .label = "Shade",
                      .section = "B",
                      .sameLine = true},
                     {.id = QStringLiteral("go"),
                      .kind = K::Button,
                      .label = "Go",
                      .section = "B",
                      .place = P::Trailing,
                      .sameLine = true},
                     {.id = QStringLiteral("pick"),
                      .kind = K::Menu,
                      .section = "B",
                      .makeItems =
                          [&count] {
                              std::vector<PaneRow::Item> items;
                              for (int i = 0; i < count; ++i) {
                                  items.push_back({.value = i, .text = QString::number(i)});
                              }
                              return items;
                          }},
                     {.id = QStringLiteral("more"),
                      .kind = K::Button,
                      .label = "More",
                      .section = "B",
                      .action = [&count] { ++count; }}},
                    {});
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    table.build(view, *layout);
    const auto boxOf = [&table](const char* id) {
        return table.control(QLatin1String(id))->parentWidget();
    };
    // go's sameLine does not join ok's trailing line in A; go stays in B's box.
    EXPECT_NE(boxOf("go"), boxOf("ok")) << "a trailing line of another box";
    EXPECT_EQ(boxOf("go"), boxOf("well"));
    auto* grid = qobject_cast<QGridLayout*>(boxOf("well")->layout());
    ASSERT_NE(grid, nullptr);
    // shade joins after the well's label rather than between well and label: well, label, shade.
    QLayout* line = grid->itemAtPosition(0, 0)->layout();
    ASSERT_NE(line, nullptr);
    ASSERT_GE(line->count(), 3);
    EXPECT_EQ(line->itemAt(0)->widget(), table.control(QStringLiteral("well")));
    EXPECT_NE(qobject_cast<QLabel*>(line->itemAt(1)->widget()), nullptr) << "the well's label";
    EXPECT_EQ(line->itemAt(2)->widget(), table.control(QStringLiteral("shade")));

    auto* menu = static_cast<QComboBox*>(table.control(QStringLiteral("pick")));
    // apply with only an id runs more's action: count becomes 2 and pick is remade with items 0
    // and 1.
    table.apply(QStringLiteral("more"));
    menu->setCurrentIndex(1);
    // A second apply makes count 3 and remakes pick with 0, 1 and 2; the choice at value 1
    // survives the rebuild although pick has no binding to reload it from.
    table.apply(QStringLiteral("more"));
    ASSERT_EQ(menu->count(), 3);
    EXPECT_EQ(menu->currentData(), QVariant(1)) << "the choice kept";
}

// A stacked radio group puts its buttons one under another, in the order of its items; an
// unstacked one keeps them side by side.
TEST(prefsPaneTableStacked, StackedRadiosStandInAColumn) {
    // The same three items are built twice, once stacked and once side by side, each in a fresh
    // table and view.
    for (const bool stacked : {true, false}) {
        SCOPED_TRACE(stacked ? "stacked" : "side by side");
        PaneTable table("PaneTableStacked",
                        {{.id = QStringLiteral("mode"),
                          .kind = PaneRow::Kind::Radio,
                          .items = {{.label = "One", .value = 0, .id = QStringLiteral("one")},
                                    {.label = "Two", .value = 1, .id = QStringLiteral("two")},
                                    {.label = "Three", .value = 2, .id = QStringLiteral("three")}},
                          .place = PaneRow::Place::Column,
                          .stacked = stacked}},
                        {});
        QWidget view;
        auto* layout = new QVBoxLayout(&view);
        table.build(view, *layout);
        // Widget geometry is set only once the view is shown and its layout activated, which
        // processEvents lets happen before positions are read.
        view.show();
        QCoreApplication::processEvents();
        const auto* one = view.findChild<QRadioButton*>(QStringLiteral("one"));
        const auto* two = view.findChild<QRadioButton*>(QStringLiteral("two"));
        const auto* three = view.findChild<QRadioButton*>(QStringLiteral("three"));
        ASSERT_TRUE(one && two && three);
        // Stacked: one x for all and each bottom edge above the next top; side by side: one y and
        // each right edge left of the next.
        if (stacked) {
            EXPECT_EQ(one->x(), two->x());
            EXPECT_EQ(two->x(), three->x());
            EXPECT_LT(one->geometry().bottom(), two->y());
            EXPECT_LT(two->geometry().bottom(), three->y());
        } else {
            EXPECT_EQ(one->y(), two->y());
            EXPECT_LT(one->geometry().right(), two->x());
            EXPECT_LT(two->geometry().right(), three->x());
        }
    }
}

}  // namespace
}  // namespace talvor
