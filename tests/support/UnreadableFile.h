#pragma once

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace talvor::test {

// A file of mode 000 for as long as the object lives (or until mend): the calling thread cannot
// read it, as root either. Root reads any file through two capabilities, which this thread does
// without meanwhile (its permitted set keeps them, so that they come back); other threads keep
// them. A file left by a run as another user reads the same way.
class UnreadableFile {
  public:
    explicit UnreadableFile(QString path) : path_(std::move(path)) {
        QFile::setPermissions(path_, {});
        if (::geteuid() == 0 && capabilities(false)) {
            dropped_ = true;
        }
        unreadable_ = !QFile(path_).open(QIODevice::ReadOnly);
    }
    ~UnreadableFile() { mend(); }
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

    // Whether the file cannot be read now (false where capabilities cannot be set aside).
    bool unreadable() const { return unreadable_; }
    // Its owner's read and write back, and the thread's capabilities.
    void mend() {
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        if (dropped_) {
            capabilities(true);
            dropped_ = false;
        }
        unreadable_ = false;
    }

  private:
    static constexpr unsigned kDacBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

    // Turns the two capabilities of this thread on or off; false when it cannot.
    static bool capabilities(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return false;
        }
        data[0].effective =
            on ? data[0].effective | (data[0].permitted & kDacBits) : data[0].effective & ~kDacBits;
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    QString path_;
    bool dropped_ = false;
    bool unreadable_ = false;
};

}  // namespace talvor::test
