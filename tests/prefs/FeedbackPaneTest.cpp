/*
 * Tests for the feedback pane and `FeedbackMail`. The fixture installs a fake clock and a manual
 * scheduler as the shared ones, so the pane's delayed thanks fire only when a test advances time.
 * A delegate records each URL the pane asks to open. Tests press buttons by object name and check
 * the URLs asked for, the one-time thanks banner and its `IsDialogShowed` flag, and the box shown
 * when nothing opens a link. They also check the log file gathered onto a desktop folder while Alt
 * is held. Most pane tests set the flag first so the thanks stay out of the way.
 */
#include "foundation/PreferenceDomain.h"
#include "platform/EventModifiers.h"
#include "platform/UserDefaults.h"
#include "prefs/FeedbackMail.h"
#include "prefs/FeedbakReviewUpdateVC.h"
#include "support/FakeClock.h"
#include "support/ManualScheduler.h"
#include "support/QtPrinters.h"
#include "support/ScopedPreferences.h"
#include "support/ShownWindow.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace talvor {
namespace {

// 2026-03-04 12:00 UTC.
const Date kNoon =
    Date::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(12, 0), QTimeZone::utc()));

// A file that cannot be opened reads as an empty array, so a missing file fails the comparison
// instead of stopping the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Parent folders are made first. The fatal assertion returns only from this helper, so the calling
// test goes on.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class prefsFeedbackPane : public ::testing::Test {
  protected:
    // `openURL` returns true, as when the desktop shows what was asked for;
    // `ALinkNothingShowsIsSaid` replaces it.
    prefsFeedbackPane() {
        platform::Clock::setShared(&clock);
        platform::Scheduler::setShared(&scheduler);
        delegate.openURL = [this](const QUrl& url) {
            opened << url;
            return true;
        };
    }
    // Cleared in the destructor body, before the clock and scheduler members are destroyed.
    ~prefsFeedbackPane() override {
        platform::Scheduler::setShared(nullptr);
        platform::Clock::setShared(nullptr);
    }
    // Swaps the thanks display for a counter that finishes at once. Calling `view()` builds the
    // pane, which, as the next test shows, starts the one-second wait for the thanks.
    std::unique_ptr<FeedbakReviewUpdateVC> makePane() {
        auto pane = std::make_unique<FeedbakReviewUpdateVC>(QStringLiteral("FeedbakReviewUpdateVC"),
                                                            delegate);
        pane->showThanks = [this](QWidget*, std::function<void()> done) {
            ++thanksShown;
            done();
        };
        pane->view();
        return pane;
    }
    // Finds the button by object name. A missing one fails the assertion and returns from the
    // helper without a click.
    void click(FeedbakReviewUpdateVC& pane, const char* id) {
        auto* button = pane.view()->findChild<QPushButton*>(QLatin1String(id));
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }

    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    test::FakeClock clock{kNoon};
    test::ManualScheduler scheduler{clock};
    PaneDelegate delegate;
    QList<QUrl> opened;
    int thanksShown = 0;
};

TEST_F(prefsFeedbackPane, TheThanksShowOneSecondAfterTheFirstOpeningAndNeverAgain) {
    {
        auto pane = makePane();
        // 0.9 s is still short of the one-second wait.
        scheduler.advanceBy(0.9);
        EXPECT_EQ(thanksShown, 0);
        // The total is now 1.1 s, past the wait, so the thanks have shown once and the flag is
        // stored.
        scheduler.advanceBy(0.2);
        EXPECT_EQ(thanksShown, 1);
        EXPECT_TRUE(
            platform::UserDefaults::standard().boolForKey(QStringLiteral("IsDialogShowed")));
    }
    // The second pane finds the flag already set, so nothing is pending and no thanks come even 10
    // s later.
    auto again = makePane();
    EXPECT_FALSE(again->thanksPending());
    scheduler.advanceBy(10);
    EXPECT_EQ(thanksShown, 1);
}

// The thanks are a line in the pane, not a dialog: the pane's buttons work while it shows,
// and its "Ok" dismisses it for good.
TEST_F(prefsFeedbackPane, TheThanksBlockNothing) {
    // Built without `makePane` so the pane's own `showThanks` is kept and the real banner appears.
    auto pane =
        std::make_unique<FeedbakReviewUpdateVC>(QStringLiteral("FeedbakReviewUpdateVC"), delegate);
    QWidget* view = pane->view();
    auto* banner = view->findChild<QFrame*>(QStringLiteral("thanksBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisibleTo(view));
    scheduler.advanceBy(1.1);
    EXPECT_TRUE(banner->isVisibleTo(view));
    // No visible top-level window is modal while the banner shows.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(w->isVisible() && w->isModal()) << w->metaObject()->className();
    }
    // A button still works under the banner, and pressing it does not set the flag; only the
    // banner's Ok does.
    click(*pane, "btnSupport");
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(QStringLiteral("IsDialogShowed")));
    click(*pane, "thanksOk");
    EXPECT_FALSE(banner->isVisibleTo(view));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("IsDialogShowed")));
}

TEST_F(prefsFeedbackPane, ClosingThePaneBeforeTheSecondCancelsTheThanks) {
    // The pane is destroyed before its wait ends: the thanks never come, the flag stays unset and
    // no timer is left on the scheduler.
    makePane().reset();
    scheduler.advanceBy(5);
    EXPECT_EQ(thanksShown, 0);
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(QStringLiteral("IsDialogShowed")));
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
}

TEST_F(prefsFeedbackPane, ButtonsOpenTheirPagesOverHttps) {
    platform::UserDefaults::standard().setBool(true, QStringLiteral("IsDialogShowed"));
    auto pane = makePane();
    const struct {
        const char* button;
        const char* path;
    } cases[] = {
        {"btnSupport", "/contact-tech-support/"},
        {"btnReview", "/app/mac/10849/talvor-pro"},
        {"btnTweet", "/rMK53"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        opened.clear();
        click(*pane, c.button);
        ASSERT_EQ(opened.size(), 1);
        // Only the scheme and path are checked, so a change of host does not fail the test.
        EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
        EXPECT_EQ(opened[0].path(), QLatin1String(c.path));
    }
}

TEST_F(prefsFeedbackPane, TheCouponMailCarriesSubjectTextAndTheShopLink) {
    platform::UserDefaults::standard().setBool(true, QStringLiteral("IsDialogShowed"));
    auto pane = makePane();
    click(*pane, "btnEmail");
    ASSERT_EQ(opened.size(), 1);
    const QUrl mail = opened[0];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Talvor"));
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_TRUE(body.contains(QStringLiteral("15% off"))) << body.toStdString();
    const qsizetype at = body.indexOf(QStringLiteral("https://"));
    ASSERT_GE(at, 0);
    const QUrl shop(body.mid(at).trimmed());
    EXPECT_EQ(shop.path(), QStringLiteral("/product-category/mac/"));
    EXPECT_FALSE(QUrlQuery(shop).queryItemValue(QStringLiteral("coupon_code")).isEmpty());
    // The encoded form survives a round trip: "&" and "%" in the body are escaped.
    EXPECT_EQ(QUrl(mail.toString(QUrl::FullyEncoded)), mail);
}

TEST_F(prefsFeedbackPane, SendFeedbackComposesTheMailToTheMaker) {
    platform::UserDefaults::standard().setBool(true, QStringLiteral("IsDialogShowed"));
    auto pane = makePane();
    // No modifier is held, so only the mail is composed and no logs are gathered.
    platform::ScopedEventModifiers none(0);
    click(*pane, "btnFeedbackMail");
    EXPECT_EQ(opened, QList<QUrl>{FeedbackMail::feedbackURL()});
}

// The box that says a pane's link could not be shown, while on screen.
QMessageBox* notOpenedBox() {
    // Null when no message box with that object name is shown.
    return test::shownWindow<QMessageBox>("paneLinkNotOpened");
}

// Nothing on the computer shows what a button asked for (no mail program, no browser, no
// file manager): a box says so and what to choose, with the address to use by hand.
TEST_F(prefsFeedbackPane, ALinkNothingShowsIsSaid) {
    platform::UserDefaults::standard().setBool(true, QStringLiteral("IsDialogShowed"));
    bool starts = false;
    // The lambda reads `starts` by reference, so setting it to true further down changes what
    // later opens return.
    delegate.openURL = [&](const QUrl& url) {
        opened << url;
        return starts;
    };
    auto pane = makePane();
    platform::ScopedEventModifiers none(0);
    struct Case {
        const char* what;
        std::function<void()> ask;
        const char* said;
        QString byHand;
        // Decides where the box must sit: over the settings window, or with no parent.
        bool overPane;  // asked by the pane's buttons, not by the delegate alone
    };
    const QTemporaryDir dir;
    const QString folder = dir.path();
    const QString file = dir.filePath(QStringLiteral("To Do Archive.txt"));
    writeFile(file, "done\n");
    // Never written, so it stands for an address with nothing there yet.
    const QString missing = dir.filePath(QStringLiteral("Not Yet.txt"));
    const Case cases[] = {
        {"a mail", [&] { click(*pane, "btnFeedbackMail"); }, "no mail program",
         FeedbackMail::feedbackURL().path(), true},
        {"a page", [&] { click(*pane, "btnSupport"); }, "no web browser",
         QStringLiteral("/contact-tech-support/"), true},
        {"a folder", [&] { delegate.open(QUrl::fromLocalFile(folder)); }, "no file manager", folder,
         false},
        {"a file", [&] { delegate.open(QUrl::fromLocalFile(file)); }, "no program for it", file,
         false},
        {"nothing there", [&] { delegate.open(QUrl::fromLocalFile(missing)); }, "nothing there yet",
         missing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.ask();
        QMessageBox* box = notOpenedBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QLatin1String(c.said))) << box->text().toStdString();
        EXPECT_TRUE(box->informativeText().contains(c.byHand))
            << box->informativeText().toStdString();
        // Over the settings window when a pane asked, not a window of its own.
        EXPECT_EQ(box->parentWidget(), c.overPane ? pane->view()->window() : nullptr);
        // Deferred deletes are flushed so the next case finds only its own box.
        box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    starts = true;
    click(*pane, "btnSupport");
    EXPECT_EQ(notOpenedBox(), nullptr) << "a link that opens says nothing";
}

// Paths under a temporary folder. The desktop folder is not made up front, so a test can see
// whether gathering made it.
class prefsFeedbackMail : public prefsFeedbackPane {
  protected:
    QTemporaryDir dir;
    QString cache = dir.filePath(QStringLiteral("cache/talvor/com.wreckord.data"));
    QString desktop = dir.filePath(QStringLiteral("Desktop"));
    // The log and the report share a folder; only the log's text is expected in the gathered file.
    QString sdkLog = cache + QStringLiteral("/app/v3/active/abc/sdk.log");
    QString report = cache + QStringLiteral("/app/v3/active/abc/report.clsrecord");
};

TEST_F(prefsFeedbackMail, WithAltTheLogsAreCopiedToTheDesktopAndTheOriginalsStay) {
    writeFile(sdkLog, "kit started\n");
    writeFile(report, "not a log");
    {
        // Alt is held only for this call.
        platform::ScopedEventModifiers alt(platform::AlternateKeyMask);
        FeedbackMail::SendFeedBackViaMail([this](const QUrl& u) { opened << u; }, {cache}, desktop);
    }
    const QString gathered = desktop + QStringLiteral("/Talvor26-03-04Logs.txt");
    const QByteArray text = readAll(gathered);
    EXPECT_TRUE(text.contains("kit started")) << text.toStdString();
    EXPECT_FALSE(text.contains("not a log"));
    // Gathering copies: the log keeps its text and the report stays where it was.
    EXPECT_EQ(readAll(sdkLog), QByteArray("kit started\n"));
    EXPECT_TRUE(QFile::exists(report));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
}

TEST_F(prefsFeedbackMail, WithAltAndNoLogsTheFileIsStillMade) {
    platform::ScopedEventModifiers alt(platform::AlternateKeyMask);
    // The cache folder does not exist, yet the gathered file is still made.
    FeedbackMail::SendFeedBackViaMail([this](const QUrl& u) { opened << u; },
                                      {dir.filePath(QStringLiteral("missing"))}, desktop);
    EXPECT_TRUE(QFile::exists(desktop + QStringLiteral("/Talvor26-03-04Logs.txt")));
    EXPECT_EQ(opened.size(), 1);
}

// The user looks for the file on the desktop to attach it: where it could not be written, a
// box over the pane says so and why; the mail is composed all the same.
TEST_F(prefsFeedbackMail, LogsThatCannotBePutOnTheDesktopAreSaidOverThePane) {
    platform::UserDefaults::standard().setBool(true, QStringLiteral("IsDialogShowed"));
    const test::XdgSandbox sandbox;
    // A plain file sits where the desktop folder belongs, so the log file cannot be written inside
    // it.
    writeFile(FeedbackLogs::desktopFolder(), "a file where the folder would be");
    auto pane = makePane();
    platform::ScopedEventModifiers alt(platform::AlternateKeyMask);
    click(*pane, "btnFeedbackMail");
    auto* box = test::shownWindow<QMessageBox>("feedbackLogsNotGathered");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), pane->view()->window());
    EXPECT_TRUE(box->informativeText().contains(FeedbackLogs::desktopFolder() +
                                                QStringLiteral("/Talvor26-03-04Logs.txt")))
        << box->informativeText().toStdString();
    // The mail is composed even though the gathering failed.
    EXPECT_EQ(opened, QList<QUrl>{FeedbackMail::feedbackURL()});
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Written: nothing to say.
    QFile::remove(FeedbackLogs::desktopFolder());
    // With the blocking file removed, the folder and the file can be made, and no box appears.
    click(*pane, "btnFeedbackMail");
    EXPECT_EQ(test::shownWindow<QMessageBox>("feedbackLogsNotGathered"), nullptr);
    EXPECT_TRUE(
        QFile::exists(FeedbackLogs::desktopFolder() + QStringLiteral("/Talvor26-03-04Logs.txt")));
}

TEST_F(prefsFeedbackMail, WithoutAltOnlyTheMailIsComposed) {
    writeFile(sdkLog, "kit started\n");
    platform::ScopedEventModifiers none(0);
    FeedbackMail::SendFeedBackViaMail([this](const QUrl& u) { opened << u; }, {cache}, desktop);
    // Without Alt the desktop folder is not even made.
    EXPECT_FALSE(QFileInfo::exists(desktop));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_FALSE(opened[0].path().isEmpty()) << "addressed to the maker";
}

}  // namespace
}  // namespace talvor
