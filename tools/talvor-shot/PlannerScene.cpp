/*
 * Renders the Global Scheduler pane with fixed places and a fixed moment, and leaves the process
 * as it found it. The function points XDG_DATA_HOME at a temporary folder and installs a still
 * clock as the shared clock. It saves six place rows there before the settings window is built,
 * ticks the meeting box, moves the slider and grabs the window. The scene lives in an inner block,
 * so the window is gone before the shared clock is cleared and the variable restored.
 */
#include "PlannerScene.h"

#include "GrabWindow.h"
#include "SettingsScene.h"

#include "foundation/TalvorFilePaths.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QSlider>
#include <QTemporaryDir>
#include <QVariantMap>

namespace talvor::shot {
namespace {

// A clock stopped at 10 March 2026, 11:20 UTC, in the London zone, so the scheduler's columns and
// hours come out the same on every run.
class StillClock : public platform::Clock {
  public:
    Date now() const override {
        return Date::fromQDateTime(QDateTime(QDate(2026, 3, 10), QTime(11, 20), QTimeZone::utc()));
    }
    QTimeZone currentZone() const override { return QTimeZone("Europe/London"); }
    double monotonic() const override { return 0; }
};

// One place row of the scheduler table: the city's name as UTF-8 and its zone name under FilePath.
QVariant row(const char* city, const char* zone) {
    return QVariantMap{{QStringLiteral("CityName"), QString::fromUtf8(city)},
                       {QStringLiteral("FilePath"), QString::fromLatin1(zone)}};
}

}  // namespace

QImage renderSettingsPlanner(const QSize& size, double scale) {
    // The places are read from a data folder of the scene's own.
    QTemporaryDir data;
    // qgetenv gives a null array when the variable is unset, which tells "unset" apart from "set
    // but empty" when it is restored below.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    StillClock clock;
    platform::Clock::setShared(&clock);
    // The table is written after XDG_DATA_HOME points at the temporary folder, so it lands there.
    // The first row carries an extra ActualCityName key that the five place rows lack.
    TalvorFilePaths::TalvorSaveSchedulerTable(
        {QVariantMap{{QStringLiteral("CityName"), QStringLiteral("Local Time")},
                     {QStringLiteral("FilePath"), QStringLiteral("empty")},
                     {QStringLiteral("ActualCityName"), QStringLiteral("False")}},
         row("New_York", "America/New_York"), row("Pacific", "US/Pacific"),
         row("Kathmandu", "Asia/Kathmandu"), row("Santa Cruz de Tenerife", "Atlantic/Canary"),
         row("Chatham", "Pacific/Chatham")});
    // The inner block destroys the scene, and with it the window, before the shared clock is set
    // to null below.
    QImage image;
    {
        SettingsScene scene(PaneTag::globalScheduler);
        scene.window().resize(size);
        // Lets the layouts follow the new size before controls are looked up and the window is
        // grabbed.
        QCoreApplication::processEvents();
        // findChild yields null when no such child exists; the step is then skipped and the
        // picture shows the pane as opened.
        if (auto* meeting =
                scene.window().findChild<QCheckBox*>(QStringLiteral("scheduleMeeting"))) {
            meeting->setChecked(true);
        }
        if (auto* slider =
                scene.window().findChild<QSlider*>(QStringLiteral("timeZoneMovingSlider"))) {
            // 15 * 60 = 900, the value given to the slider.
            slider->setValue(15 * 60);
        }
        image = grabWindow(scene.window(), scale);
    }
    platform::Clock::setShared(nullptr);
    // An unset variable is removed again rather than left set to an empty value.
    if (oldData.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", oldData);
    }
    return image;
}

}  // namespace talvor::shot
