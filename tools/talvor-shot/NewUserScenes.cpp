/*
 * Renders the settings window in several states, format panes with composed formats, the locations
 * and location-picker windows, and the break sheet. Nearly every scene runs inside OwnSettings,
 * which installs in-memory preferences and standard defaults and resets them when destroyed. Each
 * scene's windows are therefore built after it and destroyed before it. settings() serves the
 * plain panes. renderFormatPane also fixes the shared clock and the data directory, and
 * renderPanePart cuts one part out of a pane.
 */
#include "NewUserScenes.h"
#include "SceneAppearance.h"

#include "GrabWindow.h"

#include "alarms/CustomModalWindowController.h"
#include "foundation/LocationRecord.h"
#include "foundation/PreferenceDomain.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "platform/Preferences.h"
#include "platform/UserDefaults.h"
#include "prefs/PreferencePane.h"
#include "shell/BreakTimer.h"
#include "shell/SettingsWindowHost.h"
#include "widgets/FormatTokenField.h"
#include "world/LocationPickerModel.h"
#include "world/TalvorLocationWinCtrl.h"
#include "world/TalvorMenuBarFlags.h"
#include "world/TalvorMyAddressPanel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace talvor::shot {
namespace {

class StillDelegate : public SettingsWindowHostDelegate {
  public:
    // The delegate does nothing: it offers no calendar window, and openURL reports success without
    // opening anything.
    void SetAlarmPrefSetControllerDelegate(AlarmEditor*) override {}
    QWidget* minnowCalendarWindow() override { return nullptr; }
    bool openURL(const QUrl&) override { return true; }
};

// Settings of the picture's own: the user's are neither read nor written.
struct OwnSettings {
    platform::MemoryPreferenceStore store{QStringLiteral("talvor-shot")};
    platform::UserDefaults defaults{store};
    OwnSettings() {
        // Preferences are installed before the defaults are made standard, and the destructor
        // undoes the two in reverse order.
        platform::Preferences::install(
            std::make_unique<platform::MemoryPreferenceStore>(appTalvor4Prefs));
        SceneAppearance::giveTo(defaults);
        platform::UserDefaults::setStandard(&defaults);
    }
    ~OwnSettings() {
        platform::UserDefaults::setStandard(nullptr);
        platform::Preferences::resetAll();
    }
};

// The order is OwnSettings, delegate, host, then the caller's steps. processEvents lets layout and
// paint settle before the grab, and everything is destroyed in reverse when the function returns.
QImage settings(double scale, const std::function<void(SettingsWindowHost&)>& steps) {
    OwnSettings own;
    StillDelegate delegate;
    SettingsWindowHost host(delegate, PaneFactory::standard());
    steps(host);
    QCoreApplication::processEvents();
    return grabWindow(*host.window(), scale);
}

QVariant place(const char* city, const char* state, const char* country, const char* zone,
               double hours, const char* abbreviation, bool inMenu) {
    // The twelve fields follow the location table: hours at index 5, abbreviation at 6, in-menu at
    // 10. City, state and country are read as UTF-8; zone and abbreviation as Latin-1.
    return QVariantList{QString(),
                        QString::fromUtf8(city),
                        QString::fromUtf8(state),
                        QString::fromUtf8(country),
                        QString::fromLatin1(zone),
                        hours,
                        QString::fromLatin1(abbreviation),
                        QString(),
                        QString(),
                        QString(),
                        inMenu,
                        false};
}

// Friday 15 May 2026, 15:04:05 UTC: the samples and previews of the format panes.
class StillClock : public platform::Clock {
  public:
    Date now() const override {
        return Date::fromQDateTime(
            QDateTime(QDate(2026, 5, 15), QTime(15, 4, 5), QTimeZone::utc()));
    }
    QTimeZone currentZone() const override { return QTimeZone::utc(); }
    double monotonic() const override { return 0; }
};

// A format pane with a composed format in its field: each source named is dropped in turn,
// the texts between them typed. Draws the whole window, or only the composer.
QImage renderFormatPane(double scale, PaneTag tag, const std::vector<const char*>& steps,
                        bool composerOnly) {
    // The built-in format lists, whatever the user keeps.
    QTemporaryDir data;
    // qgetenv gives a null array when the variable is unset, which lets the restore below tell
    // unset apart from empty.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    StillClock clock;
    // The shared clock is set before the host exists, so samples and previews use the fixed
    // moment; it is cleared only after the block ends.
    platform::Clock::setShared(&clock);
    // As the application starts with no word stored: the time shown.
    TalvorMenuBarFlags = kMenuBarShowTime;
    QImage picture;
    {
        OwnSettings own;
        StillDelegate delegate;
        SettingsWindowHost host(delegate, PaneFactory::standard());
        host.doOnMain(tag);
        QWidget* view = host.viewCtrl() != nullptr ? host.viewCtrl()->view() : nullptr;
        // With no view or no token field, no steps run and the plain pane is grabbed.
        auto* field = view != nullptr ? view->findChild<FormatTokenField*>() : nullptr;
        if (field != nullptr) {
            for (const char* step : steps) {
                // Each step is first looked up as the object name of a source label. If one is
                // found, its mime data is dropped in as a token; otherwise the step is appended as
                // text. For "hour", ":", "minute", the ":" is typed.
                if (auto* source =
                        view->findChild<FormatTokenSourceLabel*>(QString::fromLatin1(step))) {
                    const std::unique_ptr<QMimeData> mime(source->makeMimeData());
                    field->dropMimeData(*mime);
                } else {
                    field->append(QString::fromUtf8(step));
                }
            }
        }
        QCoreApplication::processEvents();
        auto* composer =
            view != nullptr ? view->findChild<QGroupBox*>(QStringLiteral("composer")) : nullptr;
        // The window is always grabbed first: this lays out the composer, and it is also the
        // picture kept when no composer is found.
        picture = grabWindow(*host.window(), scale);
        if (composerOnly && composer != nullptr) {
            // Laid out in its window first, then drawn alone.
            picture = QImage((QSizeF(composer->size()) * scale).toSize(),
                             QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(scale);
            picture.fill(composer->palette().window().color());
            // The composer is drawn alone from its own origin, over its palette's window colour.
            composer->render(&picture);
        }
    }
    platform::Clock::setShared(nullptr);
    // The variable is put back as it was found: removed if it was unset before, otherwise restored
    // to its old value.
    if (oldData.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", oldData);
    }
    return picture;
}

// The controls from the top of `view` down to the first wide gap: the pane without the links
// at its foot.
QRect controlsAtTop(const QWidget& view) {
    QList<const QWidget*> shown;
    // Only direct children that are visible within the view are taken; controls inside a group box
    // count through the box.
    for (const QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(&view)) {
            shown << child;
        }
    }
    std::sort(shown.begin(), shown.end(),
              [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    QRect area;
    for (const QWidget* child : shown) {
        // The area grows until a child starts more than 40 below its bottom. With a bottom at 300,
        // a child at y 345 stops the loop and one at 330 joins. The first child always joins
        // because the area is empty.
        if (!area.isEmpty() && child->y() > area.bottom() + 40) {
            break;
        }
        area |= child->geometry();
    }
    return area;
}

}  // namespace

QImage renderSettingsTimeItem(double scale) {
    return renderFormatPane(scale, PaneTag::timeMenu, {"hour", ":", "minute", " ", "ampm"}, false);
}

QImage renderSettingsDateItem(double scale) {
    return renderFormatPane(scale, PaneTag::dateMenu,
                            {"dayOfWeek", ", ", "month", " ", "dayOfMonth"}, false);
}

QImage renderFormatComposer(double scale) {
    return renderFormatPane(scale, PaneTag::dateMenu,
                            {"dayOfWeek", ", ", "month", " ", "dayOfMonth"}, true);
}

QImage renderSettingsFirstOpening(double scale) {
    return settings(scale, [](SettingsWindowHost& host) { host.showPrefs(); });
}

QImage renderSettingsCountDown(double scale) {
    return settings(scale, [](SettingsWindowHost& host) {
        host.showCountDownTimer();
        host.doOnMain(PaneTag::chimes);
        host.showCountDownTimer();
    });
}

QImage renderSettingsApplicationsMenu(double scale) {
    return settings(scale,
                    [](SettingsWindowHost& host) { host.doOnMain(PaneTag::applicationsMenu); });
}

QImage renderSettingsChimes(double scale) {
    return settings(scale, [](SettingsWindowHost& host) {
        // Both values are written before the pane opens, so it reads them when it is built.
        PreferenceDomain::writeInteger(QStringLiteral("QuietStart"), 2400);
        PreferenceDomain::writeInteger(QStringLiteral("QuietEnd"), 700);
        host.doOnMain(PaneTag::chimes);
    });
}

QImage renderLocationsWindow(double scale) {
    OwnSettings own;
    // Two places are shown in the menu and two are not.
    const LocationTable table{
        place("Berlin", "Berlin", "Germany", "Europe/Berlin", 1, "CET", true),
        place("Tokyo", "Tokyo", "Japan", "Asia/Tokyo", 9, "JST", true),
        place("New York", "New York", "United States of America", "America/New_York", -5, "EST",
              false),
        place("Lima", "Lima", "Peru", "America/Lima", -5, "PET", false),
    };
    TalvorLocationWinCtrl::Ports ports;
    // load hands back a copy of the table, save reports success without storing anything, and
    // posts are ignored.
    ports.load = [table] { return std::optional<LocationTable>(table); };
    ports.save = [](const LocationTable&) { return true; };
    ports.post = [](const QString&) {};
    TalvorLocationWinCtrl locations(ports);
    return grabWindow(*locations.window(), scale);
}

QImage renderLocationPicker(double scale) {
    OwnSettings own;
    // The picker's model gets an empty ZoneInfoTree, the bundled lists and the scene's defaults,
    // and it opens on Europe/Berlin.
    TalvorMyAddressPanel picker(std::make_unique<LocationPickerModel>(
                                    ZoneInfoTree(), LocationLists::bundled(), own.defaults),
                                QStringLiteral("Europe/Berlin"));
    QWidget* window = picker.window();
    window->adjustSize();
    return grabWindow(*window, scale);
}

QImage renderBreakSheet(double scale) {
    struct Still : CustomModalWindowDelegate {
        void disableTake5() override {}
        void showTake5Prefrences() override {}
    } delegate;
    CustomModalWindowController sheet(delegate);
    // The sheet has no parent window, and its result callback ignores the code it receives.
    sheet.beginSheet(nullptr, [](int) {});
    sheet.showBreakTime->setText(BreakTimer::breakTimeText(43));
    QImage image = grabWindow(*sheet.window(), scale);
    // The picture is already taken; the sheet is ended before the controller is destroyed.
    sheet.endSheet(CustomModalWindowController::kReplacedReturnCode);
    return image;
}

QImage renderPanePart(PaneTag tag, const QString& title, double scale) {
    TalvorMenuBarFlags = kMenuBarShowTime;  // as the application starts with no word stored
    OwnSettings own;
    StillDelegate delegate;
    SettingsWindowHost host(delegate, PaneFactory::standard());
    host.doOnMain(tag);
    QWidget& window = *host.window();
    grabWindow(window, scale);  // laid out as shown
    QWidget* view = host.viewCtrl() != nullptr ? host.viewCtrl()->view() : nullptr;
    // Without a view there is nothing to cut out, so the picture is empty.
    if (view == nullptr) {
        return {};
    }
    QWidget* part = view;
    QRect area = controlsAtTop(*view);
    // A title picks the group box whose title matches exactly, or gives an empty picture if none
    // matches. The area is then in the group's own coordinates.
    if (!title.isEmpty()) {
        const QList<QGroupBox*> groups = view->findChildren<QGroupBox*>();
        const auto titled = std::find_if(groups.begin(), groups.end(),
                                         [&](const QGroupBox* g) { return g->title() == title; });
        if (titled == groups.end()) {
            return {};
        }
        part = *titled;
        area = part->rect();
    }
    // Eight points on every side: a 300x200 area becomes 316x216.
    area.adjust(-8, -8, 8, 8);  // a little of the pane around it
    QImage image((QSizeF(area.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(window.palette().window().color());
    // The source region `area` of the part is drawn with its top-left at the image's origin, so
    // the corner at (-8, -8) lands on (0, 0).
    part->render(&image, QPoint(), QRegion(area), QWidget::DrawChildren);
    return image;
}

}  // namespace talvor::shot
