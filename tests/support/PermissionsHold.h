#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace talvor::test {

// For the life of the object, files' permissions hold back the calling thread, and the threads
// it starts meanwhile, as they hold back any user: the tests run as root, whose leave to read
// and search any folder whatever its mode would hide what a folder of mode 000 does to a user.
// Only the thread's effective set changes; the leave is taken back at the end.
class PermissionsHold {
  public:
    PermissionsHold() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        held[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        changed_ = ::syscall(SYS_capset, &header_, held) == 0;
    }
    ~PermissionsHold() {
        if (changed_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    PermissionsHold(const PermissionsHold&) = delete;
    PermissionsHold& operator=(const PermissionsHold&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool changed_ = false;
};

}  // namespace talvor::test
