// A library planted where a program must not load from. Loaded, it leaves a file in the folder
// $TALVOR_PLANTED_MARKS that names where it was loaded from; it does nothing else.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

[[gnu::constructor]] void markLoaded() {
    const char* folder = std::getenv("TALVOR_PLANTED_MARKS");
    Dl_info self{};
    if (folder == nullptr || ::dladdr(reinterpret_cast<void*>(&markLoaded), &self) == 0 ||
        self.dli_fname == nullptr) {
        return;
    }
    const std::string loaded = self.dli_fname;
    std::string name = "loaded-" + loaded;
    std::replace(name.begin(), name.end(), '/', '_');
    const int fd = ::open((std::string(folder) + "/" + name).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, loaded.data(), loaded.size());
        ::close(fd);
    }
}

}  // namespace
