// The General pane's choice of where the clock items show: what it shows before and after
// the user chose, with and without a panel that shows status items, and what a click does.

#include "foundation/PreferenceDomain.h"
#include "platform/DesktopPanel.h"
#include "platform/UserDefaults.h"
#include "prefs/AdvancedPrefVC.h"
#include "prefs/StatusItemsPlaceChoice.h"
#include "support/QtPrinters.h"
#include "support/ScopedPreferences.h"
#include "support/TestEnvironment.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using platform::StatusItemsPlace;

// A desktop whose panel shows status items, or not.
class FakeDesktopPanel : public platform::DesktopPanel {
  public:
    bool host = true;
    void findHost(QObject* context, std::function<void(bool)> answer) override {
        QTimer::singleShot(0, context, [this, answer = std::move(answer)] { answer(host); });
    }
    std::unique_ptr<QObject> present(platform::StatusBar&,
                                     std::function<void(const QString&)>) override {
        return std::make_unique<QObject>();
    }
    // As a panel that refused the items says it.
    void turnDown(const QString& why) { *turnedDownWhySlot().lock() = why; }
};

class PlaceChoice : public ::testing::Test {
  protected:
    void SetUp() override { platform::DesktopPanel::setShared(&panel); }
    void TearDown() override { platform::DesktopPanel::setShared(nullptr); }
    QString stored() const {
        return platform::UserDefaults::standard().stringForKey(platform::StatusItemsPlaceKey);
    }

    test::ScopedMemoryDomain domain{appTalvor4Prefs};
    FakeDesktopPanel panel;
};

using prefsStatusItemsPlace = PlaceChoice;

TEST_F(prefsStatusItemsPlace, ShowsThePlaceInUseAndWhatToInstall) {
    struct Case {
        const char* stored;  // "" when never chosen
        bool host;
        bool panelShown;
        bool noteShown;
        const char* turnedDown = "";  // why the panel refused the items
    };
    const Case cases[] = {
        {"", true, true, false},        // not chosen: the panel where one shows the items
        {"", false, false, true},       // ... else the strip, and what to install
        {"strip", true, false, false},  // chosen: the choice, whatever the desktop has
        {"panel", false, true, true},   // chosen but no panel: the note says why it is the strip
        {"panel", true, true, true, "the panel refused them: busy"},    // ... or why the panel
        {"", true, false, true, "the panel refused them: busy"},        // not chosen: the strip
        {"strip", true, false, false, "the panel refused them: busy"},  // the strip chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.host ? " with a panel" : " without a panel"));
        platform::UserDefaults::standard().removeObjectForKey(platform::StatusItemsPlaceKey);
        if (*c.stored != '\0') {
            platform::UserDefaults::standard().setObject(QString::fromLatin1(c.stored),
                                                         platform::StatusItemsPlaceKey);
        }
        panel.host = c.host;
        panel.turnDown(QString::fromLatin1(c.turnedDown));
        QWidget window;
        auto* choice = new StatusItemsPlaceChoice({}, &window);
        choice->load();
        window.show();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(choice->panelButton()->isChecked(), c.panelShown);
        EXPECT_EQ(choice->stripButton()->isChecked(), !c.panelShown);
        EXPECT_EQ(choice->note()->isVisible(), c.noteShown);
        if (c.noteShown) {
            EXPECT_TRUE(choice->note()->text().contains(
                *c.turnedDown != '\0'
                    ? QStringLiteral("could not be shown in the desktop's panel (%1)")
                          .arg(QString::fromLatin1(c.turnedDown))
                    : QStringLiteral("AppIndicator")))
                << choice->note()->text().toStdString();
        }
        EXPECT_EQ(stored(), QString::fromLatin1(c.stored)) << "showing writes nothing";
    }
}

TEST_F(prefsStatusItemsPlace, GeneralPaneStoresTheChoiceAndMovesTheItems) {
    QList<StatusItemsPlace> moved;
    PaneDelegate delegate;
    delegate.setStatusItemsPlace = [&moved](StatusItemsPlace place) { moved << place; };
    AdvancedPrefVC pane(QStringLiteral("AdvancedPrefVC"), delegate, AdvancedPrefVC::Variant::Store);
    StatusItemsPlaceChoice* choice = pane.placeChoice();
    ASSERT_EQ(choice, nullptr) << "made with the view";
    pane.view();
    choice = pane.placeChoice();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->stripButton()->text(), QStringLiteral("our own strip"));
    EXPECT_EQ(choice->panelButton()->text(), QStringLiteral("the desktop's panel"));

    choice->stripButton()->click();
    EXPECT_EQ(stored(), QStringLiteral("strip"));
    choice->panelButton()->click();
    EXPECT_EQ(stored(), QStringLiteral("panel"));
    EXPECT_EQ(moved,
              (QList<StatusItemsPlace>{StatusItemsPlace::Strip, StatusItemsPlace::DesktopPanel}));
    EXPECT_EQ(platform::storedStatusItemsPlace(), StatusItemsPlace::DesktopPanel);

    // A panel that refuses the items as they move there: the shown pane says so moments later.
    pane.view()->show();
    QTest::qWait(50);
    ASSERT_FALSE(choice->note()->isVisible());
    panel.turnDown(QStringLiteral("the panel refused them: busy"));
    choice->panelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return choice->note()->isVisible(); }, 5000));
    EXPECT_TRUE(choice->note()->text().contains(QStringLiteral("busy")));
    // Back to the strip: nothing about the panel to say.
    choice->stripButton()->click();
    QTest::qWait(50);
    EXPECT_FALSE(choice->note()->isVisible());
}

}  // namespace
}  // namespace talvor
