#pragma once

#include <QString>

#include <cstdint>

// A count and its noun as English writes them: the singular for one (or minus one), the
// plural for every other count, zero included ("0 minutes", "1 minute", "2 minutes").
namespace talvor::Plural {

// The noun's form for `count`; an empty `plural` is the singular with an "s".
QString form(std::int64_t count, const QString& singular, const QString& plural = QString());

// The count in C-locale digits, a blank, then the noun's form for it.
QString counted(std::int64_t count, const QString& singular, const QString& plural = QString());

}  // namespace talvor::Plural
