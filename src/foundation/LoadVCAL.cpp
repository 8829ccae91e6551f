/*
 * Fills a menu with the calendar files of one folder, under a disabled "Your Calendars:" header.
 * Entries come in sorted order; hidden names, non-regular files and files this process cannot read
 * are left out. Each item is titled by the file name without its extension and holds the full path
 * as its represented object. The pop-up variant passes an empty action.
 */
#include "LoadVCAL.h"

#include "TalvorPlugin.h"

#include "platform/FileNames.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

namespace talvor::LoadVCAL {

void TalvorLoadVCAL(platform::Menu& menu, const platform::MenuAction& andAction,
                    const QString& calendarFolder) {
    // Turned off so the menu does not enable items by itself and the header's disabled state below
    // lasts.
    menu.setAutoenablesItems(false);
    // Names kept byte for byte: the item names the file whatever its name's encoding.
    QStringList names;
    // An empty folder name or a folder that cannot be read both give no entries, and so no header.
    for (const platform::FolderEntry& entry :
         calendarFolder.isEmpty()
             ? QList<platform::FolderEntry>()
             : platform::readFolder(calendarFolder).value_or(QList<platform::FolderEntry>())) {
        names << entry.name;
    }
    if (names.isEmpty()) {
        return;
    }
    names.sort();
    menu.addItemWithTitle(QStringLiteral("Your Calendars:"))->setEnabled(false);
    const QDir dir(calendarFolder);
    for (const QString& name : std::as_const(names)) {
        const QString path = dir.filePath(name);
        struct stat st {};
        const QByteArray bytes = platform::encodeFileName(path);
        // The header is already in the menu here, so a folder whose entries are all skipped still
        // shows it.
        if (name.startsWith(u'.') || ::stat(bytes.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::access(bytes.constData(), R_OK) != 0) {
            continue;
        }
        const QString extension = TalvorPlugin::pathExtension(name);
        // "Work.ics" has extension "ics" and is titled "Work"; a name with no extension keeps its
        // whole name.
        const QString title = extension.isEmpty() ? name : name.chopped(extension.size() + 1);
        auto item = menu.addItemWithTitle(platform::readableFileName(title), andAction);
        item->setRepresentedObject(path);
    }
}

}  // namespace talvor::LoadVCAL

namespace talvor::LoadPopUpVCAL {

void TalvorLoadVCALInPopUp(platform::Menu& popUpMenu, const QString& calendarFolder) {
    LoadVCAL::TalvorLoadVCAL(popUpMenu, {}, calendarFolder);
}

}  // namespace talvor::LoadPopUpVCAL
