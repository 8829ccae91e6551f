/*
 * Builds the About pane: the product name, a version line, one check box for the taskbar-hiding
 * flag, and links to the release notes, the manual and the home page. The box sits in a PaneTable
 * whose single row reads and writes flag_ through its binding, so the integer flag, not the
 * widget, holds the value. readPrefs synchronises and reads the flag, then reloads the table;
 * writePrefs writes the flag and synchronises. The row also declares its effects: store, post the
 * update notification, and an AppDockIcon call that perform passes on to the delegate.
 */
#include "TalvorPrefsMenuExtra.h"

#include "PrefsKeys.h"
#include "foundation/PreferenceDomain.h"
#include "platform/ColorContrast.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Handed to every synchronize call in this pane, for the case where the settings file cannot be
// synchronised.
const QString kSyncFailed =
    QStringLiteral("About settings: the settings file could not be synchronised");

const QString kDockIcon = QStringLiteral("dockIcon");

}  // namespace

// Table host: no first callback, posts go out as distributed notifications through the delegate,
// calls go to perform, and a reload reloads the table from the binding.
TalvorPrefsMenuExtra::TalvorPrefsMenuExtra(QString nibName, PaneDelegate delegate)
    : PreferencePane(QStringLiteral("TalvorPrefsMenuExtra"), std::move(nibName),
                     QStringLiteral("About")),
      delegate_(std::move(delegate)),
      table_(staticMetaObject.className(), makeRows(),
             {{},
              [this](const QString& name) { delegate_.postDistributed(name); },
              [this](const PaneCall& call) { perform(call); },
              [this] { table_.load(); }}) {}

std::vector<PaneRow> TalvorPrefsMenuExtra::makeRows() {
    // The flag, not the box, is the truth: the box shows it, and a click stores the flip.
    return {
        {.id = kDockIcon,
         .kind = PaneRow::Kind::Check,
         .label = QT_TRANSLATE_NOOP("talvor::TalvorPrefsMenuExtra", "Hide Talvor from the taskbar"),
         .binding = {[this] { return QVariant(flag_ != 0); },
                     [this](const QVariant& hidden) {
                         // Any true value is stored as 1, and writePrefs writes the key and
                         // synchronises before returning.
                         flag_ = hidden.toBool() ? 1 : 0;
                         writePrefs();
                     }},
         .defaultValue = false,
         .effects = {.store = true,
                     .post = keys::TalvorASMPrefsUdpateNotification,
                     .call = PaneCall{PaneRequest::AppDockIcon{}}},
         .place = PaneRow::Place::Column}};
}

// Only the AppDockIcon request is acted on; any other call is ignored.
void TalvorPrefsMenuExtra::perform(const PaneCall& call) {
    if (std::holds_alternative<PaneRequest::AppDockIcon>(call)) {
        delegate_.call(delegate_.appDockIcon);
    }
}

QCheckBox* TalvorPrefsMenuExtra::dockIconCheckbox() const {
    return qobject_cast<QCheckBox*>(table_.control(kDockIcon));
}

// A fixed colour, not taken from the palette, used as the link ink for the version field and the
// company button.
QColor TalvorPrefsMenuExtra::linkColor() {
    return QColor::fromRgbF(0.0f, 70.0f / 255.0f, 1.0f, 1.0f);
}

void TalvorPrefsMenuExtra::readPrefs() {
    PreferenceDomain::synchronize(kSyncFailed);
    // Any non-zero value means "out of the taskbar"; kept as 0 or 1 so a click always flips it.
    flag_ = PreferenceDomain::readInteger(keys::AppDockIconFlag, 0) != 0 ? 1 : 0;
    // The reload comes after flag_ is set, so the box shows the value just read.
    table_.load();
}

void TalvorPrefsMenuExtra::writePrefs() {
    PreferenceDomain::writeInteger(keys::AppDockIconFlag, flag_);
    PreferenceDomain::synchronize(kSyncFailed);
}

// Without a version title nothing is touched and both fields keep their text; each field is
// checked because the view may not be built yet.
void TalvorPrefsMenuExtra::displayVersionInfo() {
    const std::optional<QString> title = PaneLinks::versionTitle();
    if (!title) {
        return;
    }
    if (versionField_) {
        versionField_->setText(*title);
    }
    // The field under the name already says which version: the link opens what it brought.
    if (versionButton_) {
        versionButton_->setText(tr("Release Notes"));
    }
}

void TalvorPrefsMenuExtra::HideShowDockIcon() {
    // Hands the row the opposite of the current flag: flag_ 0 gives true and 1 gives false. The
    // reload then shows whatever the binding reports.
    table_.apply(kDockIcon, flag_ == 0);
    table_.load();
}

void TalvorPrefsMenuExtra::helpBtnClicked() {
    delegate_.openManual(helpPage(), viewIfLoaded());
}

void TalvorPrefsMenuExtra::OnVersionNoClicked() {
    delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded());
}

void TalvorPrefsMenuExtra::OnLarkSpindleClicked() {
    delegate_.open(PaneLinks::homePage(), viewIfLoaded());
}

std::unique_ptr<QWidget> TalvorPrefsMenuExtra::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);

    auto* name = new QLabel(QStringLiteral("Talvor Pro"), view.get());
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    name->setFont(bold);
    layout->addWidget(name);

    versionField_ = new QLabel(view.get());
    versionField_->setObjectName(QStringLiteral("versionField"));
    layout->addWidget(versionField_);

    table_.build(*view, *layout);
    layout->addStretch(1);

    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *view, [this] { OnVersionNoClicked(); }, [this] { helpBtnClicked(); });
    versionButton_ = links.versionButton;
    helpButton_ = links.helpButton;
    companyButton_ = new QPushButton(QStringLiteral("larkspindle.com"), view.get());
    companyButton_->setObjectName(QStringLiteral("companyButton"));
    connect(companyButton_, &QPushButton::clicked, this, [this] { OnLarkSpindleClicked(); });
    // Index 1 puts the company button second in the link row, after the first widget makeLinkRow
    // placed there.
    links.layout->insertWidget(1, companyButton_);
    layout->addLayout(links.layout);

    // Runs after table_.build, so readPrefs finds the check box it loads into; the link ink is
    // attached last, once both widgets exist.
    displayVersionInfo();
    readPrefs();
    for (QWidget* w : {static_cast<QWidget*>(versionField_.data()),
                       static_cast<QWidget*>(companyButton_.data())}) {
        new platform::LinkInk(*w, linkColor());
    }
    view->resize(480, 360);
    return view;
}

}  // namespace talvor
