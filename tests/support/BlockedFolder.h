#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <utility>

namespace talvor::test {

// A file standing where a folder should be, for as long as the object lives (or until
// unblock): nothing can be written into that folder, by root either.
class BlockedFolder {
  public:
    explicit BlockedFolder(QString folder) : folder_(std::move(folder)) {
        QDir(folder_).removeRecursively();
        QDir().mkpath(QFileInfo(folder_).absolutePath());
        QFile blocker(folder_);
        blocked_ = blocker.open(QIODevice::WriteOnly);
    }
    ~BlockedFolder() { unblock(); }
    BlockedFolder(const BlockedFolder&) = delete;
    BlockedFolder& operator=(const BlockedFolder&) = delete;

    bool blocked() const { return blocked_; }
    // True once the folder's place is free again.
    bool unblock() {
        if (blocked_ && QFile::remove(folder_)) {
            blocked_ = false;
        }
        return !blocked_;
    }

  private:
    QString folder_;
    bool blocked_ = false;
};

}  // namespace talvor::test
