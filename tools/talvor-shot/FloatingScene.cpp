/*
 * Renders floating world-clock windows and a sheet of clock faces, all at one fixed moment. The
 * two floating scenes install an in-memory preference domain and write the floater flag and a
 * states string. They then build TalvorFloatingClockCtrl on StillClock, give it locations and draw
 * its TimeZoneWindow over a grey. A scoped block ends the controller and defaults before
 * Preferences::resetAll. renderClockFaces draws clock types 1 to 21 in a grid with
 * TalvorClockCell.
 */
#include "FloatingScene.h"

#include "foundation/PreferenceDomain.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "platform/UserDefaults.h"
#include "world/TalvorClockCell.h"
#include "world/TalvorFloatingClockCtrl.h"
#include "world/TimeZoneWindow.h"
#include "world/WorldKeys.h"

#include <QPainter>

namespace talvor::shot {
namespace {

// The picture shows one moment, whenever it is made: 2025-03-04 15:40:30 UTC.
class StillClock : public platform::Clock {
  public:
    Date now() const override { return Date::fromUnix(1741102830); }
    QTimeZone currentZone() const override { return QTimeZone("Europe/London"); }
    // The monotonic time is fixed at 0, the same as the wall clock, which never moves.
    double monotonic() const override { return 0; }
};

QVariantList location(const QString& city, const QString& country, const QString& zone) {
    // Twelve fields: city at index 1, country at 3, zone at 4, and the last two true; the rest are
    // empty.
    return {QString(), city,      QString(), country,   zone, QString(),
            QString(), QString(), QString(), QString(), true, true};
}

}  // namespace

namespace {

QImage renderFloating(double scale, const QString& states, const QList<QVariantList>& places) {
    platform::Preferences::install(
        std::make_unique<platform::MemoryPreferenceStore>(appTalvor4Prefs));
    QImage image;
    {
        platform::UserDefaults defaults(PreferenceDomain::store());
        PreferenceDomain::store().setValue(keys::Floater, QVariant(true));
        PreferenceDomain::store().setValue(keys::FloatingStates, states);
        StillClock clock;
        // Posted strings are ignored.
        TalvorFloatingClockCtrl clocks(clock, defaults, [](const QString&) {});
        // The options are loaded after the flag and the states string are written, so they are
        // read from here.
        clocks.LoadFloatingOptions();
        LocationTable table;
        for (const QVariantList& place : places) {
            table.append(QVariant(place));
        }
        clocks.TimeZoneFloating(table);
        // The time is updated after the locations are given, so every clock shows StillClock's
        // moment.
        clocks.updateFoatingClockTime();
        TimeZoneWindow* window = clocks.tzWin();
        image =
            QImage((QSizeF(window->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(QColor(0x5B, 0x6B, 0x7A));
        // The flags leave out DrawWindowBackground, so the window's own background is not painted
        // and the grey fill shows through. The image is sized in pixels with a device pixel ratio,
        // so drawing is done in points.
        window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    platform::Preferences::resetAll();
    return image;
}

}  // namespace

QImage renderFlagClocks(double scale) {
    return renderFloating(
        scale, QStringLiteral("Floating: 1 1 1 1 0 0 3 101 96.000 8.000 1.000 1 1 0 1 0 0 0 1 1"),
        {location(QStringLiteral("Paris"), QStringLiteral("France"),
                  QStringLiteral("Europe/Paris")),
         location(QStringLiteral("Tokyo"), QStringLiteral("Japan"), QStringLiteral("Asia/Tokyo")),
         location(QStringLiteral("Kathmandu"), QStringLiteral("Nepal"),
                  QStringLiteral("Asia/Kathmandu")),
         location(QStringLiteral("New York"), QStringLiteral("USA"),
                  QStringLiteral("America/New_York"))});
}

// The same steps as renderFloating, with its own states string and only Paris and Tokyo passed
// straight to the controller.
QImage renderFloatingClocks(double scale) {
    platform::Preferences::install(
        std::make_unique<platform::MemoryPreferenceStore>(appTalvor4Prefs));
    QImage image;
    {
        platform::UserDefaults defaults(PreferenceDomain::store());
        PreferenceDomain::store().setValue(keys::Floater, QVariant(true));
        PreferenceDomain::store().setValue(
            keys::FloatingStates,
            QStringLiteral("Floating: 1 1 1 1 0 0 9 1 128.000 8.000 1.000 1 1 1 1 0 0 0 1 1"));
        StillClock clock;
        TalvorFloatingClockCtrl clocks(clock, defaults, [](const QString&) {});
        clocks.LoadFloatingOptions();
        clocks.TimeZoneFloating({location(QStringLiteral("Paris"), QStringLiteral("France"),
                                          QStringLiteral("Europe/Paris")),
                                 location(QStringLiteral("Tokyo"), QStringLiteral("Japan"),
                                          QStringLiteral("Asia/Tokyo"))});
        clocks.updateFoatingClockTime();
        TimeZoneWindow* window = clocks.tzWin();
        image =
            QImage((QSizeF(window->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // A desktop-like grey behind the transparent window.
        image.fill(QColor(0x5B, 0x6B, 0x7A));
        window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    platform::Preferences::resetAll();
    return image;
}

QImage renderClockFaces(double scale) {
    constexpr int kSize = 96;
    constexpr int kColumns = 7;
    // Seven columns by three rows of 96-point cells give 21 places, one for each type from 1 to
    // 21.
    QImage image(QSize(kColumns * kSize, 3 * kSize) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QTimeZone zone = QTimeZone::utc();
    const Date time = Date::fromQDateTime(QDateTime(QDate(2025, 3, 4), QTime(10, 10, 30), zone));
    for (int type = 1; type <= 21; ++type) {
        TalvorClockCell cell(CalendarDate{time, zone});
        cell.SetClockType(type);
        cell.SetAnalogSecHand(1);
        cell.SetShowAMPM(0);
        const int i = type - 1;
        // With i = type - 1, the column is i % 7 and the row is i / 7, each cell inset 4 points to
        // an 88-point square. Type 10 gives i 9, so x 196 and y 100.
        cell.drawWithFrame(painter, QRectF((i % kColumns) * kSize + 4, (i / kColumns) * kSize + 4,
                                           kSize - 8, kSize - 8));
    }
    return image;
}

}  // namespace talvor::shot
