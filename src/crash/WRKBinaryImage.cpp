/*
 * Keeps a list of the process's loaded ELF images in two forms: a fixed slot table that crash-time
 * code searches without locks, and a record file of "load" and "unload" lines. The loader's
 * dl_iterate_phdr lists the images, and WRKBinaryImageDetailsFromHeaders derives each one's load
 * address, executable span and unwind-section bounds from its program headers. A tracker compares
 * each listing with the images it already knows, keyed by load address and path. It fills the
 * table at once and writes the lines through its queue. A single process-wide tracker is created
 * by WRKBinaryImageInit, which also runs its start, and is reached afterwards through the notify
 * and sync functions under one mutex.
 */
#include "crash/WRKBinaryImage.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "crash/WRKContext.h"
#include "crash/WRKQueue.h"
#include "kit/KitLog.h"

namespace talvor::crash {
namespace {

inline constexpr char kBinaryImageQueueLabel[] = "com.quillon.wreckord.mac.binary-images";

// Reads one pointer encoded as the DWARF exception-handling encodings say (the forms a
// linker writes into .eh_frame_hdr); 0 when the form is not one of them.
std::uintptr_t readEncoded(const unsigned char* at, unsigned char encoding,
                           std::uintptr_t sectionStart) {
    std::uintptr_t value = 0;
    // The low four bits give the stored width and sign: 0x00 is a native pointer, 0x03 an unsigned
    // 4-byte value, 0x0b a signed 4-byte value, and 0x04 or 0x0c 8 bytes; any other width yields
    // 0.
    switch (encoding & 0x0f) {
        case 0x00: {  // absolute pointer
            std::memcpy(&value, at, sizeof value);
            break;
        }
        case 0x03: {
            std::uint32_t v;
            std::memcpy(&v, at, sizeof v);
            value = v;
            break;
        }
        case 0x0b: {
            std::int32_t v;
            std::memcpy(&v, at, sizeof v);
            // Sign-extends through intptr_t so that a stored -16 becomes a value that wraps when
            // the base is added, giving base - 16.
            value = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(v));
            break;
        }
        case 0x04:
        case 0x0c: {
            std::uint64_t v;
            std::memcpy(&v, at, sizeof v);
            value = static_cast<std::uintptr_t>(v);
            break;
        }
        default:
            return 0;
    }
    // The 0x70 bits pick what the value is added to; any base other than none, the field's own
    // address or the section start yields 0.
    switch (encoding & 0x70) {
        case 0x00:
            return value;
        case 0x10:  // relative to the field itself
            return value + reinterpret_cast<std::uintptr_t>(at);
        case 0x30:  // relative to the start of .eh_frame_hdr
            return value + sectionStart;
        default:
            return 0;
    }
}

std::uintptr_t ehFrameFromHeader(std::uintptr_t header, std::uintptr_t headerEnd) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(header);  // NOLINT
    // Version, three encodings and at most an 8-byte pointer, inside the segment.
    if (header == 0 || headerEnd < header || headerEnd - header < 12 || bytes[0] != 1 ||
        bytes[1] == 0xff) {
        return 0;
    }
    // Byte 1 is the encoding of the .eh_frame pointer, which follows the version byte and three
    // encoding bytes at offset 4; 0xff, the omitted form, was rejected above.
    return readEncoded(bytes + 4, bytes[1], header);
}

std::string mainProgramPath() {
    char path[4096];
    // readlink writes no terminating NUL, so the returned length bounds the string; a failure (-1)
    // or an empty result gives an empty path.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Filled by listImage: the details of each image in loader order, and the loader's load and unload
// counters taken from the first callback.
struct Listing {
    std::vector<WRKBinaryImageDetails> images;
    unsigned long long adds = 0;
    unsigned long long subs = 0;
    bool countsOnly = false;
};

int listImage(dl_phdr_info* info, std::size_t size, void* data) {
    auto* listing = static_cast<Listing*>(data);
    // The counters are read only from the first image and only when the loader's struct is long
    // enough to hold dlpi_subs; with countsOnly, returning 1 stops the iteration before any image
    // is stored.
    if (listing->images.empty() &&
        size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
        listing->adds = info->dlpi_adds;
        listing->subs = info->dlpi_subs;
        if (listing->countsOnly) {
            return 1;
        }
    }
    listing->images.push_back(WRKBinaryImageDetailsFromHeaders(*info));
    return 0;
}

int findMainProgram(dl_phdr_info* info, std::size_t, void* data) {
    static_cast<std::optional<WRKBinaryImageDetails>*>(data)->emplace(
        WRKBinaryImageDetailsFromHeaders(*info));
    return 1;  // the loader lists the main program first
}

}  // namespace

bool WRKBinaryImageTableStore(WRKBinaryImageTable* table, const WRKBinaryImageRange& range) {
    if (table == nullptr || range.loadAddress == 0) {
        return false;
    }
    for (WRKBinaryImageSlot& slot : table->entries) {
        std::uintptr_t free = 0;
        // A slot is free while its address is 0, which is why a 0 load address is rejected. The
        // swap claims the slot against a concurrent store before the other fields are filled, and
        // the fence then publishes those fields.
        if (slot.loadAddress.compare_exchange_strong(free, range.loadAddress)) {
            slot.execStart = range.execStart;
            slot.execEnd = range.execEnd;
            slot.ehFrameHeader = range.ehFrameHeader;
            slot.ehFrameHeaderEnd = range.ehFrameHeaderEnd;
            slot.ehFrame = range.ehFrame;
            slot.ehFrameEnd = range.ehFrameEnd;
            slot.compactUnwind = range.compactUnwind;
            slot.crashInfo = range.crashInfo;
            std::atomic_thread_fence(std::memory_order_release);
            return true;
        }
    }
    return false;
}

bool WRKBinaryImageTableRemove(WRKBinaryImageTable* table, std::uintptr_t loadAddress) {
    if (table == nullptr || loadAddress == 0) {
        return false;
    }
    for (WRKBinaryImageSlot& slot : table->entries) {
        if (slot.loadAddress.load() != loadAddress) {
            continue;
        }
        // The fields are cleared while the address still marks the slot as taken, so no store can
        // claim the slot before they are zero.
        slot.execStart = 0;
        slot.execEnd = 0;
        slot.ehFrameHeader = 0;
        slot.ehFrameHeaderEnd = 0;
        slot.ehFrame = 0;
        slot.ehFrameEnd = 0;
        slot.compactUnwind = 0;
        slot.crashInfo = 0;
        std::uintptr_t expected = loadAddress;
        // This fails only if the slot's address changed after the read that matched it.
        if (!slot.loadAddress.compare_exchange_strong(expected, 0)) {
            kit::log("[Wreckord:Crash] Error: Failed to swap during image unload");
            return false;
        }
        return true;
    }
    return false;
}

bool WRKBinaryImageTableFind(const WRKBinaryImageTable* table, std::uintptr_t address,
                             WRKBinaryImageRange* out) {
    if (table == nullptr || address == 0 || out == nullptr) {
        return false;
    }
    for (const WRKBinaryImageSlot& slot : table->entries) {
        // The acquire load pairs with the release fence in WRKBinaryImageTableStore. The span is
        // half-open, so with [0x1000, 0x2000) the address 0x1fff matches and 0x2000 does not; a
        // slot whose span is empty never matches.
        const std::uintptr_t load = slot.loadAddress.load(std::memory_order_acquire);
        if (load == 0 || address < slot.execStart || address >= slot.execEnd) {
            continue;
        }
        out->loadAddress = load;
        out->execStart = slot.execStart;
        out->execEnd = slot.execEnd;
        out->ehFrameHeader = slot.ehFrameHeader;
        out->ehFrameHeaderEnd = slot.ehFrameHeaderEnd;
        out->ehFrame = slot.ehFrame;
        out->ehFrameEnd = slot.ehFrameEnd;
        out->compactUnwind = slot.compactUnwind;
        out->crashInfo = slot.crashInfo;
        return true;
    }
    return false;
}

bool WRKBinaryImageSafeFindImageForAddress(std::uintptr_t address, WRKBinaryImageRange* out) {
    if (!WRKContextIsInitialized() || _clsContext.writable == nullptr) {
        return false;
    }
    return WRKBinaryImageTableFind(&_clsContext.writable->images, address, out);
}

bool WRKBinaryImageSafeHasUnwindInfo(const WRKBinaryImageRange& range) {
    // Values below 0x1000 count as none. WRKBinaryImageDetailsFromHeaders leaves compactUnwind at
    // 0, so for the ranges it builds this is always false.
    return range.compactUnwind >= 0x1000;
}

WRKBinaryImageDetails WRKBinaryImageDetailsFromHeaders(const dl_phdr_info& info) {
    WRKBinaryImageDetails details;
    details.architecture = kit::imageArchitectureName();
    kit::ImageIdentity identity;
    // Both lows start at the maximum, so any loaded segment lowers them; if no loaded segment
    // exists, low stays at the maximum and becomes a load address of 0.
    std::uintptr_t low = std::numeric_limits<std::uintptr_t>::max();
    std::uintptr_t execLow = std::numeric_limits<std::uintptr_t>::max();
    std::uintptr_t execHigh = 0;
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        // dlpi_addr is the load bias added to each segment's virtual address.
        const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD) {
            low = std::min(low, start);
            if (segment.p_flags & PF_X) {
                execLow = std::min(execLow, start);
                // The span runs from the lowest executable start to the highest executable end and
                // includes any gap between segments; segments at 0x1000 (size 0x500) and 0x3000
                // (size 0x200) give [0x1000, 0x3200).
                execHigh = std::max<std::uintptr_t>(execHigh, start + segment.p_memsz);
            }
        } else if (segment.p_type == PT_NOTE) {
            kit::readImageNotes(reinterpret_cast<const unsigned char*>(start),  // NOLINT
                                segment.p_memsz, identity);
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            details.range.ehFrameHeader = start;
            details.range.ehFrameHeaderEnd = start + segment.p_memsz;
        }
    }
    details.range.loadAddress = low != std::numeric_limits<std::uintptr_t>::max() ? low : 0;
    // Without an executable segment, execHigh stays 0 and the span stays empty.
    if (execHigh > execLow) {
        details.range.execStart = execLow;
        details.range.execEnd = execHigh;
    }
    details.range.ehFrame =
        ehFrameFromHeader(details.range.ehFrameHeader, details.range.ehFrameHeaderEnd);
    // The unwinder reads records no further than the segment the headers put them in.
    for (ElfW(Half) i = 0; i < info.dlpi_phnum && details.range.ehFrame != 0; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
        // Comparing the difference with p_memsz avoids computing start + p_memsz; if several
        // segments hold the address, the last one sets the end.
        if (segment.p_type == PT_LOAD && details.range.ehFrame >= start &&
            details.range.ehFrame - start < segment.p_memsz) {
            details.range.ehFrameEnd = start + segment.p_memsz;
        }
    }
    details.uuid = kit::imageUUIDString(identity.buildID);
    details.minimumOS = identity.minimumOS;
    // An empty loader name is replaced with the path that /proc/self/exe links to.
    details.path =
        info.dlpi_name != nullptr && *info.dlpi_name != '\0' ? info.dlpi_name : mainProgramPath();
    return details;
}

std::optional<WRKBinaryImageDetails> WRKBinaryImageMainExecutable() {
    std::optional<WRKBinaryImageDetails> details;
    ::dl_iterate_phdr(findMainProgram, &details);
    return details;
}

namespace {

template <class Matches>
std::optional<WRKBinaryImageDetails> firstLoadedImage(Matches matches) {
    // Lists every loaded image on each call and moves the first match out of the listing.
    Listing listing;
    ::dl_iterate_phdr(listImage, &listing);
    for (WRKBinaryImageDetails& image : listing.images) {
        if (matches(image)) {
            return std::move(image);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<WRKBinaryImageDetails> WRKBinaryImageFindImageForUUID(const std::string& uuid) {
    // An empty uuid is rejected because images without a build ID have an empty uuid and would
    // match it.
    if (uuid.empty()) {
        kit::log("[Wreckord:Crash] null input");
        return std::nullopt;
    }
    return firstLoadedImage(
        [&uuid](const WRKBinaryImageDetails& image) { return image.uuid == uuid; });
}

std::optional<WRKBinaryImageDetails> WRKBinaryImageFindImageForLoadAddress(
    std::uintptr_t loadAddress) {
    // Images without a loaded segment have load address 0, so 0 is rejected rather than matched.
    if (loadAddress == 0) {
        return std::nullopt;
    }
    return firstLoadedImage([loadAddress](const WRKBinaryImageDetails& image) {
        return image.range.loadAddress == loadAddress;
    });
}

void WRKBinaryImageRecordDetails(WRKFile* file, const WRKBinaryImageDetails& details) {
    if (file == nullptr || !WRKFileIsOpen(file)) {
        kit::log("[Wreckord:Crash] Error: file is invalid");
        return;
    }
    // An image without a build ID gets nullptr here rather than an empty string.
    WRKFileWriteHashEntryString(file, "uuid",
                                details.uuid.empty() ? nullptr : details.uuid.c_str());
    WRKFileWriteHashEntryUint64(file, "base", details.range.loadAddress);
    WRKFileWriteHashEntryUint64(file, "size", details.size());
}

WRKBinaryImageTracker::WRKBinaryImageTracker(std::string filePath, WRKBinaryImageTable* table)
    : filePath_(std::move(filePath)),
      table_(table),
      queue_(std::make_unique<WRKQueue>(kBinaryImageQueueLabel,
                                        [this] { compareWithLoader(false); })) {}

WRKBinaryImageTracker::~WRKBinaryImageTracker() {
    queue_.reset();  // finishes the queued lines first
    // The file is closed only after the queue is gone, so that no queued write still uses it.
    if (WRKFileIsOpen(&file_)) {
        WRKFileClose(&file_);
    }
}

void WRKBinaryImageTracker::start() {
    // The queue first removes any old file and opens a fresh one. Setting keepFileOpen_ makes
    // writeLine reuse that open file for the replayed lines.
    queue_->async([this] {
        if (!WRKUnlinkIfExists(filePath_.c_str())) {
            kit::log("[Wreckord:Crash] Unable to reset the binary image log file " + filePath_);
        }
        if (!WRKFileInitWithPath(&file_, filePath_.c_str(), false)) {
            kit::log(
                "[Wreckord:Crash] Error: Unable to open the binary image log file during init");
        }
        keepFileOpen_ = WRKFileIsOpen(&file_);
    });
    // Replayed on this thread, so that the table is complete when the start returns.
    compareWithLoader(true);
    // Waited for: a crash soon after the start must still find every image in the file.
    queue_->sync([this] {
        // After the replay, the file is closed; each later writeLine opens and closes it for its
        // own line.
        keepFileOpen_ = false;
        if (WRKFileIsOpen(&file_)) {
            WRKFileClose(&file_);
        }
    });
}

void WRKBinaryImageTracker::changed(bool load, const WRKBinaryImageDetails& details) {
    updateTable(load, details);
    // The details are captured by value, so the queued write does not depend on the caller's
    // object.
    queue_->async([this, load, details] { writeLine(load, details); });
}

void WRKBinaryImageTracker::updateTable(bool load, const WRKBinaryImageDetails& details) {
    if (table_ == nullptr) {
        kit::log("[Wreckord:Crash] Error: Writable context is NULL");
    } else if (!(load ? WRKBinaryImageTableStore(table_, details.range)
                      : WRKBinaryImageTableRemove(table_, details.range.loadAddress))) {
        char address[32];
        // Formats the address in hexadecimal with a 0x prefix, so 0x7f00 prints as "0x7f00" (%#llx
        // prints 0 as plain "0").
        std::snprintf(address, sizeof address, "%#llx",
                      static_cast<unsigned long long>(details.range.loadAddress));
        kit::log(std::string("[Wreckord:Crash] Error: Unable to track a ") +
                 (load ? "loaded" : "unloaded") + " node " + address);
    }
}

void WRKBinaryImageTracker::checkForChanges() {
    queue_->async([this] { compareWithLoader(false); });
}

void WRKBinaryImageTracker::sync() {
    queue_->sync([] {});
}

void WRKBinaryImageTracker::compareWithLoader(bool replay) {
    // Serializes the replay on the starting thread with the looks that run on the queue.
    std::lock_guard lock(compareMutex_);
    if (!replay) {
        // Cheap first: the loader counts every load and unload.
        Listing counts;
        counts.countsOnly = true;
        ::dl_iterate_phdr(listImage, &counts);
        // Equal counters mean nothing was loaded or unloaded since the last look, so the full
        // listing is skipped.
        if (counts.adds == adds_ && counts.subs == subs_) {
            return;
        }
    }
    Listing listing;
    ::dl_iterate_phdr(listImage, &listing);
    adds_ = listing.adds;
    subs_ = listing.subs;
    // Keying by load address and path turns a different image at the same address into one unload
    // and one load; if two images share a key, emplace keeps the first.
    std::map<std::pair<std::uintptr_t, std::string>, WRKBinaryImageDetails> current;
    for (WRKBinaryImageDetails& image : listing.images) {
        auto key = std::make_pair(image.range.loadAddress, image.path);
        current.emplace(std::move(key), std::move(image));
    }
    // The replay runs before the queue writes anything and queues its lines; a later look
    // runs on the queue itself and writes at once, so that a sync after it sees the lines.
    const auto record = [this, replay](bool load, const WRKBinaryImageDetails& image) {
        if (replay) {
            changed(load, image);
        } else {
            updateTable(load, image);
            writeLine(load, image);
        }
    };
    // Unloads are recorded before loads, so that slots freed in the table are available for the
    // new images in the same pass.
    for (auto it = known_.begin(); it != known_.end();) {
        if (current.count(it->first) == 0) {
            record(false, it->second);
            it = known_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, image] : current) {
        if (known_.count(key) == 0) {
            record(true, image);
            // The image is moved into known_ only after record has used it.
            known_.emplace(key, std::move(image));
        }
    }
}

void WRKBinaryImageTracker::writeLine(bool load, const WRKBinaryImageDetails& details) {
    // Opens the file only for this line when it is not already open, and closes it afterwards
    // unless start asked for it to stay open.
    const bool openedHere = !WRKFileIsOpen(&file_);
    if (openedHere && !WRKFileInitWithPath(&file_, filePath_.c_str(), false)) {
        kit::log("[Wreckord:Crash] Error: unable to open binary image log file");
        return;
    }
    // Each event is a section named "load" or "unload" holding one hash with the path, then the
    // uuid, base and size.
    WRKFileWriteSectionStart(&file_, load ? "load" : "unload");
    WRKFileWriteHashStart(&file_);
    WRKFileWriteHashEntryString(&file_, "path", details.path.c_str());
    WRKBinaryImageRecordDetails(&file_, details);
    WRKFileWriteHashEnd(&file_);
    WRKFileWriteSectionEnd(&file_);
    if (openedHere && !keepFileOpen_) {
        WRKFileClose(&file_);
    }
}

namespace {
std::mutex sharedTrackerMutex;
// Never destroyed: its queue must not be joined while the process exits.
WRKBinaryImageTracker* sharedTracker = nullptr;
}  // namespace

void WRKBinaryImageInit(const char* filePath, WRKBinaryImageTable* table) {
    std::lock_guard lock(sharedTrackerMutex);
    // A second init is ignored, as is a null path.
    if (sharedTracker != nullptr || filePath == nullptr) {
        return;
    }
    sharedTracker = new WRKBinaryImageTracker(filePath, table);
    // start runs under the lock, so notify and sync calls wait until the replay is done.
    sharedTracker->start();
}

void WRKBinaryImageNotifyMayHaveChanged() {
    std::lock_guard lock(sharedTrackerMutex);
    if (sharedTracker != nullptr) {
        sharedTracker->checkForChanges();
    }
}

void WRKBinaryImageSync() {
    std::lock_guard lock(sharedTrackerMutex);
    if (sharedTracker != nullptr) {
        // The lock stays held while the queue drains, so a concurrent notify waits for this.
        sharedTracker->sync();
    }
}

}  // namespace talvor::crash
