/*
 * Reads, checks and writes the files that carry location records in and out of the program. `read`
 * turns away a missing path or a directory, then loads at most the byte limit and passes the bytes
 * to `fromBytes`. `fromBytes` parses them as a property list under the row limit, keeps the
 * entries shaped like location records and counts the rest as rejected. Every refusal returns
 * nullopt, fills `problem` with a sentence for the user when one is asked for, and often logs the
 * cause. `write` serializes the table as an XML property list and hands it to
 * `writeFileAtomically`.
 */
#include "LocationTransfer.h"

#include "foundation/Plural.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QFileInfo>

namespace talvor::LocationTransfer {

// An entry passes when it is a non-empty list whose present fields from kNote through kZone are
// strings and whose present flag fields are bools or the empty string. Fields past the end are not
// required and fields before kNote are not looked at, so a one-element list passes.
bool isImportableRecord(const QVariant& entry) {
    if (entry.typeId() != QMetaType::QVariantList) {
        return false;
    }
    const QVariantList rec = entry.toList();
    if (rec.isEmpty()) {
        return false;
    }
    for (int i = LocationRecord::kNote; i <= LocationRecord::kZone && i < rec.size(); ++i) {
        if (rec.at(i).typeId() != QMetaType::QString) {
            return false;
        }
    }
    // Padding written before a later flag was set leaves "" in an earlier flag's place.
    for (int i : {int(LocationRecord::kInTimeMenu), int(LocationRecord::kFloating)}) {
        if (i < rec.size() && rec.at(i).typeId() != QMetaType::Bool &&
            rec.at(i) != QVariant(QString())) {
            return false;
        }
    }
    return true;
}

std::optional<Imported> fromBytes(const QByteArray& bytes, const Limits& limits, QString* problem) {
    if (problem != nullptr) {
        problem->clear();
    }
    // The size is checked before any parsing, so an oversized buffer is never handed to the
    // parser.
    if (bytes.size() > limits.maxBytes) {
        if (problem != nullptr) {
            *problem = QStringLiteral("The file is larger than %1, the most one import takes.")
                           .arg(platform::sizeText(limits.maxBytes));
        }
        return std::nullopt;
    }
    // The row limit bounds every list in the file, the records' own too; it is checked while
    // reading, so a file beyond it is refused before its rows are built.
    platform::PropertyList::Refusal refusal;
    const std::optional<QVariant> parsed =
        platform::PropertyList::parse(bytes, {limits.maxRows}, &refusal);
    // A set `refusal.entries` means the parser stopped at the row limit, which gets its own
    // message with the count found; any other parse failure falls through to the generic message
    // below.
    if (!parsed && refusal.entries) {
        platform::log(QStringLiteral("Importing Locations: %1 entries, more than %2")
                          .arg(*refusal.entries)
                          .arg(limits.maxRows));
        if (problem != nullptr) {
            *problem = QStringLiteral("The file holds %1 entries; one import takes at most %2.")
                           .arg(*refusal.entries)
                           .arg(limits.maxRows);
        }
        return std::nullopt;
    }
    // A file that parses but whose top level is not a list is refused like one that does not
    // parse; `refusal.message` goes only to the log, never to the user.
    if (!parsed || parsed->typeId() != QMetaType::QVariantList) {
        platform::log(
            QStringLiteral("Importing Locations: not a list of locations %1").arg(refusal.message));
        if (problem != nullptr) {
            *problem = QStringLiteral("It is not a list of locations exported by Talvor.");
        }
        return std::nullopt;
    }
    const QVariantList entries = parsed->toList();
    Imported imported;
    imported.records.reserve(entries.size());
    // Each entry is judged on its own, so one bad entry drops only itself and is counted in
    // `rejected` while the others still import.
    for (const QVariant& entry : entries) {
        if (isImportableRecord(entry)) {
            imported.records.append(entry);
        } else {
            ++imported.rejected;
        }
    }
    // With no entry at all, `problem` stays empty; only when entries were present and all rejected
    // is the count given, for example three rejected entries yield a sentence naming those three.
    if (imported.records.isEmpty()) {
        if (problem != nullptr && imported.rejected > 0) {
            *problem = QStringLiteral("It holds %1, and none is a location Talvor can take.")
                           .arg(Plural::counted(imported.rejected, QStringLiteral("entry"),
                                                QStringLiteral("entries")));
        }
        return std::nullopt;
    }
    return imported;
}

std::optional<Imported> read(const QString& path, const Limits& limits, QString* problem) {
    if (problem != nullptr) {
        problem->clear();
    }
    const QFileInfo info(path);
    // A path that is missing or a directory returns nullopt with `problem` left cleared, so the
    // caller sees an empty reason for it.
    if (!info.exists() || info.isDir()) {
        platform::debugLog(QStringLiteral(" No locations - Path = %1").arg(path));
        return std::nullopt;
    }
    // The byte limit is enforced while reading; `fromBytes` repeats the check for bytes that
    // arrive by another way.
    const platform::BoundedRead file = platform::readRegularFile(path, limits.maxBytes);
    if (!file.bytes) {
        if (problem != nullptr && file.refusal == platform::ReadRefusal::TooLarge) {
            *problem = QStringLiteral("The file is larger than %1, the most one import takes.")
                           .arg(platform::sizeText(limits.maxBytes));
        } else if (problem != nullptr && file.refusal == platform::ReadRefusal::NotARegularFile) {
            *problem = QStringLiteral("It is not a regular file.");
        } else if (problem != nullptr) {
            *problem = QStringLiteral("It cannot be read: %1.").arg(file.reason);
        }
        return std::nullopt;
    }
    return fromBytes(*file.bytes, limits, problem);
}

bool write(const QString& path, const LocationTable& records, QString* error) {
    const std::optional<QByteArray> bytes = platform::PropertyList::serialize(
        QVariant(records), platform::PropertyList::Format::Xml, error);
    // When serializing fails the file is not touched, and `error` is filled by whichever of the
    // two steps failed.
    return bytes && platform::writeFileAtomically(path, *bytes, error);
}

}  // namespace talvor::LocationTransfer
