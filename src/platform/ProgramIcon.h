#pragma once

#include <QIcon>
#include <QString>

namespace talvor::platform {

// The program's icon, as its menu entry names it: from the desktop's icon theme where the
// program is installed, else from the data root beside the program (a build tree, a moved copy,
// an install outside the desktop's data folders).
class ProgramIcon {
  public:
    // For the windows: every size there is.
    static QIcon icon();
    // For a notification's app_icon: the theme's name where the theme has it, else the file.
    static QString forNotifications();
};

}  // namespace talvor::platform
