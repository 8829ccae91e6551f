#include "ProgramIcon.h"

#include "Paths.h"
#include "Preferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <array>

namespace talvor::platform {
namespace {

// The sizes the build renders, largest last.
constexpr std::array<int, 8> kSizes = {16, 22, 24, 32, 48, 64, 128, 256};

QString besideTheData(int size) {
    return Paths::dataRootDirOf(QCoreApplication::applicationFilePath()) +
           QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + kMainBundleIdentifier +
           QStringLiteral(".png");
}

}  // namespace

QIcon ProgramIcon::icon() {
    if (QIcon::hasThemeIcon(kMainBundleIdentifier)) {
        return QIcon::fromTheme(kMainBundleIdentifier);
    }
    QIcon icon;
    for (const int size : kSizes) {
        if (const QString file = besideTheData(size); QFileInfo::exists(file)) {
            icon.addFile(file, QSize(size, size));
        }
    }
    return icon;
}

QString ProgramIcon::forNotifications() {
    if (QIcon::hasThemeIcon(kMainBundleIdentifier)) {
        return kMainBundleIdentifier;
    }
    if (const QString file = besideTheData(kSizes.back()); QFileInfo::exists(file)) {
        return QUrl::fromLocalFile(file).toString();
    }
    // A notification service with the program's theme icon installed still finds it.
    return kMainBundleIdentifier;
}

}  // namespace talvor::platform
