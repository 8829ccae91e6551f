/*
 * Tests a month calendar widget at a fixed date, driving it through draws, clicks, keys, drops and
 * settings, then checking the geometry it records and the pixels it paints. The fixture installs a
 * fake shared clock and a preferences sandbox, builds views with margins and grid lines turned
 * off, and renders them into images pre-filled with a sentinel colour. Most tests need a render
 * before querying the view, because drawnMonths(), drawnPictures() and the day cells are only
 * filled in by a draw. Tests that swap the shared log sink, beep handler or font resolver put the
 * previous one back before they finish.
 */
#include "calendarui/myCalView.h"
#include "foundation/PreferenceDomain.h"
#include "platform/Log.h"

#include "support/FakeClock.h"
#include "support/FakeFontResolver.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace talvor {
namespace {

// Sentinel fill for rendered images: any pixel still this colour was never painted by the view.
const QColor kUntouched(255, 0, 255);
// Fill of the generated test pictures, so that picture pixels can be told apart from calendar ink.
const QColor kPicture(0, 200, 0);

// Today is Wednesday 10 June 2026.
class calendaruiMonthCalendarView : public ::testing::Test {
  protected:
    // The fake clock is built in the initialiser list, so it exists before the constructor body
    // shares it; the sandbox member is built even earlier, being declared first.
    calendaruiMonthCalendarView()
        : clock_(
              Date::fromQDateTime(QDateTime(QDate(2026, 6, 10), QTime(12, 0), QTimeZone::utc()))) {
        // Shared for the whole test, so anything the view reads as "today" (for example the Home
        // key) resolves to 10 June 2026.
        platform::Clock::setShared(&clock_);
    }
    // Clears the shared pointer in the destructor body, which runs before clock_ is destroyed, so
    // no dangling clock stays shared.
    ~calendaruiMonthCalendarView() override { platform::Clock::setShared(nullptr); }

    // June 2026 in `across` x `down` months, no margins, weeks from Monday.
    std::unique_ptr<myCalView> makeView(QSize size = {800, 600}, int across = 1, int down = 1) {
        // Each call builds a fresh view; settings changed by one test never reach another view.
        auto view = std::make_unique<myCalView>();
        view->resize(size);
        myCalSettings& settings = view->calSettings();
        settings.SetCntH(across);
        settings.SetCntV(down);
        settings.SetMargin(0);
        settings.SetMarginC(0);
        settings.SetGridLines(0, 0);
        settings.SetDropShadow(0);
        settings.SetFirstDayOfWeek(1);
        settings.SetImageScaleType(0);
        // oCurDate is the first shown month; with two or more months across, later months follow
        // it (July, August and so on).
        view->SetoCurDate(QDate(2026, 6, 1));
        return view;
    }

    // With a layout number, drawLayout places months and pictures for that layout; without one,
    // drawMonths draws only the months into the whole rect, the path the click and font tests rely
    // on.
    static QImage render(myCalView& view, std::optional<int> layout = std::nullopt) {
        QImage image(view.size(), QImage::Format_ARGB32);
        // Pre-filled so that tests can count untouched pixels and prove that some areas received
        // no paint.
        image.fill(kUntouched);
        QPainter painter(&image);
        if (layout) {
            view.drawLayout(painter, view.rect(), *layout, true);
        } else {
            view.drawMonths(painter, view.rect(), true);
        }
        return image;
    }

    // Searches the day cells recorded by the last draw, so it only works after render().
    static QRectF cellOf(const myCalView& view, const QDate& day) {
        for (const auto& month : view.drawnMonths()) {
            for (const auto& drawn : month.days) {
                if (drawn.date == day) {
                    return drawn.cell;
                }
            }
        }
        // An empty rect means the day was not drawn; callers assert on this before using the
        // centre.
        return {};
    }

    static QString writePicture(const QString& path, const QColor& colour) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // Allows each channel to differ by up to 29, which absorbs scaling, blending and JPEG loss in
    // pictures drawn by the view.
    static bool near(const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 &&
               std::abs(a.blue() - b.blue()) < 30;
    }

    template <class Pred>
    static int countPixels(const QImage& image, const QRectF& area, Pred pred) {
        int count = 0;
        // Rounds the area outwards and clips it to the image, so areas partly outside never read
        // out of bounds; QRect's bottom and right are inclusive, hence the <= loops.
        const QRect r = area.toAlignedRect().intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                count += pred(image.pixelColor(x, y)) ? 1 : 0;
            }
        }
        return count;
    }

    // Declared before clock_, so preferences read or written by the views go into the sandbox, not
    // the real user's settings.
    test::XdgSandbox sandbox_;
    test::FakeClock clock_;
};

TEST_F(calendaruiMonthCalendarView, AClickPicksTheDayUnderItAndNothingElsewhere) {
    auto view = makeView({800, 600}, 2, 1);
    view->calSettings().SetImageStyle(1);
    // The render fills the day cells and month rects that cellOf and SetLastClick rely on; before
    // any click nothing is picked and dateValue is oCurDate at noon.
    render(*view);
    EXPECT_EQ(view->GetDayClicked(), -1);
    EXPECT_EQ(view->dateValue(), QDateTime(QDate(2026, 6, 1), QTime(12, 0)));

    // 17 June 2026: 31+28+31+30+31 = 151 days before June, so day 168 of the year, and week 25.
    const QRectF cell = cellOf(*view, {2026, 6, 17});
    ASSERT_FALSE(cell.isEmpty());
    // SetLastClick alone updates every clicked field, the date value and the tooltip, with no
    // mouse event.
    view->SetLastClick(cell.center());
    EXPECT_EQ(view->GetDayClicked(), 17);
    EXPECT_EQ(view->GetMonthClicked(), 6);
    EXPECT_EQ(view->GetYearClicked(), 2026);
    EXPECT_EQ(view->GetDayOfYearClicked(), 168);
    EXPECT_EQ(view->GetWeekClicked(), 25);
    EXPECT_EQ(view->dateValue(), QDateTime(QDate(2026, 6, 17), QTime(12, 0)));
    EXPECT_EQ(view->toolTip(), QStringLiteral("Selected day is:\nDay 168\nWeek 25"));

    // On the second month's title no day lies under the point: the month is still named, and
    // the date is oCurDate again.
    const QRectF july = view->drawnMonths().at(1).rect;
    view->SetLastClick(QPointF(july.center().x(), july.top() + 3));
    EXPECT_EQ(view->GetDayClicked(), -1);
    EXPECT_EQ(view->GetDayOfYearClicked(), -1);
    EXPECT_EQ(view->GetWeekClicked(), -1);
    EXPECT_EQ(view->GetMonthClicked(), 7);
    EXPECT_EQ(view->dateValue(), QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
    EXPECT_EQ(view->toolTip(), QStringLiteral("Click to selected a day"));

    // Outside every month: the first month shown.
    view->SetLastClick(QPointF(-5, -5));
    EXPECT_EQ(view->GetDayClicked(), -1);
    EXPECT_EQ(view->GetMonthClicked(), 6);
}

// A plain click sends a press and a release; only the release calls the action, so the count is
// one.
TEST_F(calendaruiMonthCalendarView, ClicksReleasesAndDoubleClicksSendTheAction) {
    auto view = makeView();
    int sent = 0;
    view->setAction([&](myCalView&) { ++sent; });
    view->show();
    render(*view);
    const QPoint at = cellOf(*view, {2026, 6, 17}).center().toPoint();
    // Pressing and releasing at the cell centre also picks the day, as a SetLastClick call would.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
    EXPECT_EQ(sent, 1) << "the release";
    EXPECT_EQ(view->GetDayClicked(), 17);
    sent = 0;
    // The double click is sent directly as an event, because QTest::mouseDClick would also deliver
    // a release that triggers the action again.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), view->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &twice);
    EXPECT_EQ(sent, 1) << "the double click";
    EXPECT_EQ(view->GetDayClicked(), 17);
}

TEST_F(calendaruiMonthCalendarView, DayFontShrinksForManyMonthsButNotBelowSix) {
    const struct {
        int across, down;
        // A non-zero loaded size bypasses LoadDayFont and sets the font directly before the
        // count-based shrink applies.
        float loaded;  // 0: the preference's default
        float expected;
    } cases[] = {
        {1, 1, 0, 11.0f}, {5, 1, 0, 8.8f}, {3, 2, 0, 8.8f}, {7, 1, 0, 7.7f}, {4, 3, 0, 7.7f},
        {2, 2, 0, 11.0f}, {4, 3, 8, 6.0f}, {3, 2, 7, 6.0f}, {1, 1, 5, 6.0f}, {4, 3, 9, 6.3f},
    };
    // Default 11 points: up to 4 months it stays, 5 or 6 months give 0.8 of it (8.8), 7 or more
    // 0.7 (7.7); the result is floored at 6, so 4x3 with 8 points gives 5.6 and becomes 6, while 9
    // points gives 6.3.
    for (const auto& c : cases) {
        auto view = makeView({800, 600}, c.across, c.down);
        if (c.loaded > 0) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSizeF(c.loaded);
            view->setCalDayFont(font);
        } else {
            view->LoadDayFont();
        }
        EXPECT_NEAR(view->fontSize(), c.expected, 0.01) << c.across << "x" << c.down;
        // The week-number font follows the day font at three quarters: 11 points gives 8.25.
        EXPECT_NEAR(view->fonts().weekNo.pointSizeF(), 0.75 * c.expected, 0.01);
    }
    // The other fonts at their default sizes.
    auto view = makeView();
    EXPECT_FLOAT_EQ(view->fontTitleSize(), 18);
    EXPECT_FLOAT_EQ(view->fontDoWSize(), 11);
    EXPECT_DOUBLE_EQ(view->fonts().label.pointSizeF(), 9);
}

TEST_F(calendaruiMonthCalendarView, WithoutADayFontNothingIsDrawnUntilOneCanBeMade) {
    // A resolver that can make no font, so the view cannot load a day font.
    test::FakeFontResolver none({}, QString());
    platform::FontResolver::setShared(&none);
    QStringList lines;
    const auto oldSink = platform::setLogSink([&](const QString& line) { lines << line; });
    auto view = makeView();
    // Checks only a corner and the centre; both keep the sentinel when the view skips drawing
    // entirely.
    const auto untouched = [](const QImage& image) {
        return image.pixelColor(5, 5) == kUntouched &&
               image.pixelColor(image.width() / 2, image.height() / 2) == kUntouched;
    };
    EXPECT_TRUE(untouched(render(*view)));
    EXPECT_TRUE(lines.contains(QStringLiteral("CalDayFont nil")));
    EXPECT_TRUE(view->drawnMonths().isEmpty());

    // A font that can be made again is loaded at the next draw.
    test::FakeFontResolver helvetica({QStringLiteral("Helvetica")});
    // No reload call is made: the next render itself retries the font and then draws the one
    // month.
    platform::FontResolver::setShared(&helvetica);
    EXPECT_FALSE(untouched(render(*view)));
    EXPECT_EQ(view->drawnMonths().size(), 1);
    platform::FontResolver::setShared(nullptr);
    platform::setLogSink(oldSink);
}

// The first defaults come from the view itself; ReadCalColors replaces them with the values held
// in the sandboxed preferences.
TEST_F(calendaruiMonthCalendarView, ColoursStartWithTheirFirstDefaultsAndReadTheirOwn) {
    auto view = makeView();
    EXPECT_EQ(view->colors().grid, QColor::fromRgbF(0.867f, 0.867f, 0.867f, 0.8f));
    EXPECT_EQ(view->colors().dayOfWeek, QColor(Qt::black));
    EXPECT_EQ(view->colors().month, QColor(Qt::black));
    view->ReadCalColors();
    EXPECT_EQ(view->colors().grid, QColor::fromRgbF(0.667f, 0.667f, 0.667f, 0.9f));
    EXPECT_EQ(view->colors().dayOfWeek, QColor(Qt::blue));
    EXPECT_EQ(view->colors().month, QColor(Qt::blue));
    EXPECT_EQ(view->colors().weekend, QColor(Qt::blue));
    EXPECT_EQ(view->colors().background, QColor(Qt::white));

    // A colour found missing at draw time brings the preferences in, with a line and a beep.
    QStringList lines;
    const auto oldSink = platform::setLogSink([&](const QString& line) { lines << line; });
    int beeps = 0;
    const auto oldBeep = platform::setBeepHandler([&] { ++beeps; });
    // An invalid today colour makes the draw reread every colour, so the deliberately set green
    // weekday colour is overwritten too.
    MonthColors broken = view->colors();
    broken.today = QColor();
    broken.dayOfWeek = Qt::green;
    view->setColors(broken);
    render(*view);
    platform::setLogSink(oldSink);
    platform::setBeepHandler(oldBeep);
    EXPECT_TRUE(lines.contains(QStringLiteral("error ReadCalColors")));
    EXPECT_EQ(beeps, 1);
    // Red for today comes from the preferences reread, not from the broken set.
    EXPECT_EQ(view->colors().today, QColor(Qt::red));
    EXPECT_EQ(view->colors().dayOfWeek, QColor(Qt::blue));
}

// Each kind of drop is checked for acceptance, for what it leaves under the picture-path
// preference, and for whether special days were loaded.
TEST_F(calendaruiMonthCalendarView, DropsOfCalendarsPicturesFoldersAndAddresses) {
    QTemporaryDir folder;
    const QString ics = QDir(folder.path()).filePath(QStringLiteral("days.ics"));
    {
        QFile file(ics);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One all-day event on 22 June, which specialDayText then finds when the ics drop loads
        // it.
        file.write(
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nDTSTART;VALUE=DATE:20260622\r\n"
            "SUMMARY:Drop day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    const QString picture =
        writePicture(QDir(folder.path()).filePath(QStringLiteral("pic.png")), kPicture);
    const QString pictures = QDir(folder.path()).filePath(QStringLiteral("months"));
    QDir().mkpath(pictures);
    // The preference a picture drop writes; each case resets it to "before" so that a drop that
    // writes nothing is detectable.
    const QString key = QStringLiteral("CalBGImagePath");

    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool accepted;
        QString stored;  // empty: the key stays as it was
        // Defaults to false, so only the ics case expects special days to be loaded.
        bool loadsDays = false;
    } cases[] = {
        {"ics file", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(ics)}); }, false, {}, true},
        {"webcal",
         [](QMimeData& m) { m.setText(QStringLiteral("webcal://127.0.0.1:9/x")); },
         false,
         {}},
        {"missing file",
         [&](QMimeData& m) { m.setText(folder.path() + QStringLiteral("/no.png")); },
         false,
         {}},
        {"unsupported",
         [](QMimeData& m) { m.setData(QStringLiteral("application/x-other"), "1"); },
         false,
         {}},
        {"picture", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(picture)}); }, true,
         picture},
        {"empty folder", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(pictures)}); }, true,
         pictures},
        {"address not loaded yet",
         [](QMimeData& m) { m.setText(QStringLiteral(" http://127.0.0.1:9/pic.jpg\n")); }, true,
         QStringLiteral("http://127.0.0.1:9/pic.jpg")},
        {"file name before address",
         [&](QMimeData& m) {
             m.setUrls(
                 {QUrl(QStringLiteral("http://127.0.0.1:9/a.jpg")), QUrl::fromLocalFile(picture)});
         },
         true, picture},
    };
    for (const auto& c : cases) {
        PreferenceDomain::writeText(key, QStringLiteral("before"));
        auto view = makeView();
        // Marks a drag in progress, so the check afterwards shows that every drop ends it, whether
        // or not it was accepted.
        view->setDragging(true);
        QStringList lines;
        const auto oldSink = platform::setLogSink([&](const QString& line) { lines << line; });
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(view->performDragOperation(data), c.accepted) << c.name;
        platform::setLogSink(oldSink);
        // The ics and webcal cases are refused and store nothing; the ics still loads its days. A
        // missing file and an unknown type are refused as well.
        EXPECT_FALSE(view->isDragging()) << c.name;
        EXPECT_EQ(PreferenceDomain::readText(key, {}),
                  c.stored.isEmpty() ? QStringLiteral("before") : c.stored)
            << c.name;
        EXPECT_EQ(view->calSettings().specialDayText({2026, 6, 22}).has_value(), c.loadsDays)
            << c.name;
        // Only the unsupported type is expected to log, and its first line names the dragged
        // types.
        if (QString::fromLatin1(c.name) == QLatin1String("unsupported")) {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.front().startsWith(QStringLiteral("unsupported dragged types: ")))
                << lines.front().toStdString();
        }
    }
}

TEST_F(calendaruiMonthCalendarView, ArrowsStepMonthsHomeReturnsAndOtherKeysGoOn) {
    // Receives the keys the view passes on, so the test can tell handled keys from ignored ones.
    struct Parent : QWidget {
        QList<int> keys;
        void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
    } parent;
    parent.resize(800, 600);
    auto view = makeView();
    view->setParent(&parent);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    view->setFocus();
    int paints = 0;
    struct Counter : QObject {
        int* paints;
        explicit Counter(int* p) : paints(p) {}
        // Counts paint events without consuming them, since returning false lets the view paint as
        // usual.
        bool eventFilter(QObject*, QEvent* e) override {
            *paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter(&paints);
    view->installEventFilter(&counter);
    // Flushes the paints caused by showing the window before counting starts.
    QCoreApplication::processEvents();

    // Arrows move a month at a time from the first of the month; Home jumps to today (10 June) and
    // Left from there keeps the day, giving 10 May.
    const struct {
        Qt::Key key;
        QDate expected;
    } steps[] = {
        {Qt::Key_Right, {2026, 7, 1}}, {Qt::Key_Right, {2026, 8, 1}}, {Qt::Key_Left, {2026, 7, 1}},
        {Qt::Key_Home, {2026, 6, 10}}, {Qt::Key_Left, {2026, 5, 10}},
    };
    for (const auto& s : steps) {
        paints = 0;
        // processEvents delivers the queued repaint, so each handled key must produce at least one
        // paint.
        QTest::keyClick(view.get(), s.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->oCurDate(), s.expected) << s.key;
        EXPECT_GE(paints, 1) << s.key;
    }
    EXPECT_TRUE(parent.keys.isEmpty()) << "handled keys stay in the view";

    QStringList lines;
    const auto oldSink = platform::setLogSink([&](const QString& line) { lines << line; });
    int beeps = 0;
    const auto oldBeep = platform::setBeepHandler([&] { ++beeps; });
    // Unhandled keys are logged in the view's own text form and passed on to the parent; the date
    // stays at 10 May.
    QTest::keyClick(view.get(), Qt::Key_A);
    QTest::keyClick(view.get(), Qt::Key_B, Qt::AltModifier);
    QTest::keyClick(view.get(), Qt::Key_F5);
    platform::setLogSink(oldSink);
    platform::setBeepHandler(oldBeep);
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Talvor mini key not supported 61 (cmd: 0, Alt:0, 0)."),
                         QStringLiteral("Talvor mini key not supported 62 (cmd: 0, "
                                        "Alt:8000000, 8000000)."),
                         QStringLiteral("Talvor mini function key not supported 1000034."),
                     }));
    // Letters, with or without Alt, only log; F5 also beeps.
    EXPECT_EQ(beeps, 1) << "only the function key beeps";
    // The Alt key alone is passed on too, without a line of its own.
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_A, Qt::Key_Alt, Qt::Key_B, Qt::Key_F5}));
    EXPECT_EQ(view->oCurDate(), QDate(2026, 5, 10));
}

// Places the single month in the bottom-right corner for image style 8. If the inset height
// (height minus twice the margin) is under 384, the box is half the inset width and height;
// otherwise a third of each, capped at 256. The box sits at inset width minus box width minus 5,
// and at full height minus 6 minus box height.
TEST_F(calendaruiMonthCalendarView, CornerMonthIsAHalfBelow384AndAThirdCappedAt256Above) {
    // 700x393 with margin 5: inset 690x383, so 345x191.5; 900x394: inset 890x384, height 128 and
    // width 296.7 capped to 256; 1000x900: both capped.
    const struct {
        QSize size;
        int margin;
        QRectF month;  // the corner box
    } cases[] = {
        // Inset height 383: half of the inset width and height.
        {{700, 393}, 5, {690 - 345 - 5, 393 - 6 - 191.5, 345, 191.5}},
        // 384: a third of each, the width capped at 256.
        {{900, 394}, 5, {890 - 256 - 5, 394 - 6 - 128, 256, 128}},
        // Both sides capped.
        {{1000, 900}, 0, {1000 - 256 - 5, 900 - 6 - 256, 256, 256}},
        // Below 384 nothing is capped.
        {{1000, 383}, 0, {1000 - 500 - 5, 383 - 6 - 191.5, 500, 191.5}},
    };
    for (const auto& c : cases) {
        auto view = makeView(c.size);
        view->calSettings().SetImageStyle(8);
        view->calSettings().SetMargin(c.margin);
        // The box is then inset by MarginC on each side, hence the adjusted(2, 2, -2, -2) on the
        // expected rect.
        view->calSettings().SetMarginC(2);
        render(*view);
        ASSERT_EQ(view->drawnMonths().size(), 1);
        EXPECT_EQ(view->drawnMonths().front().rect, c.month.adjusted(2, 2, -2, -2))
            << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(view->drawnMonths().front().first, QDate(2026, 6, 1));
    }
}

// Where months and picture cells land in each layout: 800 x 600, two months across.
TEST_F(calendaruiMonthCalendarView, EachLayoutArrangesMonthsAndPictures) {
    QTemporaryDir folder;
    const QString picture =
        writePicture(QDir(folder.path()).filePath(QStringLiteral("p.png")), kPicture);
    using P = myCalView::DrawnPicture;
    // Two months across in each layout: rows of months, optional picture cells (per month or one
    // spanning the width), the corner month for 8, and no drawing at all for 9 and 12.
    const struct {
        int layout;
        QSize size;
        QList<QRectF> months;
        QList<P> pictures;
    } cases[] = {
        {0, {800, 600}, {{0, 0, 400, 300}, {400, 0, 400, 300}}, {}},
        {1, {800, 600}, {{0, 0, 400, 600}, {400, 0, 400, 600}}, {}},
        {2,
         {800, 600},
         {{0, 300, 400, 300}, {400, 300, 400, 300}},
         {{{0, 0, 400, 300}, true, true}, {{400, 0, 400, 300}, true, true}}},
        {3,
         {801, 600},
         {{0, 300, 400, 300}, {400, 300, 400, 300}},
         {{{0, 0, 801, 300}, false, true},
          {{0, 0, 400, 300}, true, false},
          {{400, 0, 400, 300}, true, false}}},
        {4,
         {800, 600},
         {{0, 300, 400, 300}, {400, 300, 400, 300}},
         {{{0, 0, 400, 300}, false, true}, {{400, 0, 400, 300}, false, true}}},
        {5,
         {801, 600},
         {{0, 300, 400, 300}, {400, 300, 400, 300}},
         {{{0, 0, 801, 300}, false, true}}},
        {6, {800, 600}, {{0, 0, 400, 600}, {400, 0, 400, 600}}, {{{0, 0, 800, 600}, false, true}}},
        {7,
         {800, 600},
         {{0, 300, 400, 300}, {400, 300, 400, 300}},
         {{{0, 0, 800, 300}, false, true}}},
        {8, {800, 600}, {{539, 394, 256, 200}}, {{{0, 0, 800, 600}, false, true}}},
        {9, {800, 600}, {}, {}},
        {12, {800, 600}, {}, {}},
    };
    // The same picture is set as path and loaded for every layout; the assertion stops the case if
    // it failed to load.
    for (const auto& c : cases) {
        auto view = makeView(c.size, 2, 1);
        view->calSettings().setSImagePath(picture);
        view->calSettings().LoadImage(picture);
        ASSERT_FALSE(view->calSettings().bgImage().isNull());
        const QImage image = render(*view, c.layout);
        QList<QRectF> months;
        for (const auto& m : view->drawnMonths()) {
            months << m.rect;
        }
        EXPECT_EQ(months, c.months) << "layout " << c.layout;
        ASSERT_EQ(view->drawnPictures().size(), c.pictures.size()) << "layout " << c.layout;
        for (qsizetype i = 0; i < c.pictures.size(); ++i) {
            const P& got = view->drawnPictures().at(i);
            EXPECT_EQ(got.rect, c.pictures.at(i).rect) << "layout " << c.layout << " #" << i;
            EXPECT_EQ(got.title, c.pictures.at(i).title) << "layout " << c.layout << " #" << i;
            EXPECT_EQ(got.picture, c.pictures.at(i).picture) << "layout " << c.layout << " #" << i;
        }
        // Layout 8 draws one month, so only the other layouts with months check that the second
        // one is July.
        if (!months.isEmpty() && c.layout != 8) {
            EXPECT_EQ(view->drawnMonths().at(1).first, QDate(2026, 7, 1)) << c.layout;
        }
        // Pixel checks follow: layout 0 leaves the lower half untouched, 7 puts the picture above
        // and none behind the months, 8 surrounds the corner month, and 9 and 12 paint nothing.
        const auto isPicture = [](const QColor& colour) { return near(colour, kPicture); };
        switch (c.layout) {
            case 0:  // the lower row stays empty; the picture lies behind each month
                EXPECT_EQ(countPixels(image, QRectF(0, 300, 800, 300),
                                      [](const QColor& colour) { return colour == kUntouched; }),
                          800 * 300);
                EXPECT_TRUE(isPicture(image.pixelColor(200, 280)));
                break;
            case 7:  // the picture above, none behind the months
                EXPECT_TRUE(isPicture(image.pixelColor(400, 150)));
                EXPECT_EQ(countPixels(image, QRectF(0, 300, 800, 300), isPicture), 0);
                break;
            case 8:  // the picture around the corner month
                EXPECT_TRUE(isPicture(image.pixelColor(100, 100)));
                break;
            case 9:
            case 12:
                EXPECT_EQ(countPixels(image, image.rect(),
                                      [](const QColor& colour) { return colour != kUntouched; }),
                          0);
                break;
            default:
                break;
        }
    }
}

// With 2x2 months in 800x600, layouts 0, 1 and 6 give 300-high rows; 2 puts each row's months in
// the lower half of their 300 (y 150, 450); 7 leaves the top 200 to the picture and starts the
// rows at 200 and 400.
TEST_F(calendaruiMonthCalendarView, RowsOfMonthsStepByTheirLayout) {
    const struct {
        int layout;
        QList<QPointF> topLefts;  // 2 x 2 months in 800 x 600
    } cases[] = {
        {0, {{0, 0}, {400, 0}, {0, 300}, {400, 300}}},
        {1, {{0, 0}, {400, 0}, {0, 300}, {400, 300}}},
        {2, {{0, 150}, {400, 150}, {0, 450}, {400, 450}}},
        {6, {{0, 0}, {400, 0}, {0, 300}, {400, 300}}},
        {7, {{0, 200}, {400, 200}, {0, 400}, {400, 400}}},
    };
    for (const auto& c : cases) {
        auto view = makeView({800, 600}, 2, 2);
        render(*view, c.layout);
        QList<QPointF> got;
        QList<QDate> firsts;
        for (const auto& m : view->drawnMonths()) {
            got << m.rect.topLeft();
            firsts << m.first;
        }
        EXPECT_EQ(got, c.topLefts) << "layout " << c.layout;
        EXPECT_EQ(firsts, (QList<QDate>{{2026, 6, 1}, {2026, 7, 1}, {2026, 8, 1}, {2026, 9, 1}}))
            << "layout " << c.layout;
        // Drawing later rows steps the date forward, yet oCurDate must be June again after the
        // draw.
        EXPECT_EQ(view->oCurDate(), QDate(2026, 6, 1)) << "the kept date is back";
    }
}

// A folder is set as the picture source; files named after the month numbers are its pictures.
// Layout 2 shows each month's own picture, while 3 and 7 show the first month's picture
// everywhere.
TEST_F(calendaruiMonthCalendarView, FolderPicturesFollowTheMonthOrTheFirstMonth) {
    QTemporaryDir folder;
    writePicture(QDir(folder.path()).filePath(QStringLiteral("6.jpg")), kPicture);
    writePicture(QDir(folder.path()).filePath(QStringLiteral("7.jpg")), QColor(0, 0, 220));
    const struct {
        int layout;
        QColor left, right;  // under the titles of the two upper cells
    } cases[] = {
        {2, kPicture, QColor(0, 0, 220)},
        {3, kPicture, kPicture},
        {7, kPicture, kPicture},
    };
    // Points at y 250 lie below the titles in the upper cells of the left and right months.
    for (const auto& c : cases) {
        auto view = makeView({800, 600}, 2, 1);
        view->calSettings().setSImagePath(folder.path());
        view->calSettings().LoadImage(folder.path());
        const QImage image = render(*view, c.layout);
        EXPECT_TRUE(near(image.pixelColor(200, 250), c.left)) << c.layout;
        EXPECT_TRUE(near(image.pixelColor(600, 250), c.right)) << c.layout;
    }
}

// Frames take the grid colour; while dragging, a red border of at least 4 pixels runs along the
// view's top and bottom edges, and it disappears again once dragging ends.
TEST_F(calendaruiMonthCalendarView, FramesRoundMonthsAndRedWhileDragging) {
    auto view = makeView({800, 600}, 2, 1);
    view->calSettings().SetImageStyle(1);
    view->calSettings().SetMarginC(10);
    view->calSettings().SetDrawFrame(4);
    MonthColors colours = view->colors();
    colours.grid = QColor(0, 128, 128);
    view->setColors(colours);
    const auto teal = [](const QColor& c) { return near(c, QColor(0, 128, 128)); };
    const auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 60; };
    QImage image = render(*view);
    // Each month inset by 10 and framed 2 outside that, 4 wide: the frame's line is at 8.
    EXPECT_GT(countPixels(image, QRectF(20, 7, 360, 2), teal), 300);
    EXPECT_GT(countPixels(image, QRectF(420, 7, 360, 2), teal), 300);
    EXPECT_EQ(countPixels(image, QRectF(0, 0, 800, 4), red), 0);

    // Each render reflects the current drag state, so the red edge comes and goes with
    // setDragging.
    view->setDragging(true);
    image = render(*view);
    EXPECT_GT(countPixels(image, QRectF(0, 0, 800, 4), red), 700);
    EXPECT_GT(countPixels(image, QRectF(0, 596, 800, 4), red), 700);
    view->setDragging(false);
    image = render(*view);
    EXPECT_EQ(countPixels(image, QRectF(0, 0, 800, 4), red), 0);
}

// With a picture behind the weeks, the title and the weekdays above it lie on the grid's own
// background, not on whatever the window shows (dark in the dark look, where the grid's
// default ink is black).
TEST_F(calendaruiMonthCalendarView, ThePartsAboveAPictureLieOnTheGridsBackground) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("behind.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(40, 50, 70));
    ASSERT_TRUE(picture.save(path));
    // Image styles 0, 1 and 2 all put the picture behind the weeks; the top-left pixel must be
    // white in each.
    for (const int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout);
        auto view = makeView({400, 300});
        view->calSettings().setSImagePath(path);
        view->calSettings().LoadImage(path);
        ASSERT_FALSE(view->calSettings().bgImage().isNull());
        view->calSettings().SetImageStyle(layout);
        QImage shown(view->size(), QImage::Format_ARGB32);
        shown.fill(kUntouched);
        // QWidget::render goes through the widget's own paint path, including any background,
        // instead of drawMonths alone.
        view->render(&shown);
        EXPECT_EQ(shown.pixelColor(1, 1), QColor(Qt::white)) << "the corner above the picture";
    }
}

// A calendar of special days that cannot be read is said in the first month of a grid, at every
// drawing, not in each month.
TEST_F(calendaruiMonthCalendarView, TheCalendarsErrorIsSaidOnceInAGrid) {
    // A path that cannot be read makes loadCALDesc fail and leaves an error on the settings.
    auto view = makeView({800, 300}, 2, 1);
    EXPECT_FALSE(view->calSettings().loadCALDesc(QStringLiteral("/nowhere/days.ics")));
    ASSERT_TRUE(view->calSettings().err().has_value());
    // Counts pixels of one exact colour, taken by the test as the note's fill.
    const auto notes = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                count += image.pixelColor(x, y) == QColor(255, 253, 231) ? 1 : 0;
            }
        }
        return count;
    };
    // Two drawings show that the note reappears on every draw, not just the first one.
    for (int drawing = 0; drawing < 2; ++drawing) {
        SCOPED_TRACE(drawing);
        const QImage image = render(*view);
        EXPECT_GT(notes(image, QRect(0, 0, 400, 300)), 100);
        // The second month's half must hold none of the note colour.
        EXPECT_EQ(notes(image, QRect(400, 0, 400, 300)), 0);
    }
}

}  // namespace
}  // namespace talvor
