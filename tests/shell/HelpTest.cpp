#include "platform/Menu.h"
#include "shell/TimeMenu.h"
#include "support/BuiltManual.h"
#include "support/QtPrinters.h"
#include "support/ShellHarness.h"
#include "support/ShownWindow.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace talvor {
namespace {

Date utc(int y, int mo, int d, int h, int mi, int s) {
    return Date::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()));
}

// The launched application with the build tree's manual; the desktop's opener records.
class shellHelp : public ::testing::Test {
  protected:
    // Help/Manual... of the time menu, chosen as a user would.
    void chooseHelp() {
        const std::shared_ptr<platform::Menu> menu = harness.delegate->timeMenu();
        const int index = menu->indexOfItemWithTag(TimeMenu::kHelpTag);
        ASSERT_GE(index, 0);
        ASSERT_EQ(menu->itemAtIndex(index)->title(), QStringLiteral("Help/Manual..."));
        ASSERT_TRUE(menu->performActionForItemAtIndex(index));
    }
    QStringList opened() const {
        QStringList urls;
        for (const QUrl& url : harness.workspace.openedURLs) {
            urls << url.toString();
        }
        return urls;
    }

    test::ScopedBuiltManual manual;
    test::ShellHarness harness{utc(2024, 7, 1, 9, 30, 0)};
};

TEST_F(shellHelp, HelpManualOpensTheInstalledManualThroughTheDesktop) {
    harness.launch();
    chooseHelp();
    ASSERT_EQ(opened(), QStringList{manual.page(QStringLiteral("contents"))});

    // The page is there, with the heading the URL points at.
    const QUrl url = harness.workspace.openedURLs.front();
    QFile page(url.toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << url.toLocalFile().toStdString();
    EXPECT_TRUE(page.readAll().contains("id=\"" + url.fragment().toUtf8() + "\""));
}

// Every pane with a help button, shown in the settings window as the sidebar shows it.
TEST_F(shellHelp, EachPanesHelpButtonOpensItsSection) {
    AppDelegate& delegate = harness.launch();
    struct Case {
        PaneTag tag;
        const char* anchor;
    };
    const Case cases[] = {
        {PaneTag::menuItems, "pane-menu-items"},
        {PaneTag::chimes, "pane-chimes"},
        {PaneTag::setTimeZone, "pane-set-timezone"},
        {PaneTag::applicationsMenu, "pane-applications-menu"},
        {PaneTag::about, "pane-about"},
        {PaneTag::menubarCalendar, "pane-menubar-calendar"},
        {PaneTag::lightDark, "pane-light-dark"},
        {PaneTag::createAlarm, "pane-create-alarm"},
        {PaneTag::take5, "pane-take-5"},
        {PaneTag::countDown, "pane-countdown-timer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        harness.workspace.openedURLs.clear();
        delegate.doOnMain(c.tag);
        QAbstractButton* help = nullptr;
        for (QAbstractButton* b :
             delegate.settingsWindow().window()->findChildren<QAbstractButton*>()) {
            if (b->isVisibleTo(delegate.settingsWindow().window()) && b->text() == "?") {
                ASSERT_EQ(help, nullptr) << "one help button per pane";
                help = b;
            }
        }
        ASSERT_NE(help, nullptr);
        help->click();
        EXPECT_EQ(opened(), QStringList{manual.page(QString::fromLatin1(c.anchor))});
    }
}

// The manual describes every pane the sidebar offers, each under its own title: a section
// that only promises a later version tells the user what is not so.
TEST_F(shellHelp, TheManualDescribesEveryPaneTheSidebarOffers) {
    AppDelegate& delegate = harness.launch();
    delegate.doOnMain(PaneTag::general);
    QWidget* window = delegate.settingsWindow().window();
    auto* sidebar = window->findChild<QWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    QFile file(QUrl(manual.page(QStringLiteral("contents"))).toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    QStringList titles;
    for (QAbstractButton* b : sidebar->findChildren<QAbstractButton*>()) {
        if (b->isVisibleTo(window)) {
            titles << b->text();
        }
    }
    ASSERT_GT(titles.size(), 10);
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const QRegularExpression heading(
            QStringLiteral("<h3 id=\"(pane-[a-z0-9-]+)\">%1</h3>")
                .arg(QRegularExpression::escape(title.toHtmlEscaped())));
        const QRegularExpressionMatch found = heading.match(html);
        ASSERT_TRUE(found.hasMatch()) << "no section of that title";
        const qsizetype start = found.capturedEnd();
        const qsizetype end = html.indexOf(QStringLiteral("<h"), start);
        const QString section = html.mid(start, end < 0 ? -1 : end - start);
        EXPECT_FALSE(section.contains(QStringLiteral("to come"), Qt::CaseInsensitive))
            << section.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("href=\"#%1\"").arg(found.captured(1))))
            << "the contents link it";
    }
}

// The message of that name about the manual, while on screen.
QMessageBox* shownMessage(const char* name = "manualNotOpened") {
    return test::shownWindow<QMessageBox>(name);
}

QMessageBox* notOpenedMessage() {
    return shownMessage();
}

// No browser or viewer starts: the user is told where he asked, with the page to open by hand.
TEST_F(shellHelp, WhenNothingShowsTheManualTheUserIsToldWhereHeAsked) {
    AppDelegate& delegate = harness.launch();
    const QString contents = manual.page(QStringLiteral("contents"));
    const QString chimes = manual.page(QStringLiteral("pane-chimes"));
    harness.workspace.failingOpens << contents << chimes;

    chooseHelp();
    QMessageBox* said = notOpenedMessage();
    ASSERT_NE(said, nullptr) << "from the time menu";
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->parentWidget(), nullptr) << "the menu has no window: one of its own";
    EXPECT_TRUE(said->text().contains(QStringLiteral("could not be opened")))
        << said->text().toStdString();
    EXPECT_TRUE(said->informativeText().contains(contents))
        << said->informativeText().toStdString();
    EXPECT_FALSE(said->isModal()) << "the rest of the program goes on";
    // The address can be copied, whatever the style's own choice for that text.
    for (QLabel* label : said->findChildren<QLabel*>()) {
        if (label->text().contains(contents)) {
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
    said->close();

    delegate.doOnMain(PaneTag::chimes);
    QWidget* settings = delegate.settingsWindow().window();
    QAbstractButton* help = nullptr;
    for (QAbstractButton* b : settings->findChildren<QAbstractButton*>()) {
        if (b->isVisibleTo(settings) && b->text() == "?") {
            help = b;
        }
    }
    ASSERT_NE(help, nullptr);
    help->click();
    said = notOpenedMessage();
    ASSERT_NE(said, nullptr) << "from the Chimes pane";
    EXPECT_EQ(said->parentWidget(), settings);
    EXPECT_TRUE(said->informativeText().contains(chimes)) << said->informativeText().toStdString();
    said->close();

    // The desktop's opener starts, and only then finds nothing to show the page with.
    harness.workspace.failingOpens.clear();
    help->click();
    EXPECT_EQ(notOpenedMessage(), nullptr) << "nothing is known yet";
    harness.workspace.sayNotOpened(QUrl(QStringLiteral("https://example.org/other")));
    EXPECT_EQ(notOpenedMessage(), nullptr) << "another address";
    harness.workspace.sayNotOpened(harness.workspace.openedURLs.back());
    said = notOpenedMessage();
    ASSERT_NE(said, nullptr) << "said later";
    EXPECT_EQ(said->parentWidget(), settings);
    EXPECT_TRUE(said->informativeText().contains(chimes)) << said->informativeText().toStdString();
    said->close();
}

// A package without the manual: Help opens nothing and says where the manual belongs, in a
// box of its own from the menu and over the settings window from a pane, once at a time.
TEST_F(shellHelp, WithoutTheManualHelpSaysSoAndOpensNothing) {
    QTemporaryDir empty;
    const test::ScopedEnvVar elsewhere("TALVOR_SYSTEM_DATA_DIR", empty.path());
    AppDelegate& delegate = harness.launch();
    test::LogCapture log;
    chooseHelp();
    EXPECT_TRUE(harness.workspace.openedURLs.empty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().front().contains(QStringLiteral("manual")));
    QMessageBox* said = shownMessage("manualNotInstalled");
    ASSERT_NE(said, nullptr) << "from the time menu";
    EXPECT_EQ(said->parentWidget(), nullptr);
    EXPECT_TRUE(said->text().contains(QStringLiteral("not installed")))
        << said->text().toStdString();
    EXPECT_TRUE(said->informativeText().contains(empty.path() + QStringLiteral("/manual")))
        << said->informativeText().toStdString();
    // The menu still works, and a second Help replaces the box.
    chooseHelp();
    EXPECT_EQ(log.lines().size(), 2);
    QMessageBox* again = shownMessage("manualNotInstalled");
    ASSERT_NE(again, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        shown += w->objectName() == QLatin1String("manualNotInstalled") && w->isVisible();
    }
    EXPECT_EQ(shown, 1);
    again->close();

    // The Menu Items pane's "?" is a row of its own kind.
    for (const PaneTag tag : {PaneTag::chimes, PaneTag::menuItems}) {
        SCOPED_TRACE(static_cast<int>(tag));
        delegate.doOnMain(tag);
        QWidget* settings = delegate.settingsWindow().window();
        for (QAbstractButton* b : settings->findChildren<QAbstractButton*>()) {
            if (b->isVisibleTo(settings) && b->text() == "?") {
                b->click();
            }
        }
        said = shownMessage("manualNotInstalled");
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->parentWidget(), settings);
        said->close();
    }
    EXPECT_TRUE(harness.workspace.openedURLs.empty());
}

}  // namespace
}  // namespace talvor
