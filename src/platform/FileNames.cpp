/*
 * Carries file names between the kernel's bytes and QString, so that bytes that are not valid
 * UTF-8 survive a round trip, each as one lone low surrogate, and lists folders with names decoded
 * this way. encodeFileName undoes decodeFileName, and readableFileName masks the same escapes for
 * display; isEscape is the one test both of them use.
 */
#include "FileNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace talvor::platform {
namespace {

// A byte b that is not decoded is carried as U+DC00 + b. Since sequenceLength gives ASCII a length
// of 1, only 0x80..0xFF are ever escaped: a lone 0xE9 becomes U+DCE9.
constexpr char16_t kEscapes = 0xDC00;

// The bytes a UTF-8 sequence starting with `lead` takes; 0 for a byte no sequence starts with.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0, 0xC1 and 0xF5 upward start no valid sequence, so they give 0 and are escaped.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

bool isEscape(QStringView name, qsizetype at) {
    const char16_t u = name[at].unicode();
    // A low surrogate right after a high one is half of a real character beyond U+FFFF and stays
    // text.
    return u >= kEscapes + 0x80 && u <= kEscapes + 0xFF &&
           (at == 0 || !QChar::isHighSurrogate(name[at - 1].unicode()));
}

}  // namespace

QString decodeFileName(QByteArrayView bytes) {
    if (bytes.isValidUtf8()) {
        return QString::fromUtf8(bytes);
    }
    QString out;
    out.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const qsizetype length = sequenceLength(lead);
        // A lead whose following bytes are missing or wrong is escaped alone, and the bytes after
        // it are tried afresh: C3 41 gives U+DCC3, then A.
        if (length > 0 && at + length <= bytes.size() && bytes.sliced(at, length).isValidUtf8()) {
            out += QString::fromUtf8(bytes.sliced(at, length));
            at += length;
        } else {
            out += QChar(static_cast<char16_t>(kEscapes + lead));
            ++at;
        }
    }
    return out;
}

QByteArray encodeFileName(QStringView name) {
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (isEscape(name, at)) {
            out += name.sliced(from, at - from).toUtf8();
            out += static_cast<char>(name[at].unicode() - kEscapes);
            from = at + 1;
        }
    }
    // With no escape met, out is still empty and the whole name is encoded at once.
    if (from == 0) {
        return name.toUtf8();
    }
    out += name.sliced(from).toUtf8();
    return out;
}

namespace {

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return EntryKind::File;
    }
    return S_ISDIR(mode) ? EntryKind::Folder : EntryKind::Other;
}

}  // namespace

std::optional<QList<FolderEntry>> readFolder(const QString& folder, int* error, qsizetype most) {
    DIR* dir = ::opendir(encodeFileName(folder).constData());
    if (dir == nullptr) {
        if (error != nullptr) {
            *error = errno;
        }
        return std::nullopt;
    }
    const int fd = ::dirfd(dir);
    QList<FolderEntry> out;
    // A `most` of 0 reads no entry.
    while (most < 0 || out.size() < most) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        FolderEntry e{decodeFileName(name), EntryKind::Other, entry->d_type == DT_LNK};
        struct stat st {};
        if (entry->d_type == DT_REG) {
            e.kind = EntryKind::File;
        } else if (entry->d_type == DT_DIR) {
            e.kind = EntryKind::Folder;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // When the type is unknown, a stat that does not follow links tells whether the entry
            // is a link. The stat that follows links gives the kind, so a dangling link stays
            // Other.
            if (entry->d_type == DT_UNKNOWN && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                e.link = S_ISLNK(st.st_mode);
            }
            if (::fstatat(fd, name, &st, 0) == 0) {
                e.kind = kindOf(st.st_mode);
            }
        }
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    return out;
}

QString readableFileName(QStringView name) {
    QString out = name.toString();
    for (qsizetype at = 0; at < out.size(); ++at) {
        if (isEscape(out, at)) {
            out[at] = QChar::ReplacementCharacter;
        }
    }
    return out;
}

}  // namespace talvor::platform
