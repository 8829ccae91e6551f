/*
 * Checks how myCalProView draws, lays out and hit-tests a month grid, and how it handles badges,
 * tool tips, drops and double clicks; it also covers DragView and CalendarApplication's handler
 * lookup. The fixture sets a fake shared clock for the length of each test, so "today" is fixed at
 * noon UTC. Its helpers build a view with plain, distinct colours, paint it into an image through
 * drawMonths, and find a day's cell in drawnMonths. Tests paint before they look up cells, because
 * cellOf reads the layout left by the last draw. Assertions count pixels that match a colour test
 * inside a region, so small font and antialiasing differences do not matter.
 */
#include "calendarui/CalendarApplication.h"
#include "calendarui/DragView.h"
#include "calendarui/myCalProView.h"
#include "foundation/PreferenceDomain.h"
#include "platform/UserDefaults.h"

#include "support/FakeClock.h"
#include "support/FakeSystemEvents.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace talvor {
namespace {

// Today is Wednesday 10 June 2026.
class calendaruiBigCalendarView : public ::testing::Test {
  protected:
    // Builds the fake clock at noon UTC on the fixed today, so date-dependent drawing and the noon
    // time of dateValue give the same result on every run.
    calendaruiBigCalendarView()
        : clock_(
              Date::fromQDateTime(QDateTime(QDate(2026, 6, 10), QTime(12, 0), QTimeZone::utc()))) {
        // The shared clock points at this member, so it must be cleared before the fixture is
        // destroyed; the destructor does that.
        platform::Clock::setShared(&clock_);
    }
    // Resets the shared clock so no later code reads a pointer to this destroyed fixture's clock.
    ~calendaruiBigCalendarView() override { platform::Clock::setShared(nullptr); }

    // A one-month view of June 2026 with large cells and plain, distinct colours.
    std::unique_ptr<myCalProView> makeView(QSize size = {700, 560}) {
        // The size argument controls cell size; layout tests pass larger views so each glyph
        // covers enough pixels to measure.
        auto view = std::make_unique<myCalProView>();
        view->resize(size);
        // A named font at 16 pt keeps day numbers big enough that the dark-pixel and ink-box
        // checks find them.
        QFont day(QStringLiteral("DejaVu Sans"));
        day.setPointSizeF(16);
        view->setCalDayFont(day);
        view->setCalColorDay(Qt::black);
        // Pure red is used only for today, so isRed matches today's number and nothing else.
        view->setCalColorToday(QColor(255, 0, 0));
        // Green is kept for the selection frame so it cannot be confused with the red of today.
        view->setCalColorSelectedDay(QColor(0, 200, 0));
        // Teal row colour is what the horizontal-grid test looks for down a column.
        view->setCalColorRow(QColor(0, 128, 128));
        // Grid lines start off; tests that need them turn them on after makeView.
        view->calSettings().SetGridLines(0, 0);
        // Without a drop shadow, no extra dark pixels fall into neighbouring cells or the ink
        // boxes.
        view->calSettings().SetDropShadow(0);
        // First day 1 means Monday, as EveryWeekdayCanStartTheRows confirms: the first of this
        // month is a Monday and leaves no space before it only when firstDay is 1.
        view->calSettings().SetFirstDayOfWeek(1);
        // The shown month is chosen through its first day.
        view->SetoCurDate(QDate(2026, 6, 1));
        return view;
    }

    // toScreen false draws as for printing, which leaves out the selection frame; behind fills the
    // image first, so areas drawMonths leaves bare keep a known colour.
    static QImage render(myCalProView& view, bool toScreen = true,
                         const QColor& behind = Qt::white) {
        // ARGB32 lets pixelColor read back exact channel values for the colour tests.
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(behind);
        QPainter painter(&image);
        // Drawing into the view's whole rect also refreshes drawnMonths, which cellOf and the
        // layout tests read afterwards.
        view.drawMonths(painter, view.rect(), toScreen);
        return image;
    }

    // Scans every drawn month and day in order; returns an empty rect when the day is not drawn,
    // so pixel counts there are zero and callers can ASSERT on emptiness.
    static QRectF cellOf(const myCalProView& view, const QDate& day) {
        for (const auto& month : view.drawnMonths()) {
            for (const auto& drawn : month.days) {
                if (drawn.date == day) {
                    return drawn.cell;
                }
            }
        }
        // A default QRectF is empty, which is the not-found signal.
        return {};
    }

    // Pred takes a QColor and returns whether that pixel counts.
    template <class Pred>
    static int countPixels(const QImage& image, const QRectF& area, Pred pred) {
        int count = 0;
        // toAlignedRect rounds fractional cell edges outward to whole pixels; intersecting with
        // the image keeps every pixelColor read in bounds, even for the 1-pixel-grown rects some
        // tests pass.
        const QRect r = area.toAlignedRect().intersected(image.rect());
        // Bottom and right are inclusive in QRect, hence <= in both loops.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                count += pred(image.pixelColor(x, y)) ? 1 : 0;
            }
        }
        return count;
    }

    // Loose thresholds also catch antialiased edge pixels of the red digits.
    static bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }
    // Lightness below 100 counts black text and dark outlines as ink.
    static bool isDark(const QColor& c) { return c.lightness() < 100; }

    test::FakeClock clock_;
};

TEST_F(calendaruiBigCalendarView, TodayIsDrawnInTheTodayColourAndNoOtherDayIs) {
    auto view = makeView();
    const QImage image = render(*view);
    // More than ten red pixels shows today's number was drawn in the today colour.
    EXPECT_GT(countPixels(image, cellOf(*view, {2026, 6, 10}), isRed), 10);
    // Neighbours on both sides and a later day must carry no red.
    for (int day : {9, 11, 20}) {
        EXPECT_EQ(countPixels(image, cellOf(*view, {2026, 6, day}), isRed), 0) << day;
    }
    // Another month shows no today.
    view->SetoCurDate(QDate(2026, 7, 1));
    const QImage july = render(*view);
    EXPECT_EQ(countPixels(july, view->rect(), isRed), 0);
}

TEST_F(calendaruiBigCalendarView, AClickSelectsTheDayAndFramesIt) {
    auto view = makeView();
    // Drawing first fills drawnMonths so the cell of the 17th can be found.
    render(*view);
    const QRectF cell = cellOf(*view, {2026, 6, 17});
    ASSERT_FALSE(cell.isEmpty());
    // -1 means no day has been picked yet.
    EXPECT_EQ(view->GetDayClicked(), -1);
    EXPECT_EQ(view->dateValue().date(), QDate(2026, 6, 1)) << "nothing picked: oCurDate";

    // SetLastClick hit-tests the point against the drawn cells and stores the day found there.
    view->SetLastClick(cell.center());
    EXPECT_EQ(view->GetDayClicked(), 17);
    EXPECT_EQ(view->GetMonthClicked(), 6);
    EXPECT_EQ(view->GetYearClicked(), 2026);
    EXPECT_EQ(view->GetDayOfYearClicked(), QDate(2026, 6, 17).dayOfYear());
    // Week 25 is the ISO week of the 17th in this month.
    EXPECT_EQ(view->GetWeekClicked(), 25);
    // The picked date takes the clock's noon time; the day of year in the tool tip comes from
    // 31+28+31+30+31=151 days before June plus 17, giving 168.
    EXPECT_EQ(view->dateValue(), QDateTime(QDate(2026, 6, 17), QTime(12, 0)));
    EXPECT_EQ(view->toolTip(), QStringLiteral("Selected day is:\nWeek 25\nDay 168"));

    // Green test matching the selected-day colour set in makeView.
    const auto green = [](const QColor& c) {
        return c.green() > 150 && c.red() < 80 && c.blue() < 80;
    };
    const QImage image = render(*view);
    // The frame runs along the cell's edges, not through its middle.
    const QRectF edge(cell.left(), cell.top(), cell.width(), 3);
    // More than half the cell width of green shows a line along the edge, not a scattered few
    // pixels.
    EXPECT_GT(countPixels(image, edge, green), cell.width() / 2);
    // Insetting by 5 pixels leaves only the cell's middle, which must hold no frame colour.
    EXPECT_EQ(countPixels(image, cell.adjusted(5, 5, -5, -5), green), 0);
    // The frame must not spill into the next day's cell.
    EXPECT_EQ(countPixels(image, cellOf(*view, {2026, 6, 18}).adjusted(3, 3, -3, -3), green), 0);
    // Printing draws no selection.
    EXPECT_EQ(countPixels(render(*view, false), edge, green), 0);

    // A click outside every day picks nothing.
    view->SetLastClick(QPointF(2, 2));
    EXPECT_EQ(view->GetDayClicked(), -1);
}

// Horizontal grid value 0 gives no lines, 1 gives five separate lines down a column, and 2 and 7
// give six stretches of teal for the row bands.
TEST_F(calendaruiBigCalendarView, HorizontalGridGivesLinesOrBands) {
    const struct {
        int horGrid;
        int runs;  // separate stretches of grid colour down one column
    } cases[] = {{0, 0}, {1, 5}, {2, 6}, {7, 6}};
    for (const auto& c : cases) {
        auto view = makeView();
        view->calSettings().SetGridLines(c.horGrid, 0);
        const QImage image = render(*view);
        // The probe column is 4 pixels inside the month's left edge, inside the first column of
        // cells.
        const QRectF month = view->drawnMonths().front().rect;
        const int x = static_cast<int>(month.left() + 4);
        int runs = 0;
        bool inside = false;
        for (int y = 0; y < image.height(); ++y) {
            const QColor p = image.pixelColor(x, y);
            // Teal, or the lighter teal of an antialiased line between two pixel rows.
            const bool grid = std::abs(p.green() - p.blue()) < 20 && p.red() < p.green() - 30;
            // A run is counted only on a change from non-grid to grid, so a band many pixels tall
            // counts once.
            runs += grid && !inside ? 1 : 0;
            inside = grid;
        }
        EXPECT_EQ(runs, c.runs) << c.horGrid;
    }
}

// Locations 1 to 9 go down each column in turn: 1 to 3 are left top, middle and bottom, 4 to 6
// centre, 7 to 9 right; 0 and 12 end up where 6 does.
TEST_F(calendaruiBigCalendarView, DayNumbersSitWhereTheirPlaceSays) {
    // -1, 0: left, 1: centre, 2: right; -1 top, 0 middle, 1 bottom.
    const struct {
        int location;
        int column, row;
    } cases[] = {{1, -1, -1}, {2, -1, 0}, {3, -1, 1}, {4, 0, -1}, {5, 0, 0}, {6, 0, 1},
                 {7, 1, -1},  {8, 1, 0},  {9, 1, 1},  {0, 0, 1},  {12, 0, 1}};
    for (const auto& c : cases) {
        // A large view makes the cells big enough that the ink box's third of the cell can be told
        // apart clearly.
        auto view = makeView({1400, 1100});
        view->setCalDayNoLocation(c.location);
        const QImage image = render(*view);
        const QRectF cell = cellOf(*view, {2026, 6, 16});
        QRect ink;
        // A 3-pixel inset keeps grid and frame pixels at the cell edges out of the ink box.
        const QRect r = cell.adjusted(3, 3, -3, -3).toAlignedRect();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (isDark(image.pixelColor(x, y))) {
                    // The union of every dark pixel gives the bounding box of the day number.
                    ink |= QRect(x, y, 1, 1);
                }
            }
        }
        ASSERT_FALSE(ink.isEmpty()) << c.location;
        // Maps a coordinate to a third of the cell: with a cell starting at 100 and 90 wide, an
        // ink centre at 120 gives 20/90≈0.22, which is -1, and one at 170 gives about 0.78, which
        // is 1.
        const auto third = [](qreal at, qreal start, qreal length) {
            const qreal f = (at - start) / length;
            return f < 1.0 / 3 ? -1 : f < 2.0 / 3 ? 0 : 1;
        };
        EXPECT_EQ(third(ink.center().x(), cell.left(), cell.width()), c.column) << c.location;
        EXPECT_EQ(third(ink.center().y(), cell.top(), cell.height()), c.row) << c.location;
    }
}

// Each row of a month carries a week number, including a 53rd week, the week 53 that opens the
// next January, and Sunday-first rows.
TEST_F(calendaruiBigCalendarView, EveryRowHasItsWeekNumberWeek53Included) {
    const struct {
        QDate month;
        int firstDay;
        // Expected numbers from the top row down.
        QList<int> weeks;
    } cases[] = {
        {{2026, 12, 1}, 1, {49, 50, 51, 52, 53}},
        {{2027, 1, 1}, 1, {53, 1, 2, 3, 4}},
        {{2026, 12, 1}, 0, {49, 50, 51, 52, 53}},  // Sunday rows: the week of their Monday
        {{2026, 6, 1}, 1, {23, 24, 25, 26, 27}},
    };
    for (const auto& c : cases) {
        auto view = makeView();
        // Turning on week numbers adds a column before the seven day columns.
        view->calSettings().SetShowWeekNum(1);
        view->calSettings().SetFirstDayOfWeek(c.firstDay);
        view->SetoCurDate(c.month);
        const QImage image = render(*view);
        const auto& month = view->drawnMonths().front();
        EXPECT_EQ(month.weekNumbers, c.weeks) << c.month.toString(Qt::ISODate).toStdString();
        // Each row shows its number in the first column, the first and a week 53 too.
        const qreal cw = (month.rect.width() - 2) / 8;
        for (int row = 0; row < month.weekNumbers.size(); ++row) {
            // Finds the first day of a given row by matching its top to the first row's top plus
            // row times the row height; if none matches, an invalid date gives an empty cell, a
            // zero-height column and a failed count.
            const QDate firstOfRow = [&] {
                for (const auto& d : month.days) {
                    if (std::abs(d.cell.top() - month.days.front().cell.top() -
                                 row * d.cell.height()) < 0.5) {
                        return d.date;
                    }
                }
                return QDate();
            }();
            const QRectF rowCell = cellOf(*view, firstOfRow);
            const QRectF weekColumn(month.rect.left(), rowCell.top(), cw, rowCell.height());
            // More than five non-light pixels in the number column means something was drawn on
            // that row.
            EXPECT_GT(
                countPixels(image, weekColumn, [](const QColor& p) { return p.lightness() < 200; }),
                5)
                << "row " << row << " of " << c.month.toString(Qt::ISODate).toStdString();
        }
    }
}

// Each of the seven first-day settings must put every day in the right column.
TEST_F(calendaruiBigCalendarView, EveryWeekdayCanStartTheRows) {
    for (int firstDay = 0; firstDay < 7; ++firstDay) {
        auto view = makeView();
        view->calSettings().SetFirstDayOfWeek(firstDay);
        render(*view);
        const auto& month = view->drawnMonths().front();
        // Without week numbers the month is seven equal columns across its width less 2.
        const qreal cw = (month.rect.width() - 2) / 7;
        for (const auto& drawn : month.days) {
            // Rounding the offset by the column width allows for fractional cell positions.
            const int column =
                static_cast<int>(std::lround((drawn.cell.left() - month.rect.left()) / cw));
            // dayOfWeek runs from 1 for Monday to 7 for Sunday; %7 turns Sunday into 0, so a
            // Wednesday with firstDay 1 lands in column (3-1+7)%7=2.
            EXPECT_EQ(column, (drawn.date.dayOfWeek() % 7 - firstDay + 7) % 7)
                << "first day " << firstDay << ", "
                << drawn.date.toString(Qt::ISODate).toStdString();
        }
        // 1 June 2026 is a Monday: a Monday-first month has no space before it.
        EXPECT_EQ(month.topFreeSpace.isEmpty(), firstDay == 1) << firstDay;
    }
}

// The header's width and font size decide whether weekday names are full, short or a single
// letter.
TEST_F(calendaruiBigCalendarView, WeekdayNamesAreAsLongAsTheMonthIsWide) {
    const struct {
        int width;
        qreal headerPoints;
        const char* first;  // Monday first
    } cases[] = {
        {199, 9, "M"},      {200, 9, "Mon"},  {399, 9, "Mon"},
        {900, 9, "Monday"}, {420, 16, "Mon"},  // full names wider than their columns: short ones
        {230, 40, "M"},                        // even those too wide: one letter
    };
    for (const auto& c : cases) {
        // The extra 6 pixels are the view's margins, so the month comes out exactly c.width wide,
        // as the next ASSERT checks.
        auto view = makeView({c.width + 6, 400});  // the month is the view less its margins
        QFont header(QStringLiteral("DejaVu Sans"));
        header.setPointSizeF(c.headerPoints);
        view->setCalDayOfWeekFont(header);
        render(*view);
        const auto& month = view->drawnMonths().front();
        // If margins change, this check fails before the name assertion, which would otherwise be
        // misleading.
        ASSERT_EQ(month.rect.width(), c.width);
        ASSERT_EQ(month.weekdayNames.size(), 7);
        // At 9 pt, widths below 200 give one letter, 200 to 399 short names and 900 full names;
        // larger fonts drop to shorter forms when longer ones do not fit their columns.
        EXPECT_EQ(month.weekdayNames.front(), QString::fromLatin1(c.first))
            << c.width << " at " << c.headerPoints << " pt";
    }
}

// LoadDayFont picks a size from the months-across and months-down counts alone: 11 for one or four
// months, 8.8 for six and 7.7 for nine or twelve.
TEST_F(calendaruiBigCalendarView, DayFontShrinksForManyMonthsAndFitsItsCells) {
    const struct {
        int across, down;
        float loaded;
    } cases[] = {{1, 1, 11}, {2, 2, 11}, {3, 2, 8.8f}, {4, 3, 7.7f}, {3, 3, 7.7f}};
    for (const auto& c : cases) {
        myCalProView view;
        view.calSettings().SetCntH(c.across);
        view.calSettings().SetCntV(c.down);
        // No resize or draw happens here, so the size comes only from the month counts.
        view.LoadDayFont();
        EXPECT_NEAR(view.fontSize(), c.loaded, 0.01) << c.across << "x" << c.down;
    }

    // Fitting: a small 12-month window never goes below the readable floor, and a roomy one
    // keeps "00" inside its row.
    const struct { QSize size; } windows[] = {{{300, 200}}, {{900, 700}}, {{1800, 1400}}};
    // Twelve months in a small, a medium and a large window test fitting during drawing.
    for (const auto& w : windows) {
        myCalProView view;
        view.resize(w.size);
        view.calSettings().SetCntH(4);
        view.calSettings().SetCntV(3);
        view.LoadDayFont();
        // Drawing may change the font size to fit the cells, so fontSize is read afterwards.
        render(view);
        // The size never goes below 6 pt, even when the rows are too small.
        EXPECT_GE(view.fontSize(), 6.0f) << w.size.width();
        const auto& month = view.drawnMonths().front();
        const qreal rowHeight = month.days.front().cell.height();
        const qreal text =
            QFontMetricsF(view.dayFontInUse()).boundingRect(QStringLiteral("00")).height();
        // Near the floor the floor wins over fitting, so the row-height check applies only above
        // it.
        if (view.fontSize() > 7.01f) {
            EXPECT_LE(text, rowHeight) << w.size.width();
        }
    }
}

// myAdjustRect places a source size inside the target area by scale type and centres the result
// there.
TEST_F(calendaruiBigCalendarView, PicturesFitByScaleType) {
    const QRectF dst(10, 20, 200, 100);
    const struct {
        QSizeF src;
        int type;
        QRectF expected;
    } cases[] = {
        {{50, 50}, 1, {85, 45, 50, 50}},       // small: never enlarged
        {{400, 100}, 1, {10, 45, 200, 50}},    // shrunk by the smaller ratio
        {{100, 100}, 3, {10, -30, 200, 200}},  // by width, overflowing
        {{100, 100}, 4, {60, 20, 100, 100}},   // by height
        {{30, 40}, 0, {95, 50, 30, 40}},       // natural size
    };
    for (const auto& c : cases) {
        // Worked cases: a 50x50 picture is not enlarged and is centred at 10+(200-50)/2=85,
        // 20+(100-50)/2=45; 400x100 uses the smaller ratio 0.5 to become 200x50; scaling by width
        // doubles 100x100 to 200x200 at y=20-50=-30; by height it stays 100x100 at x=60.
        EXPECT_EQ(myCalProView::myAdjustRect(QRectF(QPointF(), c.src), dst, c.type), c.expected)
            << c.type;
    }
}

// Loads two all-day events from inline calendar text and birthdays from a contacts fixture, then
// checks badge colours and tool-tip text in two months.
TEST_F(calendaruiBigCalendarView, SpecialDaysAndBirthdaysGetBadgesAndToolTips) {
    auto view = makeView();
    ASSERT_TRUE(view->calSettings().parseCALdata(
        QStringLiteral("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20260619\r\n"
                       "SUMMARY:Midsummer eve\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:b\r\n"
                       "DTSTART;VALUE=DATE:20260501\r\nSUMMARY:May Day\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n")));
    // Contacts in this fixture folder supply the two birthdays shown on the first of May.
    view->calSettings().setContactsFolder(QStringLiteral(TALVOR_CALENDARUI_FIXTURES "/Contacts"));
    view->SetoCurDate(QDate(2026, 5, 1));
    // The birthday setting is set before drawing so the May view takes in the contacts.
    view->calSettings().SetBirthday(2);
    QImage image = render(*view);
    const QRectF may1 = cellOf(*view, {2026, 5, 1});
    // Two birthdays and the day's one special event, each heading in its number.
    EXPECT_EQ(view->toolTipAt(may1.center()),
              QStringLiteral("Birthdays:\rAnn Lee ,\rBob Roe \r\rEvent:\rMay Day\n"));
    // Pink marks the birthday badge on its day.
    const auto pink = [](const QColor& c) {
        return c.red() > 200 && c.green() < 140 && c.blue() > 110 && c.blue() < 180;
    };
    EXPECT_GT(countPixels(image, may1, pink), 3);
    // A day with no birthday or event has no tool tip.
    EXPECT_FALSE(view->toolTipAt(cellOf(*view, {2026, 5, 2}).center()));

    view->SetoCurDate(QDate(2026, 6, 1));
    image = render(*view);
    const QRectF eve = cellOf(*view, {2026, 6, 19});
    // A day with only an event gets its summary alone, with no heading.
    EXPECT_EQ(view->toolTipAt(eve.center()), QStringLiteral("Midsummer eve\n"));
    const auto badgeBlue = [](const QColor& c) {
        return c.blue() > 180 && c.red() < 90 && c.green() > 80 && c.green() < 150;
    };
    // More than ten blue pixels is the event badge; the day before carries none.
    EXPECT_GT(countPixels(image, eve, badgeBlue), 10);
    EXPECT_EQ(countPixels(image, cellOf(*view, {2026, 6, 18}), badgeBlue), 0);
}

// A settings error is drawn as a red-edged note in the month's spare cells, and its tool tip shows
// the suggestion and message.
TEST_F(calendaruiBigCalendarView, ASettingsErrorIsShownInTheFreeSpace) {
    auto view = makeView();
    // The error is built from a picture address, a message and a suggestion; the tool tip shows
    // the last two.
    view->calSettings().setErr(myCalSettings::buildErrorWithDescription(
        QStringLiteral("http://x/pic.jpg"), QStringLiteral("Unable to load image from network URL"),
        QStringLiteral("Enable network access or select another site.")));
    QImage image = render(*view);
    const auto& month = view->drawnMonths().front();
    // June 2026, Monday first: nothing before the 1st, so the rows after the 30th.
    ASSERT_TRUE(month.topFreeSpace.isEmpty());
    ASSERT_FALSE(month.bottomFreeSpace.isEmpty());
    EXPECT_EQ(view->toolTipAt(month.bottomFreeSpace.center()),
              QStringLiteral("Suggestion: Enable network access or select another site.\n"
                             "[Unable to load image from network URL]"));
    // Growing the area by a pixel on each side catches the red border drawn on its edge.
    EXPECT_GT(countPixels(image, month.bottomFreeSpace.adjusted(-1, -1, 1, 1), isRed), 50);
    // Black text on a light note whatever lies behind it (a dark background colour or picture).
    view->setCalColorBG(QColor(20, 20, 30));
    image = render(*view, true, Qt::black);
    const QRectF inside = month.bottomFreeSpace.adjusted(2, 2, -2, -2);
    const auto light = [](const QColor& c) { return c.lightness() > 220; };
    // More than half the note's inner area is light and at least 20 pixels are dark, so the fill
    // and black text both show.
    EXPECT_GT(countPixels(image, inside, light), inside.width() * inside.height() / 2);
    EXPECT_GT(countPixels(image, inside, isDark), 20) << "the text";
}

// Drops are tried one case at a time against the stored background-picture path; only pictures,
// folders and addresses are accepted and stored.
TEST_F(calendaruiBigCalendarView, DropsOfCalendarsPicturesFoldersAndAddresses) {
    // The sandbox keeps preference writes away from the real user settings.
    test::XdgSandbox sandbox;
    QTemporaryDir folder;
    const QString ics = QDir(folder.path()).filePath(QStringLiteral("days.ics"));
    {
        QFile file(ics);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART;VALUE=DATE:20260622\r\n"
            "SUMMARY:Drop day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    const QString picture = QDir(folder.path()).filePath(QStringLiteral("pic.png"));
    // Any valid image file is enough; its pixels are never inspected.
    QImage(30, 20, QImage::Format_RGB32).save(picture);
    const QString pictures = QDir(folder.path()).filePath(QStringLiteral("months"));
    QDir().mkpath(pictures);
    // Preference key whose value shows whether a drop was stored.
    const QString key = QStringLiteral("CalBGImagePath");

    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool accepted;
        QString stored;  // empty: the key stays as it was
    } cases[] = {
        {"ics file", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(ics)}); }, false, {}},
        {"webcal",
         [](QMimeData& m) { m.setText(QStringLiteral("webcal://127.0.0.1:9/x")); },
         false,
         {}},
        {"missing file",
         [&](QMimeData& m) { m.setText(folder.path() + QStringLiteral("/no.png")); },
         false,
         {}},
        {"nothing",
         [](QMimeData& m) { m.setData(QStringLiteral("application/x-other"), "1"); },
         false,
         {}},
        {"picture", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(picture)}); }, true,
         picture},
        {"folder", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(pictures)}); }, true,
         pictures},
        {"address",
         [](QMimeData& m) { m.setText(QStringLiteral(" http://127.0.0.1:9/pic.jpg\n")); }, true,
         QStringLiteral("http://127.0.0.1:9/pic.jpg")},
    };
    for (const auto& c : cases) {
        // Resetting to a marker before each case shows whether the drop changed the stored path or
        // left it alone.
        PreferenceDomain::writeText(key, QStringLiteral("before"));
        auto view = makeView();
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(view->performDragOperation(data), c.accepted) << c.name;
        // After any drop, accepted or not, the view leaves no drag state behind.
        EXPECT_FALSE(view->isDragging());
        EXPECT_EQ(PreferenceDomain::readText(key, {}),
                  c.stored.isEmpty() ? QStringLiteral("before") : c.stored)
            << c.name;
        // A dropped calendar file is not taken as a picture but still adds its event to the
        // special days.
        if (QString::fromLatin1(c.name) == QLatin1String("ics file")) {
            EXPECT_TRUE(view->calSettings().specialDayText({2026, 6, 22}));
        }
    }
}

// DragView accepts only picture files and passes them to its delegate, except when the drag comes
// from the well itself.
TEST_F(calendaruiBigCalendarView, PictureWellTakesOnlyPicturesFromElsewhere) {
    test::XdgSandbox sandbox;
    QTemporaryDir folder;
    const QString text = QDir(folder.path()).filePath(QStringLiteral("notes.txt"));
    // An empty text file is enough to stand as a non-picture.
    QFile(text).open(QIODevice::WriteOnly);
    const QString picture = QDir(folder.path()).filePath(QStringLiteral("p.png"));
    QImage image(8, 6, QImage::Format_RGB32);
    // Magenta lets the test recognise the delivered image by one pixel.
    image.fill(Qt::magenta);
    image.save(picture);

    DragView well;
    QList<QImage> given;
    // The delegate stores every image the well hands over.
    well.setDelegate([&](const QImage& i) { given << i; });
    platform::UserDefaults& defaults = platform::UserDefaults::standard();

    QMimeData notAPicture;
    notAPicture.setUrls({QUrl::fromLocalFile(text)});
    // A non-picture is refused on entry, so the well does not highlight.
    EXPECT_FALSE(well.draggingEntered(notAPicture));
    EXPECT_FALSE(well.isHighlighted());
    // Dropping it still returns true, but nothing is delivered and the default-picture flag is
    // left off.
    EXPECT_TRUE(well.performDragOperation(notAPicture, nullptr));
    EXPECT_TRUE(given.isEmpty());
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("ShowDefaultCalBGImg")));

    QMimeData aPicture;
    aPicture.setUrls({QUrl::fromLocalFile(picture)});
    // A picture is accepted on entry and highlights the well.
    EXPECT_TRUE(well.draggingEntered(aPicture));
    EXPECT_TRUE(well.isHighlighted());
    // A drop whose source is the well itself clears the highlight and reports success, but
    // delivers nothing.
    EXPECT_TRUE(well.performDragOperation(aPicture, &well)) << "from itself: nothing, yet success";
    EXPECT_FALSE(well.isHighlighted());
    EXPECT_TRUE(given.isEmpty());
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("ShowDefaultCalBGImg")));

    // A drop from elsewhere delivers the image and sets the flag to show the default background
    // picture.
    EXPECT_TRUE(well.performDragOperation(aPicture, nullptr));
    ASSERT_EQ(given.size(), 1);
    EXPECT_EQ(given.front().pixelColor(0, 0), QColor(Qt::magenta));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("ShowDefaultCalBGImg")));
}

// A double click on a day runs the view's action and, when enabled, starts the default calendar
// handler; a failed start shows an alert in the window.
TEST_F(calendaruiBigCalendarView, DoubleClickOpensTheCalendarApplicationUnlessTurnedOff) {
    test::XdgSandbox sandbox;
    // Config and application directories under the sandbox root hold the handler association.
    const QString config = sandbox.root() + QStringLiteral("/config");
    const QString apps = sandbox.root() + QStringLiteral("/data/applications");
    QDir().mkpath(config);
    QDir().mkpath(apps);
    {
        QFile list(config + QStringLiteral("/mimeapps.list"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // The default-applications list names mycal.desktop first for calendar files, and the
        // lookup picks it over the added association.
        list.write(
            "[Added Associations]\ntext/calendar=other.desktop;\n"
            "[Default "
            "Applications]\ntext/html=web.desktop\ntext/calendar=mycal.desktop;other.desktop;\n");
        QFile entry(apps + QStringLiteral("/mycal.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // The %u field code is dropped when no address is passed, so the launch gets only --view.
        entry.write("[Desktop Entry]\nType=Application\nName=My Calendar\nExec=mycal --view %u\n");
    }
    // The handler is looked up from the given config directory alone.
    EXPECT_EQ(CalendarApplication::defaultHandlerId({config}, {}), QStringLiteral("mycal.desktop"));

    test::FakeProcessLauncher launcher;
    // The fake launcher records launches instead of starting processes; it is cleared from the
    // shared slot at the end of the test.
    platform::ProcessLauncher::setShared(&launcher);

    for (bool opens : {false, true}) {
        launcher.launches.clear();
        auto view = makeView();
        int actions = 0;
        // The action runs for clicks whether or not the calendar is opened.
        view->setAction([&](myCalProView&) { ++actions; });
        view->setDoubleClickOpensCalendar(opens);
        view->show();
        const QPoint at = cellOf(*view, {2026, 6, 17}).center().toPoint();
        render(*view);
        QTest::mouseDClick(view.get(), Qt::LeftButton, {}, at);
        // A double click also gives single clicks, so the action may run more than once.
        EXPECT_GE(actions, 1) << opens;
        // Only the enabled case starts one process.
        ASSERT_EQ(launcher.launches.size(), opens ? 1u : 0u);
        if (opens) {
            EXPECT_EQ(launcher.launches.front().program, QStringLiteral("mycal"));
            EXPECT_EQ(launcher.launches.front().arguments, QStringList{QStringLiteral("--view")});
        }
        // Neither a successful launch nor a disabled one shows a message box.
        EXPECT_EQ(view->findChild<QMessageBox*>(), nullptr) << "nothing to say";
    }

    // An application that will not start is said in the window.
    launcher.failing = QStringList{QStringLiteral("mycal")};
    auto view = makeView();
    view->show();
    render(*view);
    QTest::mouseDClick(view.get(), Qt::LeftButton, {},
                       cellOf(*view, {2026, 6, 17}).center().toPoint());
    // The alert is found by object name among the window's children.
    auto* alert =
        view->window()->findChild<QMessageBox*>(QStringLiteral("calendarApplicationAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().contains(QLatin1String("could not be started")));
    platform::ProcessLauncher::setShared(nullptr);
}

}  // namespace
}  // namespace talvor
