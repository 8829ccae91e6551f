// What the calendar panes ask of the date menu's calendar window: its picture, its fonts and
// printing.
#include "calendar/TalvorCalPrefsSettings.h"
#include "calendarui/DragView.h"
#include "calendarui/ztCalendarController.h"
#include "foundation/PreferenceDomain.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/SharedInstance.h"
#include "platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/FakeScreens.h"
#include "support/ScopedMachineZone.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// Tests the date menu calendar window's actions: adding, deleting and scaling its picture, the
// three font buttons, printing to PDF, resetting, and the number and order of months shown. The
// fixture fixes a UTC en_US machine zone, keeps preferences in memory, and makes the shared
// TalvorCalPrefsSettings resolve to its own settings, so each test's controller reads and writes
// fixture state. Notification names are gathered in posted. takePosted delivers pending ones
// first, then hands the list over and empties it. The clock's fixed instant falls in March 2025,
// which the month test relies on.
constexpr Date kNow = Date::fromUnix(1741102830);

class calendaruiWindowActions : public ::testing::Test {
  protected:
    calendaruiWindowActions() {
        // Observes with an empty name and object. The font test relies on it receiving the prefs
        // change notification.
        watch = platform::DistributedNotificationCenter::defaultCenter().addObserver(
            QString(), QVariant(), [this](const platform::Notification& n) { posted << n.name; });
    }
    QStringList takePosted() {
        // Flush first, then deliver queued events, so observers have run before the list is taken.
        // std::exchange leaves posted empty, so each call sees only names posted since the last
        // call.
        platform::DistributedNotificationCenter::defaultCenter().flush();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return std::exchange(posted, {});
    }
    QString writePicture(const QColor& colour) {
        // A solid 40×30 picture. Each call overwrites the same picture.png in the temporary
        // directory.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(colour);
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    // The picture the window shows; none (invalid) when its picture well is empty or hidden.
    static QColor shownPicture(ztCalendarController& c) {
        // Refreshes the well from the current defaults first. The centre pixel identifies the
        // picture because every written picture is a single colour.
        c.showCalBGImg();
        const DragView& well = *c.pictureWell();
        if (well.isHidden() || well.image().isNull()) {
            return {};
        }
        const QImage& picture = well.image();
        return picture.pixelColor(picture.width() / 2, picture.height() / 2);
    }

    test::ScopedMachineZone zone{"UTC", "en_US"};
    test::ScopedEnvVar noBus{"DBUS_SESSION_BUS_ADDRESS", QStringLiteral("disabled:")};
    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    test::FakeClock clock{kNow, QTimeZone::utc()};
    platform::MemoryPreferenceStore store{QStringLiteral("test")};
    platform::UserDefaults defaults{store};
    test::FakeScreens screens;
    TalvorCalPrefsSettings settings;
    // For the fixture's lifetime, code that asks for the shared settings gets the settings member
    // above.
    SharedInstance<TalvorCalPrefsSettings>::Override useSettings{settings};
    QTemporaryDir dir;
    platform::Observation watch;
    QStringList posted;
};

TEST_F(calendaruiWindowActions, AddingShowsThePictureAndDeletingForgetsIt) {
    ztCalendarController calendar(clock, defaults, screens);
    calendar.actAddPhoto();
    auto* chooser = qobject_cast<QFileDialog*>(calendar.openDialog());
    ASSERT_NE(chooser, nullptr);
    // The chooser must not block the whole application while it is open.
    EXPECT_FALSE(chooser->isModal() && chooser->windowModality() == Qt::ApplicationModal);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
    const QString path = writePicture(Qt::red);
    chooser->selectFile(path);
    static_cast<QDialog*>(chooser)->accept();
    EXPECT_EQ(calendar.openDialog(), nullptr) << "answered";
    // Stored as a file URL string, not as a bare path.
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("CalImgURL")),
              QUrl::fromLocalFile(path).toString());
    EXPECT_EQ(shownPicture(calendar), QColor(Qt::red));
    EXPECT_EQ(calendar.storedPhoto().pixelColor(0, 0), QColor(Qt::red));

    // Only a picture file can be the picture: an address elsewhere changes nothing.
    EXPECT_FALSE(calendar.addPhoto(QUrl(QStringLiteral("https://example.org/p.png"))));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("CalImgURL")),
              QUrl::fromLocalFile(path).toString());
    EXPECT_EQ(shownPicture(calendar), QColor(Qt::red));

    // Nonzero sizes, so the deletion can be seen resetting them to 0.
    defaults.setDouble(40, QStringLiteral("CalImgWidth"));
    defaults.setDouble(30, QStringLiteral("CalImgHeight"));
    calendar.actDeletePhoto();
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("CalImgURL")).isValid());
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("CalImgWidth")), 0.0);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("CalImgHeight")), 0.0);
    EXPECT_FALSE(shownPicture(calendar).isValid());
    EXPECT_TRUE(calendar.storedPhoto().isNull());
}

TEST_F(calendaruiWindowActions, AnUnreadablePictureLeavesThePlainBackground) {
    ztCalendarController calendar(clock, defaults, screens);
    // The user's own picture, not the built-in one.
    defaults.setBool(true, QStringLiteral("ShowDefaultCalBGImg"));
    // A bare path to a missing file, its file URL, the null device, and a string that is not a
    // path. Each one must leave no picture.
    for (const QString& stored :
         {dir.filePath(QStringLiteral("missing.png")),
          QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png"))).toString(),
          QStringLiteral("file:///dev/null"), QStringLiteral("::")}) {
        SCOPED_TRACE(stored.toStdString());
        // A picture shown before gives way too.
        defaults.setObject(QUrl::fromLocalFile(writePicture(Qt::red)).toString(),
                           QStringLiteral("CalImgURL"));
        ASSERT_EQ(shownPicture(calendar), QColor(Qt::red));
        defaults.setObject(stored, QStringLiteral("CalImgURL"));
        EXPECT_FALSE(shownPicture(calendar).isValid());
        EXPECT_TRUE(calendar.storedPhoto(QSize(40, 30)).isNull());
    }
}

// The 40×30 picture on an 80×90 canvas. Proportional scaling uses min(80/40, 90/30) = 2, giving
// 80×60 centred at y = (90−60)/2 = 15. As it is, it is centred at (20, 30). Per axis, it fills
// 80×90.
TEST_F(calendaruiWindowActions, TheStoredPhotoIsDrawnAsTheSettingsScaleIt) {
    defaults.setObject(QUrl::fromLocalFile(writePicture(Qt::red)).toString(),
                       QStringLiteral("CalImgURL"));  // 40 x 30
    const struct {
        int scaling;  // "CalendarImageScaleing"
        QRect red;    // where the picture lies in 80 x 90
    } cases[] = {
        {0, {0, 15, 80, 60}},   // proportionally
        {1, {20, 30, 40, 30}},  // as it is
        {2, {0, 0, 80, 90}},    // each axis on its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scaling);
        settings.CalendarImageScaleing = c.scaling;
        // A fresh controller for each case, built after the scaling setting changes.
        ztCalendarController calendar(clock, defaults, screens);
        calendar.updateCalendarPrefs();
        const QImage drawn = calendar.storedPhoto(QSize(80, 90));
        ASSERT_EQ(drawn.size(), QSize(80, 90));
        // Just inside the picture's corners, and just outside its edges.
        for (const QPoint p :
             {c.red.topLeft() + QPoint(1, 1), c.red.bottomRight() - QPoint(1, 1), c.red.center()}) {
            EXPECT_EQ(drawn.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
        }
        // Points just outside the picture must be transparent. Points off the canvas are skipped;
        // for the stretched case all three fall outside.
        for (const QPoint p : {c.red.topLeft() - QPoint(0, 1), c.red.bottomRight() + QPoint(0, 1),
                               c.red.topLeft() - QPoint(1, 0)}) {
            if (QRect(0, 0, 80, 90).contains(p)) {
                EXPECT_EQ(qAlpha(drawn.pixel(p)), 0) << p.x() << "," << p.y();
            }
        }
    }
}

TEST_F(calendaruiWindowActions, EachFontButtonEditsItsOwnFontAndAnnouncesIt) {
    struct Case {
        // Pairs each font button's action with the settings field it must change.
        void (ztCalendarController::*action)();
        QFont TalvorCalPrefsSettings::*font;
    };
    const Case cases[] = {
        {&ztCalendarController::actSetCalMonthFontSize,
         &TalvorCalPrefsSettings::CalendarWinMonthFontSize},
        {&ztCalendarController::actSetCalDayNumberFontSize,
         &TalvorCalPrefsSettings::CalendarWinDayFontSize},
        {&ztCalendarController::actSetCalWeekDayFontSize,
         &TalvorCalPrefsSettings::CalendarWinDayOfWeekFontSize},
    };
    // Distinct starting sizes, so the dialog's opening size shows which field it was opened on.
    settings.CalendarWinMonthFontSize.setPointSize(11);
    settings.CalendarWinDayFontSize.setPointSize(12);
    settings.CalendarWinDayOfWeekFontSize.setPointSize(13);
    ztCalendarController calendar(clock, defaults, screens);
    int size = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(size);
        // A copy, to check that the other two fonts stay as they were.
        const TalvorCalPrefsSettings before = settings;
        (calendar.*c.action)();
        auto* dialog = qobject_cast<QFontDialog*>(calendar.openDialog());
        ASSERT_NE(dialog, nullptr);
        // It opens on the font it edits.
        EXPECT_EQ(dialog->currentFont().pointSize(), (settings.*c.font).pointSize());
        // Drains older notifications, so only those from this change are compared below.
        takePosted();
        // The sizes become 21, 22 and 23, all different from the starting ones.
        QFont chosen(QStringLiteral("DejaVu Serif"), ++size);
        // Emitted directly, standing in for the user's choice.
        emit dialog->fontSelected(chosen);
        dialog->close();
        EXPECT_EQ((settings.*c.font).pointSize(), size);
        for (QFont TalvorCalPrefsSettings::*other :
             {&TalvorCalPrefsSettings::CalendarWinMonthFontSize,
              &TalvorCalPrefsSettings::CalendarWinDayFontSize,
              &TalvorCalPrefsSettings::CalendarWinDayOfWeekFontSize}) {
            if (other != c.font) {
                EXPECT_EQ(settings.*other, before.*other);
            }
        }
        EXPECT_EQ(takePosted(), QStringList{"TalvorCalendarPrefsChangeNotification"});
        // Stored: a fresh model reads it.
        TalvorCalPrefsSettings reread;
        reread.loadPrefs();
        EXPECT_EQ((reread.*c.font).pointSize(), size);
    }
}

TEST_F(calendaruiWindowActions, PrintsThePanelIntoAPdfFile) {
    ztCalendarController calendar(clock, defaults, screens);
    const QString path = dir.filePath(QStringLiteral("calendar.pdf"));
    // printCal writes straight to the given file and reports success.
    ASSERT_TRUE(calendar.printCal(path));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // Its title, as the print queue shows it (a PDF string in UTF-16).
    const QString title = QStringLiteral("Talvor Cal");
    // A PDF text string in UTF-16 starts with the byte order mark FE FF. Each character then
    // follows as its high byte and low byte. Either that form or plain Latin-1 is accepted.
    QByteArray utf16 = "\xFE\xFF";
    for (const QChar c : title) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xFF);
    }
    EXPECT_TRUE(bytes.contains(utf16) || bytes.contains(title.toLatin1()));
    // A page with drawing on it, not an empty one.
    EXPECT_GT(bytes.size(), 4000);

    // The print command opens its dialog without running it.
    calendar.actPrintCal();
    ASSERT_NE(calendar.openDialog(), nullptr);
    // Closed so the dialog does not outlive the test.
    calendar.openDialog()->close();
}

TEST_F(calendaruiWindowActions, ResettingShowsThePictureAsOnTheFirstDay) {
    ztCalendarController calendar(clock, defaults, screens);
    defaults.setBool(true, QStringLiteral("isBGImageShownBefore"));
    calendar.resetPreferences();
    // The key must remain stored as false, not be removed; the ASSERT tells the two apart.
    ASSERT_TRUE(defaults.objectForKey(QStringLiteral("isBGImageShownBefore")).isValid());
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("isBGImageShownBefore")));
}

// The months the view draws, in the order of their places (top row first).
QList<QDate> drawnMonths(ztCalendarController& calendar) {
    myCalProView& view = *calendar.monthView();
    // Drawing first, on a canvas of at least 400×300, makes drawnMonths describe this layout.
    QImage scratch(view.size().expandedTo(QSize(400, 300)), QImage::Format_ARGB32);
    QPainter painter(&scratch);
    view.drawMonths(painter, QRectF(scratch.rect()), true);
    painter.end();
    QList<myCalProView::DrawnMonth> months = view.drawnMonths();
    // Orders by (top, left), i.e. rows top to bottom, left to right within a row. The stable sort
    // keeps ties in their listed order.
    std::stable_sort(months.begin(), months.end(), [](const auto& a, const auto& b) {
        return std::pair(a.rect.top(), a.rect.left()) < std::pair(b.rect.top(), b.rect.left());
    });
    QList<QDate> firsts;
    for (const auto& m : months) {
        firsts << m.first;
    }
    return firsts;
}

TEST_F(calendaruiWindowActions, ShowsTheNumberOfMonthsChosenInTheirOrder) {
    struct Case {
        int32_t chosen;
        int months;
        int columns;
    };
    // Today is in March 2025.
    const Case cases[] = {{6, 6, 3}, {12, 12, 4}, {1, 1, 1}, {6, 6, 3}};
    ztCalendarController calendar(clock, defaults, screens);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        settings.ShowNoOfCalendar = c.chosen;
        calendar.updateCalendarPrefs();
        const QList<QDate> months = calendar.shownMonths();
        ASSERT_EQ(int(months.size()), c.months);
        EXPECT_EQ(calendar.monthLayout().width(), c.columns);
        EXPECT_EQ(months.front(), QDate(2025, 3, 1));
        // For 12, the last month is February 2026.
        EXPECT_EQ(months.back(), QDate(2025, 3, 1).addMonths(c.months - 1));
        EXPECT_EQ(drawnMonths(calendar), months) << "drawn as listed";
        // The window is made to hold them.
        EXPECT_GE(calendar.window()->width(),
                  c.columns * ztCalendarController::monthCell().width());
        // Rows come from months / columns, e.g. 12 / 4 = 3 cell heights.
        EXPECT_GE(calendar.window()->height(),
                  c.months / c.columns * ztCalendarController::monthCell().height());
    }
    // Paging the first month moves them all.
    calendar.nextMonth();
    const QList<QDate> paged = calendar.shownMonths();
    EXPECT_EQ(paged[0], QDate(2025, 4, 1));
    EXPECT_EQ(paged[1], QDate(2025, 5, 1));
    EXPECT_EQ(paged[5], QDate(2025, 9, 1));
    EXPECT_EQ(drawnMonths(calendar), paged);
    // As many as fit: at least one, never more than a year.
    settings.ShowNoOfCalendar = 0;
    calendar.updateCalendarPrefs();
    const qsizetype fit = calendar.shownMonths().size();
    EXPECT_GE(fit, 1);
    EXPECT_LE(fit, 12);
    EXPECT_EQ(drawnMonths(calendar).size(), fit);
}

}  // namespace
}  // namespace talvor
