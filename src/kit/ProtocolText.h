#pragma once

#include <locale.h>

namespace talvor::kit {

// The application runs under the user's locale, whose numbers may be written with decimal
// commas and whose lower case of I may not be i (Turkish). Texts of protocols and files read
// the same under every locale: these read them as the C locale does.

// The C locale, made once.
locale_t cLocale();

// strtod as the C locale reads a number ("2.5" is 2.5 under every locale).
double strtodInC(const char* text, char** end);

// The lower case of an ASCII letter; every other byte as it is.
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace talvor::kit
