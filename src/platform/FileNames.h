#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace talvor::platform {

// File names as the kernel keeps them: bytes, UTF-8 for most names but not for all (a name
// made under a Latin-1 locale, an archive from another system). A name's bytes that are not
// UTF-8 are carried one each as U+DC80..U+DCFF (lone low surrogates, which no UTF-8 decodes
// to), so that a name read from a folder names the same file again. QFile::decodeName turns
// them into U+FFFD, and the file so named does not exist.
QString decodeFileName(QByteArrayView bytes);
// The bytes of a name or path `decodeFileName` gave (for any other text, its UTF-8).
QByteArray encodeFileName(QStringView name);

}  // namespace talvor::platform
