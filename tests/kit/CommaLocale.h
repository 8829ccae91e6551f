#pragma once

#include <clocale>
#include <string>

namespace talvor::kit::test {

// The C library's numeric locale set to one that writes decimal commas, as the application
// runs under a German desktop, until the object goes. `installed()` is false when the locale
// is missing here (scripts/setup-deps installs it).
class CommaLocale {
  public:
    CommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
        installed_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool installed() const { return installed_; }

  private:
    std::string previous_;
    bool installed_ = false;
};

}  // namespace talvor::kit::test
