#pragma once

#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

class QWidget;

namespace talvor {

// The user manual installed with the program: share/talvor/manual/index.html in the
// program's data folder, one section per window or pane. Help opens it through the desktop,
// so it works offline and matches the installed version.
class Manual {
  public:
    // The places the program opens the manual at.
    enum class Section {
        Contents,
        TimeMenu,
        DateMenu,
        MenuItems,
        Chimes,
        SetTimeZone,
        LightDark,
        MenubarCalendar,
        ApplicationsMenu,
        About,
        CreateAlarm,
        FloatingClocks,
        GlobalScheduler,
        LocationPicker,
        Take5,
        CountdownTimer,
        General,
    };
    static constexpr std::array kSections = {
        Section::Contents,        Section::TimeMenu,        Section::DateMenu,
        Section::MenuItems,       Section::Chimes,          Section::SetTimeZone,
        Section::LightDark,       Section::MenubarCalendar, Section::ApplicationsMenu,
        Section::About,           Section::CreateAlarm,     Section::FloatingClocks,
        Section::GlobalScheduler, Section::LocationPicker,  Section::Take5,
        Section::CountdownTimer,  Section::General,
    };

    // The id of the section's heading in the manual ("pane-chimes").
    static QString anchor(Section section);
    // Where the manual's page is, whether or not it is installed.
    static QString indexPath();
    // The section as a file: URL with the anchor; none when the manual is not installed.
    static std::optional<QUrl> url(Section section);
    // Shows a page in the desktop's browser or viewer; false when none could be started.
    using Opener = std::function<bool(const QUrl& url)>;
    // Opens the manual at `section` through `opener` (empty: the desktop's, through the
    // workspace). A missing manual is one log line and a box on `window` saying where it
    // belongs, and nothing opens: false then. When no
    // browser or viewer starts, at once or as the desktop's opener says later, the user is
    // told so on `window` (the one he asked from; null: a window of its own), with the page to
    // open by hand.
    static bool open(Section section, const Opener& opener = {}, QWidget* window = nullptr);
    // Tells the user on `window` (null: a window of its own) that nothing could show the
    // manual's `page`, and where it is.
    static void sayNotOpened(const QUrl& page, QWidget* window);
    // Tells the user on `window` (null: a window of its own) that the manual is not installed.
    static void sayNotInstalled(QWidget* window);
};

}  // namespace talvor
