#pragma once

#include <QString>

namespace talvor::platform {

// An exclusive advisory lock (flock) on a lock file, held for the object's lifetime. Every
// copy of the program that writes a file takes the lock beside it first, so that their
// read-modify-writes never interleave. The lock file is made when missing and never removed
// (removing it would let two writers hold two different files).
class FileLock {
  public:
    // `NoLocking`: no lock can be had here (the lock file cannot be made, or the file system
    // cannot lock); the caller writes unlocked rather than never.
    enum class State { Locked, NoLocking, Busy };

    // Waits up to `waitMs` for another holder; `Busy` past it.
    FileLock(const QString& lockPath, int waitMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const { return state_; }

    // "<folder>/.<name>.lock": the lock of one file.
    static QString besideFile(const QString& file);

    // Whether flock's `error` means another holder, worth waiting for. NFS without its lock
    // daemon answers ENOLCK and some FUSE file systems EOPNOTSUPP, for ever: taken as busy,
    // they would refuse every write.
    static bool isHeldElsewhere(int error);

  private:
    int fd_ = -1;
    State state_ = State::Locked;
};

}  // namespace talvor::platform
