/*
 * Picks a noun's form by count, the singular only for 1 and -1, and prefixes the count for
 * counted().
 */
#include "Plural.h"

namespace talvor::Plural {

QString form(std::int64_t count, const QString& singular, const QString& plural) {
    if (count == 1 || count == -1) {
        return singular;
    }
    // With count 2: ("minute", empty) gives "minutes", ("child", "children") gives "children".
    return plural.isEmpty() ? singular + QLatin1Char('s') : plural;
}

QString counted(std::int64_t count, const QString& singular, const QString& plural) {
    return QString::number(count) + QLatin1Char(' ') + form(count, singular, plural);
}

}  // namespace talvor::Plural
