#pragma once

#include <clocale>
#include <string>

namespace talvor::kit::test {

// One category of the C library's locale set as a user's desktop sets it, until the object
// goes: the program runs under the user's locale. `installed()` is false when the locale is
// missing here (scripts/setup-deps installs both below).
class UserLocale {
  public:
    UserLocale(int category, const char* name)
        : category_(category), previous_(std::setlocale(category, nullptr)) {
        installed_ = std::setlocale(category, name) != nullptr;
    }
    ~UserLocale() { std::setlocale(category_, previous_.c_str()); }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    bool installed() const { return installed_; }

  private:
    int category_;
    std::string previous_;
    bool installed_ = false;
};

// Numbers written with decimal commas.
inline constexpr const char* kCommaDecimalLocale = "de_DE.UTF-8";
// Where the lower case of I is a dotless i, which the C library cannot give as one byte, so
// tolower('I') stays 'I'.
inline constexpr const char* kTurkishLocale = "tr_TR.UTF-8";

}  // namespace talvor::kit::test
