#include "ZoneNames.h"

#include "IcuDates.h"

#include <QDir>
#include <QFileInfo>

#include <unicode/timezone.h>

namespace talvor::ZoneNames {
namespace {

// Longer than any zone name; a longer one (a damaged TZID) is not looked up at all.
constexpr qsizetype kLongestName = 128;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '+' || c == '.' || c == ':';
}

// A relative path of plain parts: Qt opens a zone's name as a file below the database's
// folder, so "../" would reach any file, a pipe that never answers included.
bool wellFormed(const QByteArray& id) {
    if (id.isEmpty() || id.size() > kLongestName) {
        return false;
    }
    for (const QByteArray& part : id.split('/')) {
        if (part.isEmpty() || part == "." || part == "..") {
            return false;
        }
        for (const char c : part) {
            if (!isNameCharacter(c)) {
                return false;
            }
        }
    }
    return true;
}

// Qt's own fixed-offset names, which no database holds: "UTC", "UTC+05:30".
bool isQtOffsetName(const QByteArray& id) {
    return id == "UTC" || (id.startsWith("UTC") && id.size() > 3 && (id[3] == '+' || id[3] == '-'));
}

}  // namespace

QString databaseFolder() {
    return QStringLiteral("/usr/share/zoneinfo");
}

QTimeZone systemZone(const QByteArray& id) {
    if (!wellFormed(id)) {
        return {};
    }
    if (!isQtOffsetName(id) && !id.contains('/') &&
        !QFileInfo(QDir(databaseFolder()).filePath(QString::fromLatin1(id))).isFile()) {
        return {};
    }
    QTimeZone zone(id);
    return zone.isValid() ? zone : QTimeZone();
}

QTimeZone zone(const QByteArray& id, const SystemDatabase& system) {
    if (QTimeZone named = system(id); named.isValid()) {
        return named;
    }
    for (const QByteArray& other : otherNames(id)) {
        if (QTimeZone same = system(other); same.isValid()) {
            return same;
        }
    }
    return {};
}

QTimeZone zone(const QString& id) {
    return zone(id.toUtf8());
}

QList<QByteArray> otherNames(const QByteArray& id) {
    QList<QByteArray> names;
    if (!wellFormed(id)) {
        return names;
    }
    const icu::UnicodeString name = icu::UnicodeString::fromUTF8(id.toStdString());
    icu::UnicodeString canonical;
    UBool known = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(name, canonical, known, status);
    if (U_FAILURE(status) || !known) {
        return names;
    }
    const auto add = [&](const icu::UnicodeString& other) {
        const QByteArray bytes = IcuDates::fromUnicode(other).toUtf8();
        if (!bytes.isEmpty() && bytes != id && !names.contains(bytes)) {
            names.append(bytes);
        }
    };
    add(canonical);
    // The zone's other names: those the system still holds where the canonical one is not
    // installed under that name (Asia/Calcutta, canonical to ICU, is Asia/Kolkata there).
    const int32_t count = icu::TimeZone::countEquivalentIDs(name);
    for (int32_t i = 0; i < count; ++i) {
        add(icu::TimeZone::getEquivalentID(name, i));
    }
    return names;
}

QString shown(const QString& name) {
    return QString(name).replace(QLatin1Char('_'), QLatin1Char(' '));
}

}  // namespace talvor::ZoneNames
