/*
 * Loads, edits and renders the menu-bar format lists. load tries the user's property list, then
 * the system-wide one, each through readFile, which limits the size and checks for an array of
 * strings; failing both, it uses the built-in list. A damaged user file is moved aside. add and
 * remove change a copy of the entries and pass it to write, which sets entries_ and source_ only
 * after the file is written, so a failure leaves the object as it was. Static helpers map pop-up
 * indexes to entries, and renderFormatEntry formats an entry through ICU patterns, splitting
 * composite date entries at kFormatPieceMarker.
 */
#include "FormatList.h"

#include "IcuDates.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>

namespace talvor {
namespace {

QString withLowerCaseMarks(QString text) {
    // Matches case and the dot: "PM." becomes "p.m.", while a bare "PM" is left alone.
    text.replace(QLatin1String("AM."), QLatin1String("a.m."));
    text.replace(QLatin1String("PM."), QLatin1String("p.m."));
    return text;
}

}  // namespace

const QStringList& formatArr() {
    // Built once on first use, and the same list is returned to every caller.
    static const QStringList patterns = {
        QStringLiteral("EEEE"),   QStringLiteral("E"),     QStringLiteral("EEE"),
        QStringLiteral("EEEEEE"), QStringLiteral("EEEEE"), QStringLiteral("D"),
        QStringLiteral("DD"),     QStringLiteral("DDD"),   QStringLiteral("MMMM"),
        QStringLiteral("MMM"),    QStringLiteral("MMMMM"), QStringLiteral("MM"),
        QStringLiteral("M"),      QStringLiteral("w"),     QStringLiteral("ww"),
        QStringLiteral("d"),      QStringLiteral("dd"),    QStringLiteral("W"),
        QStringLiteral("yyyy"),   QStringLiteral("yy"),    QStringLiteral("F"),
        QStringLiteral("FF"),     QStringLiteral("G"),     QStringLiteral("GGGG"),
        QStringLiteral("GGGGG"),  QStringLiteral("Q"),     QStringLiteral("QQ"),
        QStringLiteral("QQQ"),    QStringLiteral("QQQQ"),  QStringLiteral("d/M/yy"),
        QStringLiteral("M/d/yy"),
    };
    return patterns;
}

QString FormatList::fileName(Kind kind) {
    return kind == Kind::Time ? QStringLiteral("TimeFormats.plist")
                              : QStringLiteral("DateFormats.plist");
}

QString FormatList::userPath(Kind kind) {
    return QDir(platform::Paths::dataDir()).filePath(fileName(kind));
}

QString FormatList::systemPath(Kind kind) {
    return QDir(platform::Paths::systemDataDir()).filePath(fileName(kind));
}

const QStringList& FormatList::builtIn(Kind kind) {
    // Kept equal to resources/TimeFormats.plist and resources/DateFormats.plist.
    static const QStringList time = {
        QStringLiteral("hh:mm:ss a"), QStringLiteral("hh:mm a"),   QStringLiteral("h:mm a"),
        QStringLiteral("h:mm:ss a"),  QStringLiteral("HH:mm"),     QStringLiteral("HH:mm:ss"),
        QStringLiteral("-----"),      QStringLiteral("h:mm a z"),  QStringLiteral("HH:mm z"),
        QStringLiteral("EEE h:mm a"), QStringLiteral("EEE HH:mm"),
    };
    static const QStringList date = {
        QStringLiteral("EEE dd MMM"),       QStringLiteral("EEE MMM d"),
        QStringLiteral("EEEE, MMMM d"),     QStringLiteral("d MMM yyyy"),
        QStringLiteral("dd/MM/yy"),         QStringLiteral("MM/dd/yy"),
        QStringLiteral("yyyy-MM-dd"),       QStringLiteral("-----"),
        QStringLiteral("EEEE$*&, $*&d$*&"), QStringLiteral("MMM$*& $*&d$*&, $*&yyyy$*&"),
        QStringLiteral("Week $*&w$*&"),
    };
    return kind == Kind::Time ? time : date;
}

std::optional<QStringList> FormatList::readFile(const QString& path, bool* damaged) {
    // Cleared first, so the caller sees only this read's verdict.
    if (damaged != nullptr) {
        *damaged = false;
    }
    const platform::BoundedRead read = platform::readRegularFile(path, platform::kSmallFileCap);
    if (!read.bytes) {
        return std::nullopt;  // a refusal other than a missing file is logged by the reader
    }
    QString why;
    const std::optional<QVariant> root = platform::PropertyList::parse(*read.bytes, &why);
    // A root that parses but is not an array, such as a dictionary, counts as damaged.
    if (!root || root->typeId() != QMetaType::QVariantList) {
        platform::log(QStringLiteral("Format list %1 is not a list of formats%2")
                          .arg(path, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        if (damaged != nullptr) {
            *damaged = true;
        }
        return std::nullopt;
    }
    QStringList entries;
    for (const QVariant& entry : root->toList()) {
        // One entry that is not text rejects the whole file instead of being skipped.
        if (entry.typeId() != QMetaType::QString) {
            platform::log(
                QStringLiteral("Format list %1 holds an entry that is not text").arg(path));
            if (damaged != nullptr) {
                *damaged = true;
            }
            return std::nullopt;
        }
        entries << entry.toString();
    }
    // An empty array comes back as an empty list, not as none; load then moves on to the next
    // source without calling it damaged.
    return entries;
}

FormatList FormatList::load(Kind kind) {
    FormatList list;
    list.kind_ = kind;
    // The user's copy comes first, so it hides the system-wide list.
    for (const QString& path : {userPath(kind), systemPath(kind)}) {
        bool damaged = false;
        const std::optional<QStringList> entries = readFile(path, &damaged);
        // An empty list is passed over, the same as a missing one.
        if (entries && !entries->isEmpty()) {
            list.entries_ = *entries;
            list.source_ = path;
            return list;
        }
        // The user's own list that reads but makes no sense is kept, and said: the next
        // change would otherwise write the shipped list over it. One refused (its
        // permissions, its size) is the reader's to say, and not damaged.
        if (damaged && path == userPath(kind)) {
            // An empty path back means the move failed and the file is still in place.
            const QString aside = platform::moveAsideCorrupt(path);
            platform::log(
                aside.isEmpty()
                    ? QStringLiteral("Format list %1 could not be moved aside").arg(path)
                    : QStringLiteral("Format list %1 moved aside to %2").arg(path, aside));
        }
    }
    // source_ stays empty, which marks the built-in list.
    list.entries_ = builtIn(kind);
    return list;
}

QString FormatList::translateDateFormatStr(int index, const QStringList& list,
                                           const QString& fallback) {
    // With three entries, index 5 gives entry 0 and index -1 gives `fallback`.
    if (list.isEmpty() || index < 0) {
        return fallback;
    }
    return index < list.size() ? list.at(index) : list.front();
}

std::optional<int> FormatList::indexOfPattern(const QStringList& list, const QString& pattern) {
    if (list.isEmpty()) {
        return std::nullopt;
    }
    // A missing or empty pattern selects the last item: 3 in a list of four.
    const qsizetype i = pattern.isEmpty() ? -1 : list.indexOf(pattern);
    return static_cast<int>(i >= 0 ? i : list.size() - 1);
}

std::optional<int> FormatList::nearestPattern(const QStringList& list, int index) {
    if (list.isEmpty()) {
        return std::nullopt;
    }
    // The empty check above keeps the upper bound at 0 or more, so the clamp is valid. Index 10 in
    // a four-entry list starts at 3.
    const int start = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    // Searches toward the end first: in ["a", "-", "-", "b"], index 1 gives 3; in ["a", "-"],
    // index 1 gives 0.
    for (int i = start; i < list.size(); ++i) {
        if (!isSeparator(list.at(i))) {
            return i;
        }
    }
    for (int i = start - 1; i >= 0; --i) {
        if (!isSeparator(list.at(i))) {
            return i;
        }
    }
    // Only separators are left, so there is no pattern to select.
    return std::nullopt;
}

bool FormatList::write(const QStringList& entries, QString* error) {
    const QString path = userPath(kind_);
    // The data folder may not exist before the first change.
    if (!platform::Paths::makePath(platform::Paths::dataDir())) {
        if (error != nullptr) {
            *error = QStringLiteral("cannot create the folder %1").arg(platform::Paths::dataDir());
        }
        return false;
    }
    QVariantList root;
    for (const QString& entry : entries) {
        root << entry;
    }
    const std::optional<QByteArray> bytes =
        platform::PropertyList::serialize(root, platform::PropertyList::Format::Xml, error);
    // If either serialising or writing fails, the result is false and the members are untouched.
    if (!bytes || !platform::writeFileAtomically(path, *bytes, error)) {
        return false;
    }
    // Only now does the object match the file, and it now reads as the user's copy.
    entries_ = entries;
    source_ = path;
    return true;
}

bool FormatList::add(const QString& pattern, QString* error) {
    // A pattern starting with "-" would read back as a separator, so it is refused too.
    if (pattern.isEmpty() || isSeparator(pattern)) {
        if (error != nullptr) {
            *error = QStringLiteral("an empty format or a separator is not added");
        }
        return false;
    }
    QStringList changed = entries_;
    changed << pattern;
    return write(changed, error);
}

bool FormatList::remove(int index, QString* error) {
    if (index < 0 || index >= entries_.size()) {
        if (error != nullptr) {
            *error = QStringLiteral("no format at %1").arg(index);
        }
        return false;
    }
    // A separator can always be removed; a pattern only while another one remains. In ["HH:mm",
    // "-----"], index 0 is refused and index 1 is allowed.
    const auto patterns = std::count_if(entries_.cbegin(), entries_.cend(),
                                        [](const QString& e) { return !isSeparator(e); });
    if (!isSeparator(entries_.at(index)) && patterns <= 1) {
        if (error != nullptr) {
            *error = QStringLiteral("the last format of the list is kept");
        }
        return false;
    }
    QStringList changed = entries_;
    changed.removeAt(index);
    return write(changed, error);
}

QString formatWithPattern(const QString& pattern, Date now, const QTimeZone& zone) {
    // An empty pattern gives empty text without creating an ICU formatter.
    if (pattern.isEmpty()) {
        return QString();
    }
    const std::unique_ptr<icu::SimpleDateFormat> format =
        IcuDates::createPatternFormat(pattern, zone);
    return format ? IcuDates::format(*format, now) : QString();
}

QString renderFormatEntry(FormatList::Kind kind, const QString& entry, Date now,
                          const QTimeZone& zone) {
    if (FormatList::isSeparator(entry)) {
        // Separator rows are shown as written, never formatted.
        return entry;
    }
    // Time entries, and date entries without a marker, are one pattern.
    if (kind == FormatList::Kind::Time || !entry.contains(kFormatPieceMarker)) {
        return withLowerCaseMarks(formatWithPattern(entry, now, zone));
    }
    QString text;
    // "EEEE$*&, $*&d$*&" splits into "EEEE", ", ", "d" and "". The first and third are formatted;
    // the literal ", " and the trailing empty piece are copied without the a.m./p.m. change.
    for (const QString& piece : entry.split(kFormatPieceMarker)) {
        text += formatArr().contains(piece)
                    ? withLowerCaseMarks(formatWithPattern(piece, now, zone))
                    : piece;
    }
    return text;
}

}  // namespace talvor
