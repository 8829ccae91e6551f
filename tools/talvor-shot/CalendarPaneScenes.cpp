/*
 * Renders the settings window's calendar panes and the highlight picker as images at a given
 * scale. Most functions build a SettingsScene through paneOf, pick tabs and fill fields by object
 * name, then grab the window. A pane that needs a back end gets one built on the stack, with
 * in-memory web client, keyring, browser, reachability probe or calendar store. That back end is
 * installed in CalendarBackEnds, or set as the shared PublicCalendarFeeds, before the scene is
 * made, and set back to nullptr after the grab, so no global outlives the local it points at.
 * Asynchronous work is finished by spinning the event loop under a time limit until a flag or
 * counter says it is done.
 */
#include "CalendarPaneScenes.h"

#include "GrabWindow.h"
#include "SettingsScene.h"

#include "calendar/AppleCal.h"
#include "calendar/CalSource.h"
#include "calendar/CalendarBackEnd.h"
#include "calendar/GCalender.h"
#include "calendar/PublicCalendarFeeds.h"
#include "calendar/TalvorCalPrefsSettings.h"
#include "calendarui/ColorPickerController.h"
#include "platform/BrowserOpener.h"
#include "platform/NotificationCenter.h"
#include "platform/ReachabilityProbe.h"
#include "platform/SecretStore.h"
#include "platform/SharedInstance.h"
#include "platform/WebClient.h"
#include "prefs/MenuCalendarPrefs.h"
#include "prefs/TCalendarPrefs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>
#include <tuple>

namespace talvor::shot {
namespace {

// The window is resized before arrange runs, so the chosen tab lays out at its final size. One
// processEvents pass lets those changes repaint before the grab. The scene is destroyed on return,
// so the image is the only thing that survives.
QImage paneOf(PaneTag tag, QSize size, double scale,
              const std::function<void(QWidget&)>& arrange = {}) {
    SettingsScene scene(tag);
    scene.window().resize(size);
    if (arrange) {
        arrange(scene.window());
    }
    QCoreApplication::processEvents();
    return grabWindow(scene.window(), scale);
}

// Google for the picture: every call answers at once (from the loop, as a request does) with
// the account's calendar list.
class CannedGoogle : public platform::WebClient {
  public:
    // The request is ignored and every call gets the same list. The reply comes from a zero-delay
    // single shot on context_, so done never runs inside send, just as with a real request. If the
    // returned WebCall is cancelled before the loop runs, the shared Pending flag drops the reply.
    // If this object is destroyed first, Qt discards the timer with its context.
    platform::WebCall send(const platform::WebRequest&, Done done) override {
        auto pending = std::make_shared<Pending>();
        QTimer::singleShot(0, &context_, [pending, done = std::move(done)] {
            if (!pending->cancelled) {
                platform::WebReply reply;
                reply.status = 200;
                reply.headers = {{"Content-Type", "application/json"}};
                reply.body = calendarList();
                done(reply);
            }
        });
        return platform::WebCall(pending);
    }

  private:
    // Shared between the WebCall and the queued lambda, so the flag lives as long as whichever of
    // them ends last.
    struct Pending final : platform::WebCall::Running {
        void cancel() override { cancelled = true; }
        bool cancelled = false;
    };

    // Builds an object with an "items" array of four owner calendars. The third has selected
    // false, so the list shows one calendar unticked.
    static QByteArray calendarList() {
        QJsonArray items;
        for (const auto& [id, name, colour, shown] :
             {std::tuple{"me@example.org", "Anna Berg", "#9fe1e7", true},
              std::tuple{"family@example.org", "Family", "#f691b2", true},
              std::tuple{"runs@example.org", "Running club", "#7bd148", false},
              std::tuple{"work@example.org", "Work shifts", "#ffad46", true}}) {
            items.append(QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                                     {QStringLiteral("summary"), QLatin1String(name)},
                                     {QStringLiteral("backgroundColor"), QLatin1String(colour)},
                                     {QStringLiteral("selected"), shown},
                                     {QStringLiteral("accessRole"), QStringLiteral("owner")}});
        }
        return QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson();
    }

    // Context for the reply timers. Its lifetime bounds the callbacks.
    QObject context_;
};

// The account's sign-in, kept in memory only.
class DemoKeyring : public platform::SecretStore {
  public:
    // One slot whatever the name, so each save overwrites the last. load reports Done even when
    // nothing was saved, with an empty optional. remove empties the slot.
    Outcome save(const QString&, const QByteArray& secret) override {
        secret_ = secret;
        return Outcome::Done;
    }
    Loaded load(const QString&) override { return {Outcome::Done, secret_}; }
    Outcome remove(const QString&) override {
        secret_.reset();
        return Outcome::Done;
    }

  private:
    std::optional<QByteArray> secret_;
};

}  // namespace

QImage renderGoogleCalendarsPane(double scale) {
    CannedGoogle canned;
    DemoKeyring keyring;
    GoogleAuthorization account;
    account.accessToken = QStringLiteral("picture");
    account.refreshToken = QStringLiteral("picture");
    account.email = QStringLiteral("anna.berg@example.org");
    // 24 * 3600 = 86400 s ahead, so the token is not near expiry while the picture is taken.
    account.expiresAtUnix = QDateTime::currentSecsSinceEpoch() + 24 * 3600;
    // Stored before the back end is built and sets up its authorization, so it finds an account
    // already signed in.
    keyring.save(GCalender::kAuthorizationName, account.toJson());
    GCalender::Services services;
    services.web = &canned;
    services.secrets = &keyring;
    services.browser = nullptr;
    services.center = &platform::NotificationCenter::defaultCenter();
    // The loopback endpoints are never reached: every request goes to canned, which ignores the
    // URL.
    services.endpoints = GoogleEndpoints::under(QUrl(QStringLiteral("http://127.0.0.1:9")));
    services.credentials = {QStringLiteral("picture"), QStringLiteral("picture")};
    GCalender google(std::move(services));
    // Installed before sources load and before the pane is built, so the pane finds this back end.
    CalendarBackEnds::install(CalendarBackEnds::Kind::Google, &google);
    google.setUpAuthorizationService();
    bool listed = false;
    // Only completion matters; the sources and the error text are ignored.
    google.loadPersonalSources([&listed](const std::optional<std::vector<CalSourcePtr>>&,
                                         const QString&) { listed = true; });
    QElapsedTimer waited;
    waited.start();
    // Waits at most 2000 ms, up to 50 ms per pass. The canned reply arrives on an early pass. If
    // the time runs out, the pane is grabbed as it stands.
    while (!listed && waited.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Each widget lookup is guarded, so a missing widget leaves that part of the pane as built.
    QImage shot = paneOf(PaneTag::minnow, QSize(880, 1000), scale, [](QWidget& window) {
        if (auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("sourceTabs"))) {
            if (QWidget* page = window.findChild<QWidget*>(QStringLiteral("google"))) {
                tabs->setCurrentWidget(page);
            }
        }
        if (auto* radio = window.findChild<QRadioButton*>(QStringLiteral("radioButtonGoogle"))) {
            radio->setChecked(true);
        }
        // The desktop client the user made, as pasted into the pane.
        for (const auto& [field, text] :
             {std::pair{"googleClientIdField", "123456789012-demo.apps.googleusercontent.com"},
              std::pair{"googleClientSecretField", "GOCSPX-picture"}}) {
            if (auto* edit = window.findChild<QLineEdit*>(QLatin1String(field))) {
                edit->setText(QLatin1String(text));
            }
        }
    });
    // Uninstalled before google goes out of scope.
    CalendarBackEnds::install(CalendarBackEnds::Kind::Google, nullptr);
    return shot;
}

// The shared public calendar objects are changed in place and left that way after return. The size
// check keeps the two indexes in range.
QImage renderMiniCalendarPane(double scale) {
    // A few calendars shown, one marked with a dot.
    const auto& religious = CalSource::publicCalendars_Religious();
    if (religious.size() >= 2) {
        religious[0]->setEnabled(true);
        religious[1]->setHighlightType(3);
    }
    return paneOf(PaneTag::minnow, QSize(880, 1000), scale, [](QWidget& window) {
        if (auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("sourceTabs"))) {
            tabs->setCurrentIndex(1);
        }
    });
}

namespace {

// This computer's calendars as a user with a calendar folder of mode 000 and a damaged file
// has them: what the store has said of them.
class CalendarsNotRead : public platform::CalendarStore {
  public:
    // Only builds a path string; nothing is read from disk.
    static QString folder(const char* name) {
        return QStringLiteral("/home/ann/.local/share/talvor/Calendars/") + QLatin1String(name);
    }
    std::vector<platform::StoreCalendar> calendars() const override {
        return {{folder("work"), QStringLiteral("Work"), platform::StoreCalendar::Type::Local,
                 QColor(0xD8, 0x1B, 0x60), true},
                {folder("club"), QStringLiteral("club"), platform::StoreCalendar::Type::Local,
                 CalSource::defaultColor(), false}};
    }
    // No events. Saving and removing always fail with the text "read-only"; saveEvent returns an
    // empty identifier with it.
    std::vector<platform::StoreOccurrence> events(Date, Date, const QStringList&) const override {
        return {};
    }
    platform::StoreSaveResult saveEvent(const platform::NewStoreEvent&) override {
        return {QString(), QStringLiteral("read-only")};
    }
    std::optional<QString> removeEvent(const platform::StoreOccurrence&,
                                       platform::RemoveScope) override {
        return QStringLiteral("read-only");
    }
    // The argument is ignored. One damaged file in the work folder, and the club folder with its
    // error text, give the pane its two problems to name under the tables.
    QStringList filesNotRead(int) const override {
        return {folder("work") + QStringLiteral("/cut.ics")};
    }
    std::vector<platform::FolderNotRead> foldersNotRead() const override {
        return {{folder("club"), QStringLiteral("Permission denied")}};
    }
};

}  // namespace

// The table is made the current tab directly, so it must be the tab's page. Both widgets must be
// found or the tab is left unchanged.
QImage renderCalendarsNotReadPane(double scale) {
    CalendarsNotRead store;
    AppleCal computer(&store);
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, &computer);
    QImage shot = paneOf(PaneTag::minnow, QSize(880, 1000), scale, [](QWidget& window) {
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("sourceTabs"));
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("personalTable_Apple"));
        if (tabs && table) {
            tabs->setCurrentWidget(table);
        }
    });
    CalendarBackEnds::install(CalendarBackEnds::Kind::Apple, nullptr);
    return shot;
}

// Every public calendar whose identifier starts with "en.usa#" is changed, and the change is not
// undone after return.
QImage renderHolidayCalendarsPane(double scale, bool sports) {
    // Named by country; the one ticked reads its public feed (not fetched for the picture).
    for (const CalSourcePtr& s : CalSource::publicCalendars()) {
        if (s->identifier().startsWith(QLatin1String("en.usa#"))) {
            s->setHighlightType(2);
        }
    }
    return paneOf(PaneTag::minnow, QSize(880, 1000), scale, [sports](QWidget& window) {
        if (auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("sourceTabs"))) {
            // sports selects tab 2; otherwise tab 0.
            tabs->setCurrentIndex(sports ? 2 : 0);
        }
        if (auto* table = window.findChild<QTableWidget*>(QStringLiteral("publicTable"))) {
            // Saudi Arabia and South Africa, two keys once shown under one name.
            table->scrollToItem(
                table->findItems(QStringLiteral("Singapore"), Qt::MatchExactly).value(0),
                QAbstractItemView::PositionAtCenter);
        }
    });
}

namespace {

// A desktop that starts no browser, on a network that is up.
class NoBrowser : public platform::BrowserOpener {
  public:
    // Returning false leaves the sign-in with no opened browser, so the pane shows the address
    // instead.
    bool openInBrowser(const QUrl&) override { return false; }
};

class Online : public platform::ReachabilityProbe {
  public:
    // Always reports reachable and ignores the change handler, so reachability never changes
    // during the picture.
    std::optional<std::uint32_t> flags() const override { return platform::kReachabilityReachable; }
    void setChangeHandler(ChangeHandler) override {}
};

// The current pane is either a TCalendarPrefs itself or a MenuCalendarPrefs holding one as its
// mini pane. Any other pane gives nullptr.
TCalendarPrefs* miniPaneOf(SettingsScene& scene) {
    PreferencePane* pane = scene.host().viewCtrl();
    if (auto* mini = dynamic_cast<TCalendarPrefs*>(pane)) {
        return mini;
    }
    auto* menu = dynamic_cast<MenuCalendarPrefs*>(pane);
    return menu ? dynamic_cast<TCalendarPrefs*>(menu->miniPane()) : nullptr;
}

// Gives up silently after 3000 ms, waiting up to 50 ms per pass. Callers then grab whatever state
// the window has reached.
void waitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

}  // namespace

QImage renderGoogleSignInPane(double scale) {
    NoBrowser browser;
    DemoKeyring keyring;
    GCalender::Services services;  // its own web client: the sign-in listens for the browser
    services.secrets = &keyring;
    services.browser = &browser;
    services.center = &platform::NotificationCenter::defaultCenter();
    services.credentials = {QStringLiteral("123456789012-demo.apps.googleusercontent.com"),
                            QStringLiteral("picture")};
    // No endpoints and no web client are set here.
    GCalender google(std::move(services));
    CalendarBackEnds::install(CalendarBackEnds::Kind::Google, &google);
    Online online;
    QImage shot;
    {
        SettingsScene scene(PaneTag::minnow);
        scene.window().resize(880, 1000);
        if (TCalendarPrefs* pane = miniPaneOf(scene)) {
            // Set before the clicks, so the pane sees the network as up when sign-in starts.
            pane->setReachabilityProbe(&online);
            if (auto* radio =
                    pane->view()->findChild<QRadioButton*>(QStringLiteral("radioButtonGoogle"))) {
                // Google is chosen before Login is pressed; the login button acts on the chosen
                // source.
                radio->click();
            }
            if (auto* login = pane->view()->findChild<QPushButton*>(
                    QStringLiteral("googleLoginLogoutButton"))) {
                login->click();
            }
        }
        QCoreApplication::processEvents();
        shot = grabWindow(scene.window(), scale);
    }
    CalendarBackEnds::install(CalendarBackEnds::Kind::Google, nullptr);
    return shot;
}

QImage renderHolidayFeedFailurePane(double scale) {
    // The feed of the United States cannot be had (nothing answers on the loopback port); its
    // copy of two days ago stays. Germany's was never fetched.
    QTemporaryDir cache;
    // The cache lives in a temporary folder that is removed on return.
    PublicCalendarFeeds::Settings settings;
    settings.base = QUrl(QStringLiteral("http://127.0.0.1:9/ical"));
    settings.cacheFolder = cache.path();
    settings.language = QStringLiteral("en");
    PublicCalendarFeeds feeds(settings);
    PublicCalendarFeeds::setShared(&feeds);
    // The copy's path is the cache folder, the calendar's identifier, then basic.ics. mkpath
    // creates the identifier folder first.
    const QString copy =
        cache.path() + QStringLiteral("/en.usa#holiday@group.v.calendar.google.com/basic.ics");
    QDir().mkpath(QFileInfo(copy).path());
    QFile file(copy);
    if (file.open(QIODevice::WriteOnly)) {
        // A minimal empty iCalendar, enough to count as an earlier copy.
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
        file.close();
        // setFileTime needs an open file. ReadWrite is used because WriteOnly would truncate what
        // was just written. The modification time is set two days back.
        if (file.open(QIODevice::ReadWrite)) {
            file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2),
                             QFileDevice::FileModificationTime);
            file.close();
        }
    }
    QImage shot = paneOf(PaneTag::minnow, QSize(880, 1000), scale, [&feeds](QWidget& window) {
        auto* table = window.findChild<QTableWidget*>(QStringLiteral("publicTable"));
        if (!table) {
            return;
        }
        int fetches = 0;
        const QMetaObject::Connection counted =
            QObject::connect(&feeds, &PublicCalendarFeeds::fetchEnded, [&fetches] { ++fetches; });
        for (const char* name : {"United States", "Germany"}) {
            if (QTableWidgetItem* item =
                    table->findItems(QLatin1String(name), Qt::MatchExactly).value(0)) {
                // The check box sits in column 0 of the row where the country name was found.
                table->item(item->row(), 0)->setCheckState(Qt::Checked);
            }
        }
        // One fetchEnded per ticked calendar; the wait ends at two or after 3000 ms.
        waitFor([&fetches] { return fetches >= 2; });
        // Disconnected before the lambda returns, because the slot captures the local fetches by
        // reference.
        QObject::disconnect(counted);
        table->scrollToItem(
            table->findItems(QStringLiteral("United States"), Qt::MatchExactly).value(0),
            QAbstractItemView::PositionAtCenter);
    });
    PublicCalendarFeeds::setShared(nullptr);
    return shot;
}

QImage renderCalendarWindowPane(double scale) {
    TalvorCalPrefsSettings settings;
    settings.ShowNoOfCalendar = 6;
    // The settings apply for the scope of use, so the pane reads six calendars.
    SharedInstance<TalvorCalPrefsSettings>::Override use(settings);
    return paneOf(PaneTag::miniCalendar, QSize(860, 720), scale);
}

QImage renderTodoPane(double scale) {
    return paneOf(PaneTag::todo, QSize(820, 760), scale);
}

QImage renderHighlightPicker(double scale) {
    ColorPickerController picker;
    // The chosen highlight is discarded; only the picker's look matters.
    picker.showPickerWithHighlight(SourceHighlight(QColor(0x38, 0xB0, 0xDE), 3),
                                   [](const SourceHighlight&) {});
    // Sized to its content, since nothing else sizes the window.
    picker.window()->adjustSize();
    QCoreApplication::processEvents();
    QImage shot = grabWindow(*picker.window(), scale);
    // Closed after the grab so the picker does not stay open after the function returns.
    picker.window()->close();
    return shot;
}

}  // namespace talvor::shot
