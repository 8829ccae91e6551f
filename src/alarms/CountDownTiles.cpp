/*
 * Builds and drives the count-down tiles. The free functions turn a remaining interval into text,
 * an expiry line or a warning flag, and sort events by time. Each EventsCollectionViewItem ticks
 * once a second on the shared scheduler while it is shown. Each tick runs updateTime, which takes
 * its text from calculateTimeRemaining or expiredText, plays the expiry sound once, and switches
 * the painted background between two colours through isWarning. EventsCollectionView lays the
 * tiles into a grid, rebuilds all of them on each setContent, and routes every tile's information
 * button to one edit callback.
 */
#include "CountDownTiles.h"

#include "foundation/DateExtras.h"
#include "foundation/Plural.h"
#include "platform/Clock.h"
#include "platform/SoundPlayer.h"
#include "services/AudioStorageController.h"
#include "services/SoundFadeOut.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvor {

// The interval is truncated toward zero into total seconds S and total minutes M. Total hours,
// days and weeks come from M, and the remainders s, m, h, d are used beside a larger unit.
// Example: 5405.4 seconds gives S=5405, M=90, H=1, m=30, s=5, so code 60 shows the count of 90
// minutes, then (1:30:05).
QString calculateTimeRemaining(int32_t resolution, double seconds) {
    const double t = seconds;
    const qint64 S = static_cast<qint64>(t);
    const qint64 M = static_cast<qint64>(t / 60.0);
    const qint64 H = M / 60, D = M / 1440, W = M / 10080;
    const qint64 s = S % 60, m = M % 60, h = H % 24, d = D % 7;
    const auto n = [](qint64 v) { return QString::number(v); };
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const auto minutes = [](qint64 v) { return Plural::counted(v, QStringLiteral("minute")); };
    const auto secs = [](qint64 v) { return Plural::counted(v, QStringLiteral("second")); };
    const auto Hours = [](qint64 v) { return Plural::counted(v, QStringLiteral("Hour")); };
    const auto hours = [](qint64 v) { return Plural::counted(v, QStringLiteral("hour")); };
    const auto Days = [](qint64 v) { return Plural::counted(v, QStringLiteral("Day")); };
    const auto days = [](qint64 v) { return Plural::counted(v, QStringLiteral("day")); };
    const auto weeks = [](qint64 v) { return Plural::counted(v, QStringLiteral("week")); };
    switch (resolution) {
        case 60:
            return QStringLiteral("%1 (%2:%3:%4)").arg(minutes(M), n(H), two(m), two(s));
        case 61:
            return QStringLiteral("%1 %2").arg(minutes(M), secs(s));
        case 360:
            return QStringLiteral("%1 (%2:%3)").arg(Hours(H), two(m), two(s));
        case 361:
            return QStringLiteral("%1 %2 %3").arg(Hours(H), minutes(m), secs(s));
        case 362:
            return QStringLiteral("%1 %2 (%3)").arg(Hours(H), minutes(m), two(s));
        case 8640:
            return QStringLiteral("%1 (%2:%3:%4)").arg(Days(D), n(h), two(m), two(s));
        case 8641:
            // The bracket shows the total hours H, not the remainder h. 2 days 3 hours 20 minutes
            // 5 seconds gives 2 days, 3 hours, then (51:20:05).
            return QStringLiteral("%1 + %2 (%3:%4:%5)")
                .arg(Days(D), hours(h), n(H), two(m), two(s));
        case 8642:
            return QStringLiteral("%1 + %2 %3 (%4)").arg(Days(D), hours(h), minutes(m), two(s));
        case 8643:
            return QStringLiteral("%1 + %2 %3 %4").arg(Days(D), hours(h), minutes(m), secs(s));
        case 60480:
            return QStringLiteral("%1 (%2:%3:%4)").arg(weeks(W), n(H), two(m), two(s));
        case 60481:
            // As with days, the bracket holds total hours after the weeks and the remaining days.
            return QStringLiteral("%1 + %2 (%3:%4:%5)")
                .arg(weeks(W), days(d), n(H), two(m), two(s));
        case 60482:
            return QStringLiteral("%1 + %2 %3 (%4:%5)")
                .arg(weeks(W), days(d), hours(h), two(m), two(s));
        default:
            // Any other code falls back to the whole interval in seconds, rounded to the nearest
            // second rather than truncated as in the cases above.
            return secs(std::llround(t));
    }
}

QString expiredText(Date eventTime) {
    return QStringLiteral("Expired %1").arg(tformatDateTime(eventTime));
}

// Whole hours left are found by truncation. 7199 seconds is 119 minutes, hence 1 hour, so a
// hoursBefore of 1 makes the tile red. At zero or below nothing warns, so an expired tile returns
// to the normal colour.
bool isWarning(double seconds, int32_t hoursBefore) {
    const qint64 hours = static_cast<qint64>(seconds / 60.0) / 60;
    return seconds > 0 && hours <= hoursBefore;
}

QList<Event> sortedEvents(const EventsDictionary& events) {
    QList<Event> list = events.values();
    // The sort is stable, so events at the same instant keep the order that values() returned them
    // in.
    std::stable_sort(list.begin(), list.end(),
                     [](const Event& a, const Event& b) { return a.eventTime() < b.eventTime(); });
    return list;
}

const QColor EventsCollectionViewItem::kNormalColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
// A red the tile's white text reads on (a pure red falls short).
const QColor EventsCollectionViewItem::kWarningColor = QColor(198, 40, 40);

// Puts a bold title and the i button on one row, with the remaining time below. Both labels are
// white so they read on either background. Ticking starts at once, and the button does nothing
// until an event and an edit callback are both set.
EventsCollectionViewItem::EventsCollectionViewItem(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("EventsCollectionViewItem"));
    setMinimumWidth(220);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 8, 8);
    auto* top = new QHBoxLayout;
    titleTextField_ = new QLabel(this);
    titleTextField_->setObjectName(QStringLiteral("titleTextField"));
    QFont bold = titleTextField_->font();
    bold.setBold(true);
    titleTextField_->setFont(bold);
    top->addWidget(titleTextField_, 1);
    iButton_ = new QPushButton(QStringLiteral("i"), this);
    iButton_->setObjectName(QStringLiteral("iButton"));
    iButton_->setFixedSize(22, 22);
    iButton_->setToolTip(tr("Edit or delete this event"));
    top->addWidget(iButton_);
    layout->addLayout(top);
    remainingTimeTextField_ = new QLabel(this);
    remainingTimeTextField_->setObjectName(QStringLiteral("remainingTimeTextField"));
    layout->addWidget(remainingTimeTextField_);
    for (QLabel* label : {titleTextField_.data(), remainingTimeTextField_.data()}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
    }
    connect(iButton_, &QPushButton::clicked, this, [this] {
        if (edit_ && hasEvent_) {
            edit_(event_);
        }
    });
    startTimer();
}

// The repeating callback captures this, so the timer is cancelled before the tile goes; a sound
// still playing is stopped along with it.
EventsCollectionViewItem::~EventsCollectionViewItem() {
    timer_.cancel();
    if (sound_) {
        sound_->stop();
    }
}

void EventsCollectionViewItem::startTimer() {
    // The guard keeps a showEvent that follows the constructor's start from scheduling a second
    // repeating timer. The first tick comes one second from now, then one every second.
    if (timer_.isActive()) {
        return;
    }
    platform::Scheduler& scheduler = platform::Scheduler::shared();
    timer_ = scheduler.scheduleRepeating(scheduler.clock().now().addingTimeInterval(1.0), 1.0,
                                         [this] { updateTime(); });
}

// The title is set once; the remaining text and the colour are computed right away rather than at
// the first tick.
void EventsCollectionViewItem::setRepresentedObject(const Event& event) {
    event_ = event;
    hasEvent_ = true;
    titleTextField_->setText(event.eventName());
    updateTime();
}

QString EventsCollectionViewItem::titleText() const {
    return titleTextField_->text();
}

QString EventsCollectionViewItem::remainingText() const {
    return remainingTimeTextField_->text();
}

void EventsCollectionViewItem::updateTime() {
    // Without an event there is nothing to count, so the timer stops itself.
    if (!hasEvent_) {
        timer_.cancel();
        return;
    }
    const double t = event_.eventTime().timeIntervalSince(platform::Clock::shared().now());
    if (t < 0) {
        // flag_ is true only if an earlier tick saw the event still ahead, and exchange clears it.
        // So the sound is tried on the first past tick after that and never again. A tile made for
        // a past event starts with false and stays silent, and an event with no sound path skips
        // all of this.
        if (std::exchange(flag_, false) && !event_.soundPath().isEmpty()) {
            sound_ = platform::SoundSystem::shared().soundWithContentsOfFile(
                AudioStorageController::playable(event_.soundPath()));
            // Not heard either where no output device plays it.
            if (!sound_ || !FadeOut::playFor(sound_, 20.0, 10.0)) {
                // The file name is remembered so that every later tick keeps adding the notice
                // under the expiry text.
                soundNotPlayed_ = QFileInfo(event_.soundPath()).fileName();
            }
        }
        QString text = expiredText(event_.eventTime());
        if (!soundNotPlayed_.isEmpty()) {
            // Short: the tile is narrow. The file is gone or cannot be read.
            text += QLatin1Char('\n') +
                    tr("Sound \u201c%1\u201d could not be played.").arg(soundNotPlayed_);
        }
        remainingTimeTextField_->setText(text);
    } else {
        flag_ = true;
        remainingTimeTextField_->setText(calculateTimeRemaining(event_.eventResolution(), t));
    }
    // Repaints only when the colour actually changes, not on every tick.
    const QColor color = isWarning(t, event_.hoursBefore()) ? kWarningColor : kNormalColor;
    if (color != bgColor_) {
        bgColor_ = color;
        update();
    }
}

void EventsCollectionViewItem::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the antialiased rounded edge inside the widget. The fill comes
    // before QFrame's own painting, so any frame is drawn over it.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, bgColor_);
    QFrame::paintEvent(event);
}

void EventsCollectionViewItem::hideEvent(QHideEvent* event) {
    // A tile off screen does not tick; it catches up when shown again.
    timer_.cancel();
    QFrame::hideEvent(event);
}

// Restarts the timer and refreshes at once, so a tile shown again after hiding shows the current
// time without waiting a second.
void EventsCollectionViewItem::showEvent(QShowEvent* event) {
    startTimer();
    updateTime();
    QFrame::showEvent(event);
}

EventsCollectionView::EventsCollectionView(int columns, QWidget* parent)
    : QWidget(parent), columns_(std::max(1, columns)), grid_(new QGridLayout(this)) {
    setObjectName(QStringLiteral("eventsCollectionView"));
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(8);
}

void EventsCollectionView::setContent(const QList<Event>& events) {
    // Every old tile is deleted and new ones are built, so per-tile state such as flag_ and
    // soundNotPlayed_ starts over. The QPointers skip tiles already deleted elsewhere.
    for (const auto& tile : tiles_) {
        delete tile.data();
    }
    tiles_.clear();
    for (int i = 0; i < events.size(); ++i) {
        auto* tile = new EventsCollectionViewItem(this);
        tile->setEditEvent([this](const Event& e) {
            if (edit_) {
                edit_(e);
            }
        });
        tile->setRepresentedObject(events[i]);
        // Fills the grid row by row: with 2 columns, the fifth event (i=4) goes to row 2, column
        // 0.
        grid_->addWidget(tile, i / columns_, i % columns_);
        tiles_.append(tile);
    }
    // The tiles keep their height at the top; the room below stays empty.
    for (int row = 0; row < grid_->rowCount(); ++row) {
        grid_->setRowStretch(row, 0);
    }
    grid_->setRowStretch(static_cast<int>((events.size() + columns_ - 1) / columns_), 1);
}

// Returns only the tiles still alive; a tile deleted outside setContent is left out.
QList<EventsCollectionViewItem*> EventsCollectionView::tiles() const {
    QList<EventsCollectionViewItem*> out;
    for (const auto& tile : tiles_) {
        if (tile) {
            out.append(tile.data());
        }
    }
    return out;
}

}  // namespace talvor
