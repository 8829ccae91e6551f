#include "IcuWarmUp.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/putil.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <clocale>
#include <memory>
#include <system_error>

namespace talvor {

namespace {

void loadFirstTexts(const icu::Locale& locale) {
    // Only objects of this thread's own are made: no default is set, nothing is kept.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"EEE d MMM yyyy HH:mm"), locale, status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString text;
        format.format(0.0, text);
    }
}

}  // namespace

IcuWarmUp::IcuWarmUp() {
    // What ICU reads of the C library's locale and of the environment is read here, on this
    // thread: the application sets the locale and changes the environment while it is made
    // (DESKTOP_STARTUP_ID goes). ICU's default locale is the C library's messages locale as the
    // application sets it; read before, from the environment, an empty LC_ALL or LC_MESSAGES
    // would give ICU's root locale instead of LANG's.
    std::setlocale(LC_ALL, "");
    const icu::Locale locale = icu::Locale::getDefault();
    u_getDataDirectory();
    // The program adopts the system's zone rules as ICU's default later. Until then the default
    // is GMT, which needs no data: otherwise the thread would have ICU detect the host's zone and
    // read ICU's own zone tables for it, which nothing here uses.
    icu::TimeZone::adoptDefault(icu::TimeZone::getGMT()->clone());
    try {
        thread_ = std::thread(loadFirstTexts, locale);
    } catch (const std::system_error&) {
        // No thread to be had: the main thread loads the same data when it first needs it.
    }
}

IcuWarmUp::~IcuWarmUp() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace talvor
