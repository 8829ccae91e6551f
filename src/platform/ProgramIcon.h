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
    // Makes icon() the application's, for every window made after and those open, unless the
    // application has one. The strip's first frame comes first: handing the window manager
    // every size of the icon took a tenth of the time to it.
    static void adoptAsApplicationIcon();
    // For a notification's app_icon: the theme's name where the theme has it, else the file.
    static QString forNotifications();
};

}  // namespace talvor::platform
