/*
 * Shows the stored count-down events in a window of their own, as a two-column grid of tiles
 * inside a scroll area, with a Close button. init builds the window only under a QApplication and
 * hands its ownership to the controller. updateEventsUI rebuilds the tiles from eventsArray_ and
 * gives each one a tooltip with the time left in words. timeLeftText computes that text from a
 * single reading of the injected clock.
 */
#include "EventsWindowController.h"

#include "AlarmDates.h"
#include "foundation/Plural.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvor {
namespace {

// The two largest units that are not zero, largest first.
QString durationWords(const AlarmDates::DayDifference& d) {
    // Zero units are dropped before the first two are kept, so the two need not be adjacent: 1
    // day, 0 hours and 3 minutes gives 1 day, then 3 minutes. If all three are zero the result is
    // an empty string.
    QStringList parts;
    if (d.days != 0) {
        parts << Plural::counted(d.days, QStringLiteral("day"));
    }
    if (d.hours != 0) {
        parts << Plural::counted(d.hours, QStringLiteral("hour"));
    }
    if (d.minutes != 0) {
        parts << Plural::counted(d.minutes, QStringLiteral("minute"));
    }
    return parts.mid(0, 2).join(QStringLiteral(", "));
}

}  // namespace

QString timeLeftText(Date now, Date eventTime) {
    // The difference is always taken from the earlier date to the later one, so the counts stay
    // positive and only the suffix says left or ago. Under a minute either way falls to the fixed
    // texts.
    if (eventTime.timeIntervalSince(now) >= 0) {
        const QString words = durationWords(AlarmDates::difference(now, eventTime));
        return words.isEmpty() ? QStringLiteral("Less than a minute left")
                               : QStringLiteral("%1 left").arg(words);
    }
    const QString words = durationWords(AlarmDates::difference(eventTime, now));
    return words.isEmpty() ? QStringLiteral("Just now") : QStringLiteral("%1 ago").arg(words);
}

EventsWindowController::EventsWindowController(std::unique_ptr<QWidget> window,
                                               EventsCollectionView* tiles, platform::Clock& clock)
    : window_(std::move(window)), tiles_(tiles), clock_(&clock) {}

std::optional<EventsWindowController> EventsWindowController::init(platform::Clock& clock) {
    // Widgets cannot exist under a non-graphical application, so nothing is built and the caller
    // gets no controller.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        platform::log(
            QStringLiteral("The events window needs a graphical application; it is not shown."));
        return std::nullopt;
    }
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("EventsWindow"));
    window->setWindowTitle(QStringLiteral("Events"));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(16, 14, 16, 12);
    auto* scroll = new QScrollArea(window.get());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // setWidget gives the scroll area ownership of the grid; the controller keeps only a plain
    // pointer to it.
    auto* tiles = new EventsCollectionView(2);
    scroll->setWidget(tiles);
    layout->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(window.get());
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, window.get(), &QWidget::close);
    layout->addWidget(buttons);
    window->resize(QSize(500, 300));
    return EventsWindowController(std::move(window), tiles, clock);
}

std::optional<EventsWindowController> EventsWindowController::init() {
    return init(platform::Clock::shared());
}

void EventsWindowController::updateEventsUI() {
    // One reading of now serves all tiles so that their tooltips agree. The tiles themselves are
    // rebuilt on every call.
    const Date now = clock_->now();
    tiles_->setContent(eventsArray_);
    // The time left in words as well, for a glance that needs no reading of codes.
    for (EventsCollectionViewItem* tile : tiles_->tiles()) {
        tile->setToolTip(timeLeftText(now, tile->representedObject().eventTime()));
    }
}

void EventsWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace talvor
