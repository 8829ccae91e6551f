#pragma once

#include <QByteArray>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace talvor::test {

// A file (or, without contents, a folder) made under a name given as bytes, such as one that is
// not UTF-8 (made under a Latin-1 locale, unpacked from an old archive), removed with all it
// holds when the object goes: Qt's own removal of a temporary folder cannot name it.
class ByteNamed {
  public:
    ByteNamed(QByteArray path, const std::optional<QByteArray>& contents) : path_(std::move(path)) {
        if (!contents) {
            made_ = ::mkdir(path_.constData(), 0755) == 0;
            return;
        }
        std::FILE* file = std::fopen(path_.constData(), "wb");
        if (file == nullptr) {
            return;
        }
        made_ = std::fwrite(contents->constData(), 1, static_cast<size_t>(contents->size()),
                            file) == static_cast<size_t>(contents->size());
        made_ = std::fclose(file) == 0 && made_;
    }
    ~ByteNamed() {
        std::error_code ignored;
        std::filesystem::remove_all(std::string(path_.constData()), ignored);
    }
    ByteNamed(const ByteNamed&) = delete;
    ByteNamed& operator=(const ByteNamed&) = delete;

    const QByteArray& path() const { return path_; }
    bool made() const { return made_; }

  private:
    QByteArray path_;
    bool made_ = false;
};

}  // namespace talvor::test
