#include "CountryFlags.h"

#include "foundation/LocationRecord.h"
#include "platform/BoundedFile.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <memory>

namespace talvor {

CountryFlags::CountryFlags(const QString& folder)
    : folder_(folder.isEmpty() ? platform::Paths::systemDataDir() : folder) {
    const platform::BoundedRead read = platform::readRegularFile(
        QDir(folder_).filePath(QStringLiteral("CountryCode.plist")), platform::kSmallFileCap);
    if (!read.bytes) {
        return;
    }
    const std::optional<QVariant> table = platform::PropertyList::parse(*read.bytes);
    if (!table) {
        return;
    }
    for (const QVariant& entry : table->toList()) {
        const QVariantList fields = LocationRecord::fields(entry);
        const QString iso = LocationRecord::text(fields, 0);
        const QString name = LocationRecord::text(fields, 1);
        if (iso.isEmpty() || name.isEmpty()) {
            continue;
        }
        // The first entry of a code carries the country's own name; later ones other names.
        const Country country{iso, byName_.value(iso.toLower(), Country{iso, name, {}}).name,
                              LocationRecord::text(fields, 2)};
        byName_.insert(iso.toLower(), country);
        if (!byName_.contains(name.toLower())) {
            byName_.insert(name.toLower(), country);
        }
    }
}

const CountryFlags& CountryFlags::shared() {
    // Read again only when the data folder moved (tests point it elsewhere).
    static std::unique_ptr<CountryFlags> flags;
    const QString folder = platform::Paths::systemDataDir();
    if (!flags || flags->folder_ != folder) {
        flags = std::make_unique<CountryFlags>(folder);
    }
    return *flags;
}

std::optional<CountryFlags::Country> CountryFlags::country(const QString& nameOrCode) const {
    const auto it = byName_.constFind(nameOrCode.trimmed().toLower());
    if (it == byName_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<QString> CountryFlags::flagPath(const QString& nameOrCode) const {
    const std::optional<Country> c = country(nameOrCode);
    if (!c) {
        return std::nullopt;
    }
    const QString path = QDir(folder_).filePath(QStringLiteral("Flags/%1.svg").arg(c->iso));
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    return path;
}

// Through Qt's SVG image plugin, loaded at the first flag: a start of the program does not
// load the SVG library for the few windows that show flags.
QImage CountryFlags::drawFlag(const QString& svgPath, int pixels) {
    if (pixels <= 0) {
        return {};
    }
    QImageReader reader(svgPath, "svg");
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty()) {
        return {};
    }
    // The flag covers the square, its middle kept.
    const QSize cover = natural.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(cover);
    reader.setScaledClipRect(
        QRect((cover.width() - pixels) / 2, (cover.height() - pixels) / 2, pixels, pixels));
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace talvor
