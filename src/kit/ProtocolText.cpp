/*
 * Reads numbers under a C locale made once and kept for the program's life, whatever the process
 * locale is.
 */
#include "kit/ProtocolText.h"

#include <cstdlib>

namespace talvor::kit {

locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

double strtodInC(const char* text, char** end) {
    return strtod_l(text, end, cLocale());
}

}  // namespace talvor::kit
