/*
 * Lets the user pick where the clock items show: on our own strip or in the desktop's panel. The
 * note says why the panel could not take them. The constructor builds two exclusive radio buttons
 * and a hidden note. A user's click goes to choose, which stores the place, hands it to the apply
 * callback and then calls load. load shows the stored place at once, and again once the desktop
 * panel has answered whether it hosts status items; that answer and the panel's last refusal fill
 * the note.
 */
#include "StatusItemsPlaceChoice.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace talvor {
namespace {

// Delay in milliseconds before load runs again after a panel choice, so that a refusal the panel
// sends by then shows in the note.
constexpr int kPanelAnswerMs = 1000;

}  // namespace

StatusItemsPlaceChoice::StatusItemsPlaceChoice(
    std::function<void(platform::StatusItemsPlace)> apply, QWidget* parent)
    : QWidget(parent), apply_(std::move(apply)) {
    setObjectName(QStringLiteral("statusItemsPlace"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Show the clock items in:"), this));
    strip_ = new QRadioButton(tr("our own strip"), this);
    strip_->setObjectName(QStringLiteral("placeStrip"));
    panel_ = new QRadioButton(tr("the desktop's panel"), this);
    panel_->setObjectName(QStringLiteral("placePanel"));
    // The group keeps the two buttons exclusive, and the widget owns it as its parent.
    auto* group = new QButtonGroup(this);
    group->addButton(strip_);
    group->addButton(panel_);
    row->addWidget(strip_);
    row->addWidget(panel_);
    row->addStretch(1);
    layout->addLayout(row);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("placeNote"));
    note_->setWordWrap(true);
    note_->hide();
    layout->addWidget(note_);
    // clicked fires for user clicks but not for setChecked, so showPlace never calls choose back.
    connect(strip_, &QRadioButton::clicked, this,
            [this] { choose(platform::StatusItemsPlace::Strip); });
    connect(panel_, &QRadioButton::clicked, this,
            [this] { choose(platform::StatusItemsPlace::DesktopPanel); });
}

void StatusItemsPlaceChoice::load() {
    const std::optional<platform::StatusItemsPlace> chosen = platform::storedStatusItemsPlace();
    // Shown at once, before the panel answers; with nothing stored, the strip is shown.
    showPlace(chosen.value_or(platform::StatusItemsPlace::Strip));
    // The answer comes later through this callback. chosen is captured by value, so a choice
    // stored meanwhile does not change what this answer shows.
    platform::DesktopPanel::shared().findHost(this, [this, chosen](bool host) {
        const QString& turnedDown = platform::DesktopPanel::shared().turnedDownWhy();
        // Not chosen: the place in use, which a panel that refused the items is not.
        showPlace(chosen.value_or(turnedDown.isEmpty()
                                      ? platform::effectiveStatusItemsPlace(chosen, host)
                                      : platform::StatusItemsPlace::Strip));
        if (!host) {
            note_->setText(
                tr("No panel of this desktop shows status items, so the clock "
                   "items stay on our own strip. On GNOME, install the "
                   "AppIndicator extension (gnome-shell-extension-appindicator)."));
        } else if (!turnedDown.isEmpty() && chosen != platform::StatusItemsPlace::Strip) {
            // Also reached when nothing was chosen, since an absent choice never equals Strip.
            note_->setText(tr("The clock items could not be shown in the desktop's panel (%1), "
                              "so they stay on our own strip. Choose the panel again to retry.")
                               .arg(turnedDown));
        } else {
            note_->clear();
        }
        // The note hides while it is empty.
        note_->setVisible(!note_->text().isEmpty());
    });
}

void StatusItemsPlaceChoice::showPlace(platform::StatusItemsPlace place) {
    (place == platform::StatusItemsPlace::Strip ? strip_ : panel_)->setChecked(true);
}

void StatusItemsPlaceChoice::choose(platform::StatusItemsPlace place) {
    // Stored first, so that the load that follows reads the new place.
    platform::storeStatusItemsPlace(place);
    if (apply_) {
        apply_(place);
    }
    if (place == platform::StatusItemsPlace::DesktopPanel) {
        // A panel that turns the items down answers within moments: the note says so then.
        QTimer::singleShot(kPanelAnswerMs, this, &StatusItemsPlaceChoice::load);
    } else {
        load();  // the strip chosen: no panel's refusal to tell of
    }
}

}  // namespace talvor
