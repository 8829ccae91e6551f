#pragma once

#include <QIcon>
#include <QString>

namespace talvor::platform {

// The program's icon, as its menu entry names it: the files installed with it (in the data
// root beside the program: an install, a build tree, a moved copy), else the desktop's icon
// theme.
class ProgramIcon {
  public:
    // For the windows: every size there is.
    static QIcon icon();
    // For a notification's app_icon: the theme's name where the theme has it, else the file.
    static QString forNotifications();
};

}  // namespace talvor::platform
