#pragma once

#include <locale.h>

namespace talvor::kit {

// The C locale, made once. The application runs under the user's locale, whose numbers may
// be written with decimal commas; texts the kit reads and writes never are.
locale_t cLocale();

// strtod as the C locale reads a number ("2.5" is 2.5 under every locale).
double strtodInC(const char* text, char** end);

}  // namespace talvor::kit
