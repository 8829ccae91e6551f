#pragma once

#include <memory>

namespace talvor {
class AppearanceService;
namespace platform {
class UserDefaults;
}
}  // namespace talvor

namespace talvor::shot {

// The desktop's look for every scene of a run, light or dark, as a desktop of that look gives
// it to the program: its palette, and "Dark" in the defaults the windows read. Never the look
// of the desktop the tool runs on, and nothing of it remembered.
class SceneAppearance {
  public:
    explicit SceneAppearance(bool dark);
    ~SceneAppearance();
    SceneAppearance(const SceneAppearance&) = delete;
    SceneAppearance& operator=(const SceneAppearance&) = delete;

    static bool isDark();
    // For scenes with defaults of their own: the look the program's own defaults carry.
    static void giveTo(platform::UserDefaults& defaults);

  private:
    std::unique_ptr<AppearanceService> service_;
};

}  // namespace talvor::shot
