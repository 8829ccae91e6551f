#include "ProgramIcon.h"

#include "Paths.h"
#include "Preferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

namespace talvor::platform {
namespace {

// The sizes the build renders, largest last.
constexpr std::array<int, 8> kSizes = {16, 22, 24, 32, 48, 64, 128, 256};

QString besideTheData(int size) {
    return Paths::dataRootDirOf(QCoreApplication::applicationFilePath()) +
           QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + kMainBundleIdentifier +
           QStringLiteral(".png");
}

// The icon's files by their side, each read when a size is asked for and let go: every window
// hands the window manager each size once, and keeping them all decoded for the whole run
// (as an icon made of files or from the theme does) holds a third of a megabyte.
class IconFiles final : public QIconEngine {
  public:
    explicit IconFiles(QMap<int, QString> files) : files_(std::move(files)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min({size.width(), size.height(), files_.lastKey()});
        return {side, side};
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize wanted = actualSize(size, mode, state);
        // The smallest file no smaller than asked for, scaled down if it must be.
        const auto file = files_.lowerBound(wanted.width());
        // Read as an image: a pixmap read from a file stays in Qt's pixmap cache. Read as PNG
        // only: a reader that may guess loads every image plug-in (and Qt SVG) to ask each one
        // first, even when told the format.
        QImageReader reader(file != files_.end() ? file.value() : files_.last(), "png");
        reader.setAutoDetectImageFormat(false);
        QPixmap read = QPixmap::fromImage(reader.read());
        if (!read.isNull() && read.size() != wanted) {
            read = read.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return read;
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : files_.keys()) {
            sizes << QSize(side, side);
        }
        return sizes;
    }
    QIconEngine* clone() const override { return new IconFiles(files_); }
    QString key() const override { return QStringLiteral("talvor-icon-files"); }
    bool isNull() override { return files_.isEmpty(); }

  private:
    QMap<int, QString> files_;
};

}  // namespace

QIcon ProgramIcon::icon() {
    QMap<int, QString> files;
    for (const int size : kSizes) {
        if (const QString file = besideTheData(size); QFileInfo::exists(file)) {
            files.insert(size, file);
        }
    }
    if (!files.isEmpty()) {
        return QIcon(new IconFiles(std::move(files)));
    }
    return QIcon::fromTheme(kMainBundleIdentifier);
}

void ProgramIcon::adoptAsApplicationIcon() {
    if (QGuiApplication::windowIcon().isNull()) {
        QGuiApplication::setWindowIcon(icon());
    }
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
