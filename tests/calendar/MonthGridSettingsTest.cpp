/*
 * Tests the calendar-grid settings object: its layout setters and their limits, the start weekday,
 * background pictures (scaling, month folders with a cache, network addresses with date templates,
 * fallback and fetch limits), and special days and birthdays from iCalendar text, local files, web
 * addresses and contact cards. Every failure must show up through err() with a description, a
 * reason and a suggestion, and some failures also beep. Network cases run against a loopback HTTP
 * server whose handlers run on another thread, so their counters are atomics or are guarded by a
 * mutex. The last test covers the icon cache of EventImage and a Gadget surviving a keyed-archive
 * round trip. The fixture fixes the shared clock at noon UTC on 10 June 2026 and counts beeps.
 */
#include "calendar/Gadget.h"
#include "calendar/myCalSettings.h"
#include "platform/KeyedArchiver.h"

#include "platform/Log.h"
#include "support/ByteNamed.h"
#include "support/FakeClock.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace talvor {
namespace {

using namespace std::chrono_literals;

// Encodes a solid-colour picture as PNG bytes, for the test servers to answer with.
QByteArray pngOf(int width, int height, QColor colour = Qt::red) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes the bytes to the path, replacing what was there.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

using test::LogCapture;

// Today is 10 June 2026, noon UTC.
class calendarGridSettings : public ::testing::Test {
  protected:
    // Uses the constructor and destructor in place of SetUp and TearDown. The earlier beep handler
    // is saved so the destructor can put it back.
    calendarGridSettings()
        : clock_(
              Date::fromQDateTime(QDateTime(QDate(2026, 6, 10), QTime(12, 0), QTimeZone::utc()))) {
        platform::Clock::setShared(&clock_);
        oldBeep_ = platform::setBeepHandler([this] { ++beeps_; });
    }
    ~calendarGridSettings() override {
        platform::setBeepHandler(oldBeep_);
        platform::Clock::setShared(nullptr);
    }

    test::FakeClock clock_;
    platform::BeepHandler oldBeep_;
    // Counted so that WebCalendarsComeFromTheServerAndMissingOnesAreSaid can see whether a failure
    // beeped.
    int beeps_ = 0;
};

TEST_F(calendarGridSettings, LayoutSettersKeepTheirRules) {
    myCalSettings settings;
    EXPECT_EQ(settings.cntH(), 1);
    EXPECT_EQ(settings.drawWindowTitle(), 3);
    settings.SetDrawWindowTitleFormat(1);
    // In both checks here, the value SetCntH returns equals the count held before the call: 1 here
    // and 2 at the later call.
    EXPECT_EQ(settings.SetCntH(0), 1);  // 0 keeps the count...
    EXPECT_EQ(settings.cntH(), 1);
    EXPECT_EQ(settings.drawWindowTitle(), 3);  // ...but still sets the title format

    settings.SetCntH(2);
    // Keeps an offset of 2 while the grid is two months across; going back to one by one sets it
    // to 0.
    settings.SetOffsetMonth(2);
    settings.SetCntV(1);
    EXPECT_EQ(settings.startMonthOffset(), 2) << "two across keeps the offset";
    EXPECT_EQ(settings.SetCntH(1), 2);
    EXPECT_EQ(settings.startMonthOffset(), 0) << "one by one shows no offset";

    EXPECT_EQ(settings.SetImageStyle(9), 1);
    EXPECT_EQ(settings.imageStyle(), 1);
    // 3 does not switch on birthdays from the address book.
    settings.SetBirthday(3);
    EXPECT_EQ(settings.showAddressBDays(), 0);
    EXPECT_EQ(settings.SetDropShadow(0), 1);
    EXPECT_EQ(myCalSettings::printJobTitle(), QStringLiteral("Talvor Cal"));
}

TEST_F(calendarGridSettings, EveryWeekdayCanStartTheWeek) {
    // A Tuesday chosen in the start-day list must stay Tuesday, not become Saturday.
    const struct {
        int given;
        int stored;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 5}, {6, 6}, {-1, 6}, {7, 6}};
    for (const auto& c : cases) {
        myCalSettings settings;
        settings.SetFirstDayOfWeek(c.given);
        EXPECT_EQ(settings.firstDay(), c.stored) << c.given;
    }
    EXPECT_EQ(myCalSettings::weekdayOfStartDayIndex(2), 2);
    // A start-day index outside the list maps to the list's first entry, weekday 0.
    EXPECT_EQ(myCalSettings::weekdayOfStartDayIndex(9), 0) << "out of range: the first item";
    EXPECT_EQ(myCalSettings::weekdayOfStartDayIndex(-3), 0);
}

TEST_F(calendarGridSettings, SmallPicturesGrowByWholeDoublings) {
    const struct {
        QSize given, expected;
    } cases[] = {
        {{400, 300}, {1600, 1200}},   {{1024, 100}, {1024, 100}}, {{1000, 700}, {2000, 1400}},
        {{2000, 2000}, {2000, 2000}}, {{0, 0}, {0, 0}},  // a damaged picture must not loop for ever
    };
    for (const auto& c : cases) {
        QImage picture;
        // The 0x0 case stays a null QImage, and the result must come back empty rather than keep
        // doubling.
        if (!c.given.isEmpty()) {
            picture = QImage(c.given, QImage::Format_RGB32);
            picture.fill(Qt::blue);
        }
        EXPECT_EQ(myCalSettings::fixResolution(picture).size(), c.expected) << c.given.width();
    }
}

TEST_F(calendarGridSettings, MonthPicturesComeFromTheFolderOnceAndMissingOnesAreLogged) {
    QTemporaryDir folder;
    // Saves pictures for every month but April, each with a red value of month times 20.
    for (int m = 1; m <= 12; ++m) {
        if (m == 4) {
            continue;
        }
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(m * 20, 0, 0));
        ASSERT_TRUE(
            picture.save(QDir(folder.path()).filePath(QStringLiteral("%1.jpg").arg(m)), "JPG"));
    }
    myCalSettings settings;
    settings.setSImagePath(folder.path());
    ASSERT_TRUE(settings.imagePathisDir());
    // LoadImage is given the folder itself, which leaves no background; month pictures come only
    // through LoadMonthImage.
    settings.LoadImage(settings.sImagePath());  // a folder: nothing here
    EXPECT_TRUE(settings.bgImage().isNull());

    settings.LoadMonthImage(3);
    ASSERT_FALSE(settings.bgImage().isNull());
    // The 40x30 March picture is doubled five times to 1280x960.
    EXPECT_EQ(settings.bgImage().size(), QSize(1280, 960));
    // March is red 60. The tolerance of 12 allows for JPEG loss.
    EXPECT_NEAR(settings.bgImage().pixelColor(10, 10).red(), 60, 12);
    settings.LoadMonthImage(3);
    EXPECT_EQ(settings.monthPictureReads(), 1) << "the second time comes from the cache";

    LogCapture log;
    settings.LoadMonthImage(4);
    EXPECT_TRUE(settings.bgImage().isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Missing Cal BG for Month 4: 4.jpg")));

    settings.freeImageCache();
    settings.LoadMonthImage(3);
    // After the cache is freed the count is 3: the first March read, the failed April attempt, and
    // March read again.
    EXPECT_EQ(settings.monthPictureReads(), 3);
}

// A chosen picture that cannot be read is said on the calendar, naming it; a good one after
// it takes the note away. A month missing from a folder of month pictures may be meant, but
// one that is there and unreadable is said.
TEST_F(calendarGridSettings, APictureThatCannotBeReadIsSaidOnTheCalendar) {
    QTemporaryDir folder;
    const QString notAPicture = QDir(folder.path()).filePath(QStringLiteral("holiday.jpg"));
    QFile text(notAPicture);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all");
    text.close();
    const QString good = QDir(folder.path()).filePath(QStringLiteral("good.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(good));

    myCalSettings settings;
    // Covers a file that is not a picture and a path that does not exist. The cache is freed
    // before each so that no earlier result is reused.
    for (const QString& path : {notAPicture, folder.filePath(QStringLiteral("gone.jpg"))}) {
        SCOPED_TRACE(path.toStdString());
        settings.freeImageCache();
        settings.setSImagePath(path);
        settings.LoadImage(path);
        EXPECT_TRUE(settings.bgImage().isNull());
        ASSERT_TRUE(settings.err());
        EXPECT_EQ(settings.err()->description, path);
        EXPECT_FALSE(settings.err()->reason.isEmpty());
        EXPECT_EQ(settings.err()->suggestion,
                  QStringLiteral("Choose another picture, or Remove Picture."));
    }
    settings.freeImageCache();
    settings.setSImagePath(good);
    settings.LoadImage(good);
    EXPECT_FALSE(settings.bgImage().isNull());
    // A good picture also clears the error left by the bad one.
    EXPECT_FALSE(settings.err());

    // A folder of month pictures: March unreadable, April missing.
    QTemporaryDir months;
    QFile march(QDir(months.path()).filePath(QStringLiteral("3.jpg")));
    ASSERT_TRUE(march.open(QIODevice::WriteOnly));
    march.write("damaged");
    march.close();
    settings.freeImageCache();
    settings.setSImagePath(months.path());
    // No 4.jpg exists in this folder, which is not treated as an error. The damaged 3.jpg is, and
    // its description ends with its own path.
    settings.LoadMonthImage(4);
    EXPECT_FALSE(settings.err()) << "a month without a picture";
    settings.LoadMonthImage(3);
    ASSERT_TRUE(settings.err());
    EXPECT_TRUE(settings.err()->description.endsWith(QStringLiteral("/3.jpg")));
}

TEST_F(calendarGridSettings, NetworkPictureFallsBackToYesterdayOnceAndKeepsEscapes) {
    test::LoopbackHttpServer http;
    std::mutex mutex;
    std::vector<std::string> asked;
    // Only yesterday's picture exists; the folder name holds a blank written as "%20".
    http.server().Get(R"(/daily pics/(\d+)\.png)",
                      [&](const httplib::Request& req, httplib::Response& res) {
                          {
                              std::lock_guard lock(mutex);
                              // The handler runs on the server's thread, so the list is written
                              // under the mutex.
                              asked.push_back(req.matches[1]);
                          }
                          // Only 9 June is served. Asking for 10 June (today) gets a 404, which
                          // should lead to exactly one request for the day before.
                          if (req.matches[1] == "20260609") {
                              const QByteArray png = pngOf(64, 48, Qt::green);
                              res.set_content(png.toStdString(), "image/png");
                          } else {
                              res.status = 404;
                          }
                      });
    http.start();

    myCalSettings settings;
    QSignalSpy changed(&settings, &myCalSettings::changed);
    // The date fields are filled in, but "%20" must reach the server unchanged; the route only
    // matches the decoded blank in "daily pics".
    const QString pattern = QString::fromStdString(http.url("/daily%20pics/%Y%m%d.png"));
    settings.setSImagePath(pattern);
    EXPECT_TRUE(settings.bgImageIsURL());
    settings.LoadImage(pattern);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 5000));
    ASSERT_FALSE(settings.bgImage().isNull());
    EXPECT_EQ(settings.bgImage().pixelColor(1, 1), QColor(Qt::green));
    EXPECT_FALSE(settings.err());
    // The lock is still needed here, because the server thread wrote `asked`.
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::string>{"20260610", "20260609"}));
}

TEST_F(calendarGridSettings, NetworkPictureFailuresLeaveTheLastGoodPicture) {
    test::LoopbackHttpServer http;
    // An atomic because the server thread reads it while the test thread changes it.
    std::atomic<int> mode{0};  // 0 serves, 1 fails, 2 answers too much, 3 answers too late
    http.server().Get("/pic.png", [&](const httplib::Request&, httplib::Response& res) {
        switch (mode.load()) {
            case 0:
                res.set_content(pngOf(20, 20, Qt::blue).toStdString(), "image/png");
                break;
            case 1:
                res.status = 500;
                break;
            case 2:
                // 3 << 20 is 3 MiB, three times the 1 << 20 limit set below.
                res.set_content(std::string(3 << 20, 'x'), "image/png");
                break;
            default:
                // Sleeps 1500 ms, well past the 400 ms time limit set below.
                std::this_thread::sleep_for(1500ms);
                res.set_content(pngOf(20, 20, Qt::red).toStdString(), "image/png");
        }
    });
    http.start();
    const QString address = QString::fromStdString(http.url("/pic.png"));

    myCalSettings settings;
    QSignalSpy changed(&settings, &myCalSettings::changed);
    settings.setSImagePath(address);
    settings.LoadImage(address);
    // Waits for exactly one change: the first, blue picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000));
    ASSERT_EQ(settings.bgImage().pixelColor(0, 0), QColor(Qt::blue));
    // Short limits only for the failures: the first picture must come also on a slow machine.
    settings.setFetchLimits({1 << 20, 400ms});

    for (int failing : {1, 2, 3}) {
        mode = failing;
        const int before = changed.count();
        // Every failure must still emit changed, keep the last blue picture, and set the same
        // network error that names the address.
        settings.refreshNetworkPicture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > before; }, 5000)) << failing;
        EXPECT_EQ(settings.bgImage().pixelColor(0, 0), QColor(Qt::blue)) << failing;
        ASSERT_TRUE(settings.err()) << failing;
        EXPECT_EQ(settings.err()->reason, QStringLiteral("Unable to load image from network URL"));
        EXPECT_EQ(settings.err()->suggestion,
                  QStringLiteral("Enable network access or select another site."));
        EXPECT_EQ(settings.err()->description, address);
    }
}

// Covers an all-day yearly rule, a single dated event with a URL, a yearly rule on the fourth
// Thursday of November, a weekly series limited by COUNT, and a yearly series that has already
// ended.
constexpr const char* kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "BEGIN:VEVENT\r\nUID:birthday\r\nDTSTART;VALUE=DATE:19900303\r\nRRULE:FREQ=YEARLY\r\n"
    "SUMMARY:Spring day\r\nDESCRIPTION:first line\\nsecond line\\, with a comma\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:once\r\nDTSTART;VALUE=DATE:20240315\r\nSUMMARY:Launch\r\n"
    "URL:https://example.org/launch\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:thanks\r\nDTSTART;VALUE=DATE:20001123\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=4TH\r\nSUMMARY:Thanksgiving\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:club\r\nDTSTART;VALUE=DATE:20260601\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
    "SUMMARY:Club\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:ended\r\nDTSTART;VALUE=DATE:20200704\r\nRRULE:FREQ=YEARLY;COUNT=2\r\n"
    "SUMMARY:Fair\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

TEST_F(calendarGridSettings, CalendarTextGivesEveryYearAndDatedSpecialDays) {
    myCalSettings settings;
    ASSERT_TRUE(settings.parseCALdata(QString::fromUtf8(kCalendar)));
    const auto& days = settings.specialDayDict();
    // The yearly event is keyed "xx" plus month and day. Its DESCRIPTION escapes \n and \, are
    // turned into a newline and a comma.
    EXPECT_EQ(days.value(QStringLiteral("xx0303")),
              QStringLiteral("Spring day\nfirst line\nsecond line, with a comma"));
    // A single event is keyed by its full date, and its URL follows its title after a blank line.
    EXPECT_EQ(days.value(QStringLiteral("20240315")),
              QStringLiteral("Launch\n\nhttps://example.org/launch"));

    const struct {
        QDate day;
        std::optional<QString> label;  // first line of the text
    } cases[] = {
        {{2027, 3, 3}, QStringLiteral("Spring day")},
        {{2026, 11, 26}, QStringLiteral("Thanksgiving")},  // the 4th Thursday, not the 23rd
        {{2027, 11, 25}, QStringLiteral("Thanksgiving")},
        {{2026, 11, 23}, std::nullopt},
        {{2026, 6, 1}, QStringLiteral("Club")},
        {{2026, 6, 15}, QStringLiteral("Club")},
        {{2026, 6, 22}, std::nullopt},  // COUNT=3 ends the series
        {{2026, 7, 4}, std::nullopt},   // the fair ended after two years
        {{2025, 3, 15}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Only the first line of each day's text is compared with the expected label.
        const auto text = settings.specialDayText(c.day);
        EXPECT_EQ(text ? std::optional(text->section(QLatin1Char('\n'), 0, 0)) : std::nullopt,
                  c.label)
            << c.day.toString(Qt::ISODate).toStdString();
    }

    // Text that is not a calendar makes the parse fail, and the table built from kCalendar stays
    // in place.
    EXPECT_FALSE(settings.parseCALdata(QStringLiteral("hello, no calendar here")));
    EXPECT_TRUE(settings.specialDayText({2026, 11, 26})) << "unreadable text keeps the table";
}

TEST_F(calendarGridSettings, WebCalendarsComeFromTheServerAndMissingOnesAreSaid) {
    test::LoopbackHttpServer http;
    std::atomic<int> served{0};
    http.server().Get("/holidays.ics", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content(kCalendar, "text/calendar");
    });
    http.server().Get("/empty.ics", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "text/calendar");
    });
    http.start();
    const std::string hostPath = "//127.0.0.1:" + std::to_string(http.port());

    const struct {
        std::string address;
        bool filled;
    } cases[] = {
        {"webcal:" + hostPath + "/holidays.ics", true},
        {"http:" + hostPath + "/holidays.ics", true},
        {"http:" + hostPath + "/empty.ics", false},
        {"http:" + hostPath + "/missing.ics", false},
    };
    for (const auto& c : cases) {
        myCalSettings settings;
        QSignalSpy changed(&settings, &myCalSettings::changed);
        const int beepsBefore = beeps_;
        ASSERT_TRUE(settings.loadCALDesc(QString::fromStdString(c.address)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 10000)) << c.address;
        // An empty body and a 404 both leave no special days. Each of them must beep and set an
        // error whose reason names the host and port.
        EXPECT_EQ(settings.hasSpecialDays(), c.filled) << c.address;
        EXPECT_EQ(beeps_ > beepsBefore, !c.filled) << c.address;
        // Said where the calendar is drawn, naming the address, not only by the beep.
        ASSERT_EQ(settings.err().has_value(), !c.filled) << c.address;
        if (settings.err()) {
            EXPECT_TRUE(settings.err()->reason.contains(QString::fromStdString(hostPath)))
                << settings.err()->reason.toStdString();
            EXPECT_FALSE(settings.err()->suggestion.isEmpty());
        }
    }
    // Only the two holidays.ics cases reach that route, once each.
    EXPECT_EQ(served.load(), 2);
}

// What is no calendar (a web page, a text file, an address with a typo) marks no day, and
// the calendar says so, naming it.
TEST_F(calendarGridSettings, WhatIsNoCalendarIsSaidOnTheCalendar) {
    test::LoopbackHttpServer http;
    http.server().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>Holidays</body></html>", "text/html");
    });
    http.start();
    QTemporaryDir folder;
    const QString notes = QDir(folder.path()).filePath(QStringLiteral("notes.txt"));
    writeFile(notes, "25 December: Christmas\n");
    const QString page = QString::fromStdString(http.url("/page.html"));
    for (const QString& where : {notes, page, QStringLiteral("https://bad host/days.ics")}) {
        SCOPED_TRACE(where.toStdString());
        myCalSettings settings;
        QSignalSpy changed(&settings, &myCalSettings::changed);
        // A local file or a malformed address can fail at once; only a download that started
        // reports later, through changed.
        if (settings.loadCALDesc(where)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 10000));
        }
        EXPECT_FALSE(settings.hasSpecialDays());
        ASSERT_TRUE(settings.err().has_value());
        // Each failure names the source as it was given.
        EXPECT_EQ(settings.err()->description, where);
        EXPECT_FALSE(settings.err()->suggestion.isEmpty());
    }
}

// A web calendar's failure is said only while it is the calendar asked for: a late answer to
// an address the user has replaced, or cleared, draws nothing.
TEST_F(calendarGridSettings, ALateFailureOfACalendarNoLongerAskedForIsNotSaid) {
    test::LoopbackHttpServer http;
    http.server().Get("/slow-missing.ics", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(300ms);
        res.status = 404;
    });
    http.start();
    const QString address = QString::fromStdString(http.url("/slow-missing.ics"));
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("days.ics"));
    writeFile(path, kCalendar);
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "cleared" : "replaced by a file");
        myCalSettings settings;
        QSignalSpy changed(&settings, &myCalSettings::changed);
        // The 404 comes back after 300 ms. By then the address has been replaced or cleared, and
        // the wait of 800 ms covers its arrival.
        ASSERT_TRUE(settings.loadCALDesc(address));
        if (cleared) {
            settings.forgetCalendar();
        } else {
            ASSERT_TRUE(settings.loadCALDesc(path));
        }
        QTest::qWait(800);  // the answer has come and gone
        EXPECT_FALSE(settings.err().has_value());
    }

    // Still the one asked for, it is said; cleared afterwards, the note goes.
    myCalSettings settings;
    QSignalSpy changed(&settings, &myCalSettings::changed);
    // Left as the current calendar, the same late 404 does set the error.
    ASSERT_TRUE(settings.loadCALDesc(address));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 10000));
    EXPECT_TRUE(settings.err().has_value());
    settings.forgetCalendar();
    // Forgetting the calendar removes its error at once.
    EXPECT_FALSE(settings.err().has_value());
}

TEST_F(calendarGridSettings, SettingsMayGoWhileTheirDownloadsRun) {
    test::LoopbackHttpServer http;
    http.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(300ms);
        res.set_content(kCalendar, "text/calendar");
    });
    http.start();
    const QString address = QString::fromStdString(http.url("/slow"));
    {
        // Destroyed 50 ms into two downloads that each take 300 ms. Waiting another 400 ms lets
        // both answers arrive after the settings are gone, and the test only needs that not to
        // crash.
        myCalSettings settings;
        ASSERT_TRUE(settings.loadCALDesc(address));
        settings.setSImagePath(address);
        settings.LoadImage(address);
        QTest::qWait(50);
    }
    QTest::qWait(400);  // the answers arrive with nobody to take them
}

TEST_F(calendarGridSettings, CalendarFilesAreReadAtOnce) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("days.ics"));
    writeFile(path, kCalendar);
    myCalSettings settings;
    // A local file is parsed within the call, so its dated day can be read right away.
    EXPECT_TRUE(settings.loadCALDesc(path));
    EXPECT_TRUE(settings.specialDayText({2024, 3, 15}));
    // A missing file fails within the call and sets the error.
    EXPECT_FALSE(settings.loadCALDesc(QDir(folder.path()).filePath(QStringLiteral("none.ics"))));
    EXPECT_TRUE(settings.err());
}

// A FIFO where a calendar, a special-days file or a card is expected never blocks the
// program (opening it would wait for a writer for ever); the chosen calendar says why.
TEST_F(calendarGridSettings, FifosInPlaceOfFilesAreRefusedAtOnce) {
    QTemporaryDir folder;
    const QString fifo = QDir(folder.path()).filePath(QStringLiteral("days.ics"));
    // 0600 gives read and write permission to the owner only. A plain open of a FIFO would wait
    // for a writer, so each check below must return without opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    myCalSettings settings;
    EXPECT_FALSE(settings.loadCALDesc(fifo));
    ASSERT_TRUE(settings.err());
    EXPECT_TRUE(settings.err()->reason.contains(QStringLiteral("FIFO")))
        << settings.err()->reason.toStdString();

    settings.setSpecialDaysFiles({fifo});
    settings.SetSpecialDay(true);
    // A FIFO given as the special-days file yields no days.
    EXPECT_FALSE(settings.hasSpecialDays());

    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(folder.path() + QStringLiteral("/card.vcf")).constData(), 0600),
        0);
    settings.setContactsFolder(folder.path());
    // A card named card.vcf that is really a FIFO is skipped, which leaves no birthdays.
    EXPECT_TRUE(settings.BirthDaySearchStart().isEmpty());
}

TEST_F(calendarGridSettings, SpecialDaysFileTakesCommentsShortLinesAndDatedKeys) {
    QTemporaryDir folder;
    const QString first = QDir(folder.path()).filePath(QStringLiteral("missing.txt"));
    const QString second = QDir(folder.path()).filePath(QStringLiteral("SpecialDays.txt"));
    // The lines are: a comment, an entry, a key with no text (dropped), a blank line, a dated
    // entry, a later xx0101 that replaces the first one and ends in CRLF, and an entry separated
    // by a tab.
    writeFile(second,
              "# xx0202 a comment\nxx0101 New Year\nxx1225\n\n20261031 Party night\n"
              "xx0101 New Year's Day\r\nxx0704\tIndependence Day\n");
    myCalSettings settings;
    // The first file does not exist; the days still come from the second.
    settings.setSpecialDaysFiles({first, second});
    EXPECT_FALSE(settings.SetSpecialDay(true));
    const auto& days = settings.specialDayDict();
    // The later line wins, with its trailing \r removed.
    EXPECT_EQ(days.value(QStringLiteral("xx0101")), QStringLiteral("New Year's Day"));
    EXPECT_EQ(days.value(QStringLiteral("xx0704")), QStringLiteral("Independence Day"));
    EXPECT_FALSE(days.contains(QStringLiteral("xx0202")));
    EXPECT_FALSE(days.contains(QStringLiteral("xx1225")));
    EXPECT_EQ(settings.specialDayText({2026, 10, 31}), QStringLiteral("Party night"));
    // A dated key matches only its own year, so 2027 has no party.
    EXPECT_FALSE(settings.specialDayText({2027, 10, 31}));
    EXPECT_TRUE(settings.SetSpecialDay(false));
    EXPECT_FALSE(settings.hasSpecialDays());

    myCalSettings nowhere;
    nowhere.setSpecialDaysFiles({first});
    nowhere.SetSpecialDay(true);
    // With only the missing file there is nothing to read.
    EXPECT_FALSE(nowhere.hasSpecialDays());
}

TEST_F(calendarGridSettings, BirthdaysComeFromTheContactsFolder) {
    myCalSettings settings;
    settings.setContactsFolder(QStringLiteral(TALVOR_CALENDAR_FIXTURES "/Contacts"));
    settings.SetBirthday(2);
    const auto people = settings.BirthDaySearchStart();
    // Of the fixture's files, a card with no birthday and a text file are skipped, which leaves
    // three people.
    ASSERT_EQ(people.size(), 3) << "the card without a birthday and the text file are left out";
    // Two birthdays on one day are joined with " ,\r", and each name ends with a space.
    EXPECT_EQ(settings.GetBirthDay({2026, 5, 1}, people), QStringLiteral("Ann Lee ,\rBob Roe "));
    EXPECT_EQ(settings.GetBirthDay({2030, 7, 4}, people), QStringLiteral("Cleo "));
    EXPECT_EQ(settings.GetBirthDay({2026, 5, 2}, people), QString());
    settings.SetBirthday(0);
    // Setting 0 empties the birthday list.
    EXPECT_TRUE(settings.bdays().isEmpty());
}

// A card whose file name is not UTF-8 gives its birthday like any other.
TEST_F(calendarGridSettings, ABirthdayCardNamedInAnotherEncodingIsRead) {
    QTemporaryDir folder;
    // The file name contains a byte that is not valid UTF-8, while the card's own N field is
    // UTF-8.
    const test::ByteNamed card(
        QFile::encodeName(folder.path()) + "/m\xfcller.vcard",
        "BEGIN:VCARD\nVERSION:3.0\nN:M\xc3\xbcller;Anna;;;\nBDAY:1990-05-01\nEND:VCARD\n");
    ASSERT_TRUE(card.made());
    myCalSettings settings;
    settings.setContactsFolder(folder.path());
    settings.SetBirthday(2);
    // The name is given name first, then family name, and ends with a space.
    EXPECT_EQ(settings.GetBirthDay({2026, 5, 1}, settings.BirthDaySearchStart()),
              QStringLiteral("Anna Müller "));
}

TEST_F(calendarGridSettings, DatesInPictureAddressesLeavePercentEscapesAlone) {
    const QDate day(2026, 3, 7);
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"http://x/%Y/%m/%d.jpg", "http://x/2026/03/07.jpg"},
        {"http://x/my%20pics/%Y%m%d.jpg", "http://x/my%20pics/20260307.jpg"},
        {"http://x/%j-%%.jpg", "http://x/066-%.jpg"},
        {"http://x/plain.jpg", "http://x/plain.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(myCalSettings::expandDateTemplate(QString::fromLatin1(c.pattern), day),
                  QString::fromLatin1(c.expected));
    }
}

TEST_F(calendarGridSettings, GadgetIconsDownloadOnceAndFailuresLeaveNoTrace) {
    test::LoopbackHttpServer http;
    std::atomic<int> served{0};
    std::atomic<bool> failing{false};
    http.server().Get("/icon.png", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        std::this_thread::sleep_for(50ms);
        if (failing) {
            res.status = 503;
        } else {
            res.set_content(pngOf(8, 8, Qt::yellow).toStdString(), "image/png");
        }
    });
    http.start();
    const QString address = QString::fromStdString(http.url("/icon.png"));
    QTemporaryDir folder;
    const QString ours = QDir(folder.path()).filePath(QStringLiteral("clock.png"));
    QImage(6, 6, QImage::Format_RGB32).save(ours);

    EventImage images;
    // Maps an address to a local file, so this icon never goes to the network.
    images.setLocalImages({{QStringLiteral("http://example.invalid/clock.png"), ours}});
    int called = 0;
    const auto callback = [&](const QString&) { ++called; };
    // Without a callback nothing is returned, even for an icon held locally.
    EXPECT_FALSE(
        images.getImageForURL(QStringLiteral("http://example.invalid/clock.png"), nullptr));
    EXPECT_TRUE(
        images.getImageForURL(QStringLiteral("http://example.invalid/clock.png"), callback));
    EXPECT_EQ(images.downloadsStarted(), 0) << "our own icons never go to the network";

    failing = true;
    // The first download fails with 503. The callback must not run, and the address must stop
    // being marked as downloading.
    EXPECT_FALSE(images.getImageForURL(address, callback));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !images.isDownloading(address); }, 5000));
    EXPECT_EQ(called, 0);
    failing = false;
    EXPECT_FALSE(images.getImageForURL(address, callback));
    // The second call comes while the retry is still in flight and must not start another request;
    // `served` ends at 2.
    EXPECT_FALSE(images.getImageForURL(address, callback)) << "on its way: not asked twice";
    ASSERT_TRUE(QTest::qWaitFor([&] { return called > 0; }, 5000));
    EXPECT_EQ(served.load(), 2) << "one failed download, then one";
    const auto icon = images.getImageForURL(address, callback);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelColor(2, 2), QColor(Qt::yellow));
    // Even with the icon cached, a call without a callback returns nothing.
    EXPECT_FALSE(images.getImageForURL(address, nullptr)) << "no callback: only fetching";

    Gadget gadget{300, 200, QStringLiteral("https://example.org/g"), address};
    platform::KeyedArchiver coder(Gadget::archiveClassName());
    gadget.encodeWithCoder(coder);
    const auto back =
        platform::KeyedUnarchiver::unarchiveObjectWithData<Gadget>(coder.archivedData());
    ASSERT_TRUE(back);
    // The gadget must come back from the keyed archive equal to the one that was encoded.
    EXPECT_EQ(*back, gadget);
}

}  // namespace
}  // namespace talvor
