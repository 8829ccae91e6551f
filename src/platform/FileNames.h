#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace talvor::platform {

// File names as the kernel keeps them: bytes, UTF-8 for most names but not for all (a name
// made under a Latin-1 locale, an archive from another system). A name's bytes that are not
// UTF-8 are carried one each as U+DC80..U+DCFF (lone low surrogates, which no UTF-8 decodes
// to), so that a name read from a folder names the same file again. QFile::decodeName turns
// them into U+FFFD, and the file so named does not exist.
QString decodeFileName(QByteArrayView bytes);
// The bytes of a name or path `decodeFileName` gave (for any other text, its UTF-8).
QByteArray encodeFileName(QStringView name);

// What an entry of a folder is, links followed.
enum class EntryKind { File, Folder, Other };

struct FolderEntry {
    QString name;  // as decodeFileName gives it
    EntryKind kind = EntryKind::Other;
    bool link = false;  // the entry itself is a symbolic link
};

// The entries of `folder` but "." and "..", unsorted, at most `most` (all when negative), names
// kept byte for byte (see decodeFileName); an entry that cannot be examined is of kind Other.
// None when the folder cannot be read, with the reason in `error` (an errno value). For user
// data: Qt's listings decode names through QFile::decodeName.
std::optional<QList<FolderEntry>> readFolder(const QString& folder, int* error = nullptr,
                                             qsizetype most = -1);
// The name or path for a person to read: bytes that are not UTF-8 shown as U+FFFD.
QString readableFileName(QStringView name);

}  // namespace talvor::platform
