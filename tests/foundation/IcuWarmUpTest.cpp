#include "foundation/IcuWarmUp.h"

#include <QByteArray>

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace talvor {
namespace {

struct Environment {
    const char* lcAll;  // nullptr: not set
    const char* lcMessages;
    const char* lang;
    const char* icuLocale;  // ICU's default locale once the application took the environment's
};

// Runs in a process of its own: ICU settles its default locale once per process. The warm-up
// starts, as in the program, while the C library's locale is still "C"; its thread is given
// time to run before the application sets the locale from the environment.
void startUpIn(const Environment& env) {
    const auto put = [](const char* name, const char* value) {
        if (value != nullptr) {
            qputenv(name, QByteArray(value));
        } else {
            qunsetenv(name);
        }
    };
    put("LC_ALL", env.lcAll);
    put("LC_MESSAGES", env.lcMessages);
    put("LANG", env.lang);
    std::setlocale(LC_ALL, "C");
    {
        const IcuWarmUp warmUp;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::setlocale(LC_ALL, "");  // as the application's constructor does
    }
    const char* name = icu::Locale::getDefault().getName();
    std::fprintf(stderr, "ICU's default locale: '%s'\n", name);
    std::exit(std::strcmp(name, env.icuLocale) == 0 ? 0 : 1);
}

// An empty LC_ALL or LC_MESSAGES counts as unset for the C library, not for ICU's reading of the
// environment: the locale ICU takes is the C library's, whenever the warm-up's thread runs.
TEST(foundationIcuWarmUp, IcuTakesTheLocaleTheApplicationSetFromTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Environment cases[] = {
        {"", nullptr, "C.UTF-8", "en_US_POSIX"},
        {nullptr, "", "C.UTF-8", "en_US_POSIX"},
        {nullptr, nullptr, "C.UTF-8", "en_US_POSIX"},
    };
    for (const Environment& env : cases) {
        SCOPED_TRACE(std::string("LC_ALL ") + (env.lcAll ? env.lcAll : "(unset)") +
                     ", LC_MESSAGES " + (env.lcMessages ? env.lcMessages : "(unset)"));
        EXPECT_EXIT(startUpIn(env), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace talvor
