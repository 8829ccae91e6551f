#pragma once

#include <thread>

namespace talvor {

// Loads, on a thread of its own, the ICU data the strip's first texts need (the locale's
// calendar, date symbols and number formats), while the main thread opens the display. ICU
// keeps what it loaded in caches of its own, shared by every thread, so the main thread's
// first formatters are made from them. Made before the application: it settles ICU's default
// locale from the environment as the application would. Waits for the thread when destroyed.
class IcuWarmUp {
  public:
    IcuWarmUp();
    ~IcuWarmUp();
    IcuWarmUp(const IcuWarmUp&) = delete;
    IcuWarmUp& operator=(const IcuWarmUp&) = delete;

  private:
    std::thread thread_;
};

}  // namespace talvor
