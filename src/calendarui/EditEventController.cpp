/*
 * Builds and lays out the day view: a date line with buttons at its right, extra text lines, one
 * EventView row per event, and a strip of gadget buttons. Each EventView sizes itself once, at
 * construction, from the width it is given and from fonts held in function-local statics.
 * setFontSize replaces those fonts, so existing rows keep their old size until showDate makes them
 * again. showDate throws away the previous widgets and rebuilds everything from the top down,
 * keeping a running y and then resizing the view's height to fit. It also re-evaluates
 * canCreateEvents to enable or disable the new-event button.
 */
#include "EditEventController.h"

#include "DeleteEventController.h"
#include "GadgetController.h"
#include "calendar/AppleCal.h"
#include "calendar/CalendarBackEnd.h"
#include "calendar/GCalender.h"
#include "platform/UserDefaults.h"
#include "widgets/RenderDot.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace talvor {
namespace {

// These statics are shared by every EventView and replaced through setLargeFont; they start as the
// system's general font.
QFont& largeFont() {
    static QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    return font;
}

QFont& smallFont() {
    static QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setPointSizeF(9.0);
        f.setItalic(true);  // the slanted start time
        return f;
    }();
    return font;
}

// This many pixels are kept free at a row's right end, besides any delete button.
constexpr double kTextRoom = 2.0;
// "No events": the text colour at this strength reads at 5:1 or more in either look.
constexpr double kDimmedOpacity = 0.6;

}  // namespace

void EventView::setLargeFont(const QFont& large, const QFont& small) {
    largeFont() = large;
    smallFont() = small;
    // Italic is forced again, so whatever small font the caller passes is always drawn slanted.
    smallFont().setItalic(true);
}

EventView::EventView(std::optional<CalEventDay> event, int width, QWidget* parent,
                     const DeleteHandler& onDelete)
    : QWidget(parent), event_(std::move(event)) {
    // The shared event pointer is captured by the delete button's lambda; it is null for the "No
    // events" row.
    const CalEventPtr shown = event_ ? event_->event() : nullptr;
    // A button needs a handler, a real event and DeleteEventController's permission; otherwise no
    // room is reserved for it.
    const bool deletable = onDelete && shown && DeleteEventController::canDelete(*shown);
    const double buttonRoom = deletable ? 16.0 : 0.0;
    const double room = width - kTextRoom - buttonRoom;
    // The 10 pixels hold the 6-pixel dot that paintEvent draws at x=2; the "No events" row has no
    // dot and starts at 0.
    const double x = event_ ? 10.0 : 0.0;  // room for the dot
    const QFontMetricsF large(largeFont());
    const double lineHeight = large.height();
    double textStart = x;
    if (event_ && event_->startTime()) {
        const double timeWidth = QFontMetricsF(smallFont()).horizontalAdvance(*event_->startTime());
        timeStringPoint_ = QPointF(x, 0);
        // The time may take at most half the row. For a width of 200 and a 40-pixel time, the
        // title starts at 10+40+2=52; a 130-pixel time is capped at 100, giving 112.
        textStart = x + std::min(0.5 * width, timeWidth) + 2.0;
    }
    QString text;
    if (event_) {
        text = event_->title().isEmpty() ? tr("No title") : event_->title();
    } else {
        text = tr("No events");
    }
    title_ = new QLabel(text, this);
    title_->setObjectName(QStringLiteral("eventTitle"));
    title_->setWordWrap(true);
    title_->setFont(largeFont());
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_->setContentsMargins(0, 0, 0, 0);
    // Only "No events" is dimmed, and in the text colour the palette gives, which follows
    // the look and the background under it (the form, or the big calendar's dark glass): a
    // fixed grey read at 2:1 on the light form.
    if (!event_) {
        auto* dim = new QGraphicsOpacityEffect(title_);
        dim->setOpacity(kDimmedOpacity);
        title_->setGraphicsEffect(dim);
    }
    if (event_) {
        title_->setToolTip(event_->title());
    }
    // Example for a width of 200, no button and textStart 52: room is 198, so the title is 148
    // wide. The floor of 1 keeps heightForWidth's width positive.
    const int textWidth = std::max(1, static_cast<int>(room - textStart + 2.0));
    // The label is at least one line tall even when empty, and grows as the title wraps.
    const int h =
        std::max(static_cast<int>(std::ceil(lineHeight)), title_->heightForWidth(textWidth));
    title_->setGeometry(static_cast<int>(textStart), 0, textWidth, h);
    // The time lines up with the first line of the title.
    timeStringPoint_.setY((lineHeight - QFontMetricsF(smallFont()).height()) / 2);
    // The 6-pixel dot is centred on the first line, truncated to whole pixels: a 17-pixel line
    // gives 5.
    dotOffset_ = static_cast<int>((lineHeight - 6.0) * 0.5);
    if (deletable) {
        deleteButton_ = new QToolButton(this);
        deleteButton_->setObjectName(QStringLiteral("deleteButton"));
        deleteButton_->setText(QStringLiteral("\u00d7"));
        deleteButton_->setToolTip(tr("Delete Event"));
        deleteButton_->setAutoRaise(true);
        // The button is square, no larger than the reserved 16 pixels or one line, and sits in the
        // reserved room at the right.
        const int side = static_cast<int>(std::min(buttonRoom, std::ceil(lineHeight)));
        deleteButton_->setGeometry(width - static_cast<int>(buttonRoom), 0, side, side);
        // onDelete and the event pointer are copied into the lambda, so a later change of the
        // controller's handler doesn't reach existing buttons.
        connect(deleteButton_, &QToolButton::clicked, this, [onDelete, shown] { onDelete(shown); });
    }
    // A fixed size lets showDate stack rows by reading each row's height.
    setFixedSize(width, h);
}

void EventView::paintEvent(QPaintEvent*) {
    // The "No events" row paints nothing itself; its child label shows the text.
    if (!event_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A highlightType below 1 gets a plain dot in the event's colour; any other value is drawn by
    // renderDot, 5 pixels lower than the row's dotOffset_.
    if (event_->highlightType() < 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(event_->displayColor());
        painter.drawEllipse(QRectF(2.0, dotOffset_, 6.0, 6.0));
    } else {
        renderDot(painter, static_cast<uint32_t>(event_->highlightType()), false, 2.0f,
                  static_cast<float>(dotOffset_ + 5));
    }
    if (event_->startTime()) {
        painter.setFont(smallFont());
        painter.setPen(palette().color(QPalette::WindowText));
        // The time box is half the row wide, matching the cap on where the title starts in the
        // constructor.
        painter.drawText(QRectF(timeStringPoint_, QSizeF(width() / 2.0, height())),
                         Qt::AlignLeft | Qt::AlignTop, *event_->startTime());
    }
}

EditEventController::EditEventController(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    // The view is made without a parent. eventView_ is a QPointer, so if a window that adopted the
    // view deletes it, the pointer becomes null.
    eventView_ = new QWidget;
    eventView_->setObjectName(QStringLiteral("dayView"));
    dateField_ = new QLabel(eventView_);
    dateField_->setObjectName(QStringLiteral("dateField"));
    dateField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dateField_->setWordWrap(true);
    auto button = [this](const QString& name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(eventView_);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        return b;
    };
    newEventButton_ =
        button(QStringLiteral("newEventButton"), QStringLiteral("+"), tr("New Event"));
    appleButton_ = button(QStringLiteral("appleButton"), QStringLiteral("\u2197"),
                          tr("Open the calendar application"));
    googleButton_ =
        button(QStringLiteral("googleButton"), QStringLiteral("G"), tr("Open Google Calendar"));
    // The Google button starts hidden; which open-calendar button shows is set from outside.
    googleButton_->hide();
    // This applies the initial 11-point size to the date field and to the shared row fonts.
    setFontSize(fontSize_);
}

EditEventController::~EditEventController() {
    // The view belongs to the window it was put in, if any.
    if (eventView_ && eventView_->parent() == nullptr) {
        delete eventView_;
    }
}

void EditEventController::setFontSize(float size) {
    fontSize_ = size;
    QFont font = dateField_->font();
    font.setPointSizeF(size);
    font.setBold(true);
    dateField_->setFont(font);
    // Rows use the system font rather than the date field's. The small font is two points smaller,
    // but never below 1 point.
    QFont large = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    large.setPointSizeF(size);
    QFont small = large;
    small.setPointSizeF(std::max(1.0f, size - 2.0f));
    EventView::setLargeFont(large, small);
}

bool EditEventController::canCreateEvents() const {
    // This computer's calendars take new events whichever back end is chosen.
    if (!AppleCal::sharedInterface().getLocalEventCalendars().empty()) {
        return true;
    }
    // With no local calendars, only Google can take an event, and only with a working service and
    // at least one personal calendar that accepts new events; null entries are skipped.
    if (CalendarBackEnds::selectedKind(defaults_) == CalendarBackEnds::Kind::Google) {
        const GCalender* google = GCalender::installed();
        if (google == nullptr || !google->hasService()) {
            return false;
        }
        const auto& calendars = google->personalCalendars();
        return std::any_of(calendars.begin(), calendars.end(),
                           [](const CalSourcePtr& c) { return c && c->canCreate(); });
    }
    return false;
}

QToolButton* EditEventController::gadgetButton(const Gadget& gadget, const QString& title) {
    auto* button = new QToolButton(eventView_);
    button->setObjectName(QStringLiteral("gadgetButton"));
    button->setToolTip(title);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    if (!gadget.imageUrlString.isEmpty()) {
        // The QPointer lets the callback tell whether the button was deleted, for example by a
        // later showDate, before the icon arrived.
        QPointer<QToolButton> held(button);
        // A cached icon is returned at once. Otherwise the callback runs later and looks the
        // address up again, passing an empty callback this time.
        const std::optional<QImage> icon = EventImage::sharedImages().getImageForURL(
            gadget.imageUrlString, [held, address = gadget.imageUrlString](const QString&) {
                // The icon came: it is in the cache now.
                if (held) {
                    if (std::optional<QImage> image = EventImage::sharedImages().getImageForURL(
                            address, [](const QString&) {})) {
                        held->setIcon(QIcon(QPixmap::fromImage(*image)));
                    }
                }
            });
        if (icon) {
            button->setIcon(QIcon(QPixmap::fromImage(*icon)));
        }
    }
    // If there is no icon yet, or no image address at all, a text glyph stands in.
    if (button->icon().isNull()) {
        button->setText(QStringLiteral("\u25a3"));
    }
    if (!gadget.urlString.isEmpty()) {
        // The lambda captures the raw button pointer; the connection's sender is that button, so
        // it ends when the button is destroyed.
        connect(button, &QToolButton::clicked, this, [gadget, title, button] {
            GadgetController::controller().showGadget(gadget, title, button);
        });
    }
    return button;
}

void EditEventController::close() {
    GadgetController::controller().closeIfAttached();
}

void EditEventController::updateCreateEventButton() {
    newEventButton_->setEnabled(canCreateEvents());
}

// Only rows that become EventViews are counted, not gadget buttons, at one title line each.
// Capping the count at INT_MAX/line keeps the product within int: 5 plain events and one gadget
// with a 17-pixel line give 85. An empty list gives 0, although showDate still adds a "No events"
// row.
int EditEventController::leastRowsHeight(const std::vector<CalEventDay>* events) {
    if (events == nullptr) {
        return 0;
    }
    const auto rows = std::count_if(events->begin(), events->end(), [](const CalEventDay& e) {
        return !(e.event() && e.event()->gadget());
    });
    const int line = static_cast<int>(std::ceil(QFontMetricsF(largeFont()).height()));
    return static_cast<int>(
               std::min<std::ptrdiff_t>(rows, std::numeric_limits<int>::max() / line)) *
           line;
}

void EditEventController::showDate(const QString& date, const QStringList& auxStrings,
                                   const std::vector<CalEventDay>* events, bool) {
    // Whether events can be created is re-evaluated on each display, since calendars may have
    // appeared or gone.
    updateCreateEventButton();
    dateField_->setText(date);
    // deleteLater defers destruction, so a row whose own signal led here isn't destroyed inside
    // its handler; hide takes it off screen at once.
    for (QWidget* w : eventViews_) {
        w->deleteLater();
        w->hide();
    }
    eventViews_.clear();
    const int w = eventView_->width();
    // The line is at least 14 pixels tall even if the date label's hint is smaller.
    const int lineHeight = std::max(14, dateField_->sizeHint().height());

    // The buttons sit at the right end of the date line.
    int right = w;
    // The buttons are placed right to left, each visible one taking a square of line+2 pixels from
    // the right edge; hidden ones take no room. For a width of 300 and a 16-pixel line with two
    // buttons visible, they sit at 282 and 264, and the date gets 262.
    for (QToolButton* b : {googleButton_, appleButton_, newEventButton_}) {
        if (b->isHidden()) {
            continue;
        }
        const QSize s(lineHeight + 2, lineHeight + 2);
        right -= s.width();
        b->setGeometry(QRect(QPoint(right, 0), s));
    }
    // A long date wraps rather than losing its end.
    const int dateWidth = std::max(1, right - 2);
    // The date line is at least one line plus 2 pixels tall, even for an empty date.
    const int dateHeight = std::max(lineHeight + 2, dateField_->heightForWidth(dateWidth));
    dateField_->setGeometry(0, 0, dateWidth, dateHeight);
    // y is the running top of the next widget, starting 2 pixels under the date.
    int y = dateHeight + 2;
    for (const QString& text : auxStrings) {
        auto* line = new QLabel(text, eventView_);
        line->setObjectName(QStringLiteral("auxLine"));
        line->setGeometry(0, y, w, line->sizeHint().height());
        line->show();
        y += line->height();
        // Extra lines go into eventViews_ too, so the next showDate removes them along with the
        // rows.
        eventViews_.push_back(line);
    }
    auto addRow = [&](std::optional<CalEventDay> event) {
        auto* row = new EventView(std::move(event), w, eventView_, deleteHandler_);
        row->move(0, y);
        row->show();
        y += row->height();
        eventViews_.push_back(row);
    };
    // Only the list is cleared here: the old gadget buttons were also in eventViews_ and were
    // already removed above.
    gadgetButtons_.clear();
    if (events == nullptr || events->empty()) {
        // A null or empty list shows a single "No events" row.
        addRow(std::nullopt);
    } else {
        for (const CalEventDay& e : *events) {
            // An event with a gadget is a button in the strip below the rows.
            if (e.event() && e.event()->gadget()) {
                gadgetButtons_.push_back(gadgetButton(*e.event()->gadget(), e.title()));
            } else {
                addRow(e);
            }
        }
    }
    if (!gadgetButtons_.empty()) {
        // The strip is 20-pixel square buttons placed left to right from x=1, 2 pixels under the
        // rows, all on one line with no wrapping.
        y += 2;
        int x = 1;
        for (QToolButton* b : gadgetButtons_) {
            b->setGeometry(x, y, 20, 20);
            b->show();
            x += 20;
            eventViews_.push_back(b);
        }
        y += 20;
    }
    // The height follows the content, with a 2-pixel margin at the bottom; the width stays as it
    // was.
    eventView_->resize(w, y + 2);
}

}  // namespace talvor
