/*
 * Records logs, errors and key/value pairs into files under a report folder, with the writes going
 * through one shared queue. WRKUserLoggingConfigure builds the file paths into a read-only store,
 * and WRKUserLoggingInit resets the writable state that holds the active paths and counters. The
 * public entry points check WRKContextIsInitialized and then route to the global context's
 * storage. Logs, errors and custom exceptions rotate between an A and a B file, capped by size or
 * by entry count. Key/values are appended to an incremental file that is compacted from time to
 * time into a second file.
 */
#include "crash/WRKUserLogging.h"

#include <execinfo.h>
#include <sys/time.h>

#include <cstdio>
#include <string>

#include "crash/WRKContext.h"
#include "crash/WRKSDKLog.h"
#include "kit/KitLog.h"

namespace talvor::crash {

namespace {

// Builds folder/name and returns the dup copy, so the path outlives the temporary string; the
// store keeps these pointers.
const char* joined(const char* folder, const char* name, const char* (*dup)(const char*)) {
    const std::string path = std::string(folder) + "/" + name;
    return dup(path.c_str());
}

// Formats in two passes: a copy of the va_list measures the length, then the text is written into
// a buffer with room for the terminator, which is trimmed afterwards. The copy is needed because
// the first vsnprintf consumes the list. A formatting error gives an empty string.
std::string formatted(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool badPointer(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer) < 0x1000;
}

// Writes one kv section holding a key and a value. Incremental writes pass hex true; compaction
// passes false because the strings it writes were read back undecoded and are still hex-encoded.
void writeKV(WRKFile* file, const char* key, const char* value, bool hex) {
    WRKFileWriteSectionStart(file, "kv");
    WRKFileWriteHashStart(file);
    if (hex) {
        WRKFileWriteHashEntryHexEncodedString(file, "key", key);
        WRKFileWriteHashEntryHexEncodedString(file, "value", value);
    } else {
        WRKFileWriteHashEntryString(file, "key", key);
        WRKFileWriteHashEntryString(file, "value", value);
    }
    WRKFileWriteHashEnd(file);
    WRKFileWriteSectionEnd(file);
}

}  // namespace

// The log pair is limited by size, using logBufferSize. The error and custom-exception pairs are
// limited by count and point at the writable counters. Paths are allocated through dup and held by
// the store, and the closing Init call makes the A files active.
void WRKUserLoggingConfigure(WRKUserLoggingReadOnly* store, WRKUserLoggingWritable* writable,
                             const char* folder, const WRKUserLoggingLimits& limits,
                             const char* (*dup)(const char*)) {
    store->logStorage = {joined(folder, WRKReportLogAFile, dup),
                         joined(folder, WRKReportLogBFile, dup),
                         limits.logBufferSize,
                         0,
                         true,
                         nullptr};
    store->errorStorage = {joined(folder, WRKReportErrorAFile, dup),
                           joined(folder, WRKReportErrorBFile, dup),
                           0,
                           limits.maxErrors,
                           false,
                           &writable->errorsCount};
    store->customExceptionStorage = {joined(folder, WRKReportCustomExceptionAFile, dup),
                                     joined(folder, WRKReportCustomExceptionBFile, dup),
                                     0,
                                     limits.maxCustomExceptions,
                                     false,
                                     &writable->customExceptionCount};
    store->userKVStorage.incrementalPath = joined(folder, WRKReportUserIncrementalKVFile, dup);
    store->userKVStorage.compactedPath = joined(folder, WRKReportUserCompactedKVFile, dup);
    store->userKVStorage.maxCount = limits.maxKeyValues;
    store->internalKVStorage.incrementalPath =
        joined(folder, WRKReportInternalIncrementalKVFile, dup);
    store->internalKVStorage.compactedPath = joined(folder, WRKReportInternalCompactedKVFile, dup);
    store->internalKVStorage.maxCount = kWRKInternalKeyValueLimit;
    WRKUserLoggingInit(store, writable);
}

void WRKUserLoggingInit(WRKUserLoggingReadOnly* store, WRKUserLoggingWritable* writable) {
    writable->activeLogPath = store->logStorage.pathA;
    writable->activeErrorPath = store->errorStorage.pathA;
    writable->activeCustomExceptionPath = store->customExceptionStorage.pathA;
    writable->userKVCount = 0;
    writable->internalKVCount = 0;
    writable->errorsCount = 0;
    // The compaction thresholds are set here as well, so a direct Init call also restores them.
    store->userKVStorage.maxIncrementalCount = kWRKKeyValueCompactionThreshold;
    store->internalKVStorage.maxIncrementalCount = kWRKKeyValueCompactionThreshold;
}

// A single queue, created on first use and shared by every write, A/B switch and compaction in
// this file.
WRKQueue& WRKLoggingQueue() {
    static WRKQueue queue(WRKLoggingQueueLabel);
    return queue;
}

// The entry is written synchronously on the logging queue, so it is written before this returns,
// and the rotation check is queued behind it. A pair whose active limit is zero is never written.
// When the file grows past maxSize, or the count reaches maxEntries, the other file is deleted and
// made active, and the count goes back to 0. With maxEntries 3, the third write makes the count 3,
// B is cleared and becomes active, and the count resets to 0.
void WRKUserLoggingWriteAndCheckABFiles(const WRKABFiles* pair, const char** currentPath,
                                        const std::function<void(WRKFile*)>& writer) {
    if (pair == nullptr || currentPath == nullptr || *currentPath == nullptr || !writer) {
        return;
    }
    if ((pair->restrictBySize ? pair->maxSize : pair->maxEntries) == 0) {
        return;
    }
    std::uint64_t finalSize = 0;
    bool written = false;
    // __func__ is captured here so that log lines from the lambdas name this function and not the
    // lambda's operator().
    const char* const function = __func__;
    WRKLoggingQueue().sync([&] {
        WRKFile file;
        if (!WRKFileInitWithPath(&file, *currentPath, true)) {
            WRKSDKLogWarnIn(function, "Unable to open log file\n");
            return;
        }
        writer(&file);
        // When closing with the offset fails, a plain close is tried instead.
        if (!WRKFileCloseWithOffset(&file, &finalSize)) {
            WRKFileClose(&file);
        }
        if (!pair->restrictBySize && pair->entryCount != nullptr) {
            *pair->entryCount += 1;
        }
        written = true;
    });
    // Nothing was written, for instance because the file could not be opened, so no rotation check
    // is queued.
    if (!written) {
        return;
    }
    // pair and currentPath are captured as pointers, so both must stay valid until the queued task
    // runs.
    WRKLoggingQueue().async([pair, currentPath, finalSize, function] {
        if (!pair->restrictBySize) {
            if (pair->entryCount == nullptr) {
                WRKSDKLogErrorIn(
                    function,
                    "Error: storage has invalid pointer, but is restricted by entry count\n");
                return;
            }
            if (*pair->entryCount < pair->maxEntries) {
                return;
            }
            *pair->entryCount = 0;
        } else if (finalSize <= pair->maxSize) {
            return;
        }
        // The next path is chosen by comparing text with pathA, not pointers.
        const char* next =
            std::string_view(*currentPath) == pair->pathA ? pair->pathB : pair->pathA;
        // The other file is cleared before it becomes active, so it restarts empty while the file
        // just filled is kept.
        WRKUnlinkIfExists(next);
        *currentPath = next;
    });
}

// Returns nullopt when gettimeofday fails; otherwise milliseconds since the epoch, so 12 s and
// 345678 µs give 12345.
std::optional<std::uint64_t> WRKCurrentTimeMilliseconds() {
    struct timeval now {};
    if (::gettimeofday(&now, nullptr) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_usec) / 1000;
}

void WRKLogInternalWrite(WRKFile* file, const char* message, std::uint64_t milliseconds) {
    WRKFileWriteSectionStart(file, "log");
    WRKFileWriteHashStart(file);
    WRKFileWriteHashEntryHexEncodedString(file, "msg", message);
    WRKFileWriteHashEntryUint64(file, "time", milliseconds);
    WRKFileWriteHashEnd(file);
    WRKFileWriteSectionEnd(file);
}

// A message longer than the pair's maxSize is cut to maxSize bytes, with a warning, before it is
// encoded. A message is dropped when the clock cannot be read.
void WRKLogInternalTo(const WRKABFiles* pair, const char** currentPath, const char* message) {
    if (message == nullptr || pair == nullptr) {
        return;
    }
    std::string text = message;
    if (text.size() > pair->maxSize) {
        const std::string limit = std::to_string(pair->maxSize);
        kit::log("WARNING: Attempted to write " + std::to_string(text.size()) + " bytes, but " +
                 limit + " is the maximum size of the log. Truncating to " + limit + " bytes.");
        text.resize(pair->maxSize);
    }
    const std::optional<std::uint64_t> milliseconds = WRKCurrentTimeMilliseconds();
    if (!milliseconds) {
        return;
    }
    WRKUserLoggingWriteAndCheckABFiles(pair, currentPath, [&](WRKFile* file) {
        WRKLogInternalWrite(file, text.c_str(), *milliseconds);
    });
}

// Messages sent before the context is initialized go only to kit::log, because the global
// context's storage is not available yet.
void WRKLogInternal(const char* message) {
    if (message == nullptr) {
        return;
    }
    if (!WRKContextIsInitialized()) {
        kit::log(std::string("[Wreckord:Crash] WARNING: WRKLog has been used before (or "
                             "concurrently with) Wreckord initialization and cannot be recorded. "
                             "The message was: \n") +
                 message);
        return;
    }
    WRKLogInternalTo(&_clsContext.readonly->logging.logStorage,
                     &_clsContext.writable->logging.activeLogPath, message);
}

// WRKLog only formats and records; WRKNSLog below also echoes the text to kit::log.
void WRKLogv(const char* format, va_list arguments) {
    if (format == nullptr) {
        return;
    }
    WRKLogInternal(formatted(format, arguments).c_str());
}

void WRKLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WRKLogv(format, arguments);
    va_end(arguments);
}

void WRKNSLogv(const char* format, va_list arguments) {
    if (format == nullptr) {
        return;
    }
    // The text is formatted once and used for both the file and kit::log.
    const std::string message = formatted(format, arguments);
    WRKLogInternal(message.c_str());
    kit::log(message);
}

void WRKNSLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WRKNSLogv(format, arguments);
    va_end(arguments);
}

// Writes info under key as an array of [name, value] pairs, both hex-encoded. An empty set writes
// neither the key nor the array.
void WRKUserLoggingRecordErrorUserInfo(WRKFile* file, const char* key, const WRKInfoPairs& info) {
    if (info.empty()) {
        return;
    }
    WRKFileWriteHashKey(file, key);
    WRKFileWriteArrayStart(file);
    for (const auto& [name, value] : info) {
        WRKFileWriteArrayStart(file);
        WRKFileWriteArrayEntryHexEncodedString(file, name.c_str());
        WRKFileWriteArrayEntryHexEncodedString(file, value.c_str());
        WRKFileWriteArrayEnd(file);
    }
    WRKFileWriteArrayEnd(file);
}

void WRKUserLoggingRecordErrorTo(const WRKABFiles* pair, const char** currentPath,
                                 const WRKError& error, const WRKInfoPairs& additionalInfo) {
    // The stack is captured before the work moves to the logging queue, so it shows the caller; at
    // most 128 return addresses are kept.
    void* addresses[128];
    const int depth = ::backtrace(addresses, 128);
    const std::uint64_t seconds = WRKCurrentTimeSeconds();
    WRKUserLoggingWriteAndCheckABFiles(pair, currentPath, [&](WRKFile* file) {
        WRKFileWriteSectionStart(file, "error");
        WRKFileWriteHashStart(file);
        WRKFileWriteHashEntryHexEncodedString(file, "domain", error.domain.c_str());
        WRKFileWriteHashEntryInt64(file, "code", error.code);
        WRKFileWriteHashEntryUint64(file, "time", seconds);
        WRKFileWriteHashKey(file, "stacktrace");
        WRKFileWriteArrayStart(file);
        for (int i = 0; i < depth; ++i) {
            WRKFileWriteArrayEntryUint64(file, reinterpret_cast<std::uintptr_t>(addresses[i]));
        }
        WRKFileWriteArrayEnd(file);
        WRKUserLoggingRecordErrorUserInfo(file, "info", error.userInfo);
        WRKUserLoggingRecordErrorUserInfo(file, "extra_info", additionalInfo);
        WRKFileWriteHashEnd(file);
        WRKFileWriteSectionEnd(file);
    });
}

void WRKUserLoggingRecordError(const WRKError& error, const WRKInfoPairs& additionalInfo) {
    if (!WRKContextIsInitialized()) {
        return;
    }
    WRKUserLoggingRecordErrorTo(&_clsContext.readonly->logging.errorStorage,
                                &_clsContext.writable->logging.activeErrorPath, error,
                                additionalInfo);
}

// RecordKeyValue calls this on the logging queue, while WRKUserLoggingWriteInternalKeyValue calls
// it directly on the caller's thread.
void WRKUserLoggingWriteKeyValue(const char* key, const char* value, const WRKKVStorage* store,
                                 std::uint32_t* counter) {
    if (key == nullptr || store == nullptr || counter == nullptr ||
        store->incrementalPath == nullptr) {
        WRKSDKLogError("Bad parameters\n");
        return;
    }
    WRKFile file;
    if (!WRKFileInitWithPath(&file, store->incrementalPath, true)) {
        WRKSDKLogError("Unable to open k-v file\n");
        return;
    }
    writeKV(&file, key, value, true);
    WRKFileClose(&file);
    *counter += 1;
    // After maxIncrementalCount appends, a compaction is queued. The counter is reset only when
    // that compaction runs.
    if (*counter >= store->maxIncrementalCount) {
        WRKLoggingQueue().async([store, counter] {
            WRKUserLoggingCompactKVEntries(store);
            *counter = 0;
        });
    }
}

void WRKUserLoggingRecordKeyValue(const char* key, const char* value, const WRKKVStorage* store,
                                  std::uint32_t* counter) {
    // A null or too-small key pointer drops the call, but a too-small value pointer is replaced
    // with null instead.
    if (badPointer(key)) {
        WRKSDKLogWarn("User provided bad key\n");
        return;
    }
    if (value != nullptr && badPointer(value)) {
        WRKSDKLogWarn("Bad value pointer being clamped to nil\n");
        value = nullptr;
    }
    WRKLoggingQueue().sync([&] { WRKUserLoggingWriteKeyValue(key, value, store, counter); });
}

void WRKUserLoggingRecordUserKeyValue(const char* key, const char* value) {
    if (!WRKContextIsInitialized()) {
        return;
    }
    WRKUserLoggingRecordKeyValue(key, value, &_clsContext.readonly->logging.userKVStorage,
                                 &_clsContext.writable->logging.userKVCount);
}

void WRKUserLoggingRecordInternalKeyValue(const char* key, const char* value) {
    if (!WRKContextIsInitialized()) {
        return;
    }
    WRKUserLoggingRecordKeyValue(key, value, &_clsContext.readonly->logging.internalKVStorage,
                                 &_clsContext.writable->logging.internalKVCount);
}

void WRKUserLoggingWriteInternalKeyValue(const char* key, const char* value) {
    if (!WRKContextIsInitialized()) {
        return;
    }
    WRKUserLoggingWriteKeyValue(key, value, &_clsContext.readonly->logging.internalKVStorage,
                                &_clsContext.writable->logging.internalKVCount);
}

// Returns the kv object of each line in file order, skipping lines that have none; a null path
// gives nullopt.
std::optional<std::vector<JSONValue>> WRKUserLoggingStoredKeyValues(const char* path) {
    if (path == nullptr) {
        return std::nullopt;
    }
    return WRKFileReadSections(path, true, [](const JSONValue& line) -> std::optional<JSONValue> {
        const JSONValue* kv = line.find("kv");
        if (kv == nullptr) {
            return std::nullopt;
        }
        return *kv;
    });
}

// A missing or non-string component gives nullopt; decode selects hex decoding of the string.
std::optional<std::string> WRKUserLoggingGetComponent(const JSONValue& entry, const char* component,
                                                      bool decode) {
    const JSONValue* value = entry.find(component);
    if (value == nullptr || value->string() == nullptr) {
        return std::nullopt;
    }
    return decode ? WRKFileHexDecodeString(value->string()->c_str()) : *value->string();
}

// Rebuilds the current key/value set by replaying the compacted file first and then the
// incremental file on top of it, so later entries override earlier ones. In the incremental file a
// null value erases its key, and entries missing a key or value are dropped with an error.
// Compacted {a:1} followed by incremental a:2 and b:null gives {a:2}. A read that gives nullopt
// adds nothing, and the result is ordered by key.
std::optional<std::map<std::string, std::string>> WRKUserLoggingGetCompactedKVEntries(
    const WRKKVStorage* store, bool decode) {
    if (store == nullptr || store->incrementalPath == nullptr || store->compactedPath == nullptr) {
        WRKSDKLogError("storage invalid\n");
        return std::nullopt;
    }
    std::map<std::string, std::string> content;
    for (const JSONValue& entry :
         WRKUserLoggingStoredKeyValues(store->compactedPath).value_or(std::vector<JSONValue>{})) {
        const auto key = WRKUserLoggingGetComponent(entry, "key", decode);
        const auto value = WRKUserLoggingGetComponent(entry, "value", decode);
        if (!key || !value) {
            WRKSDKLogError("compacted key/value contains a nil and must be dropped\n");
            continue;
        }
        content[*key] = *value;
    }
    for (const JSONValue& entry :
         WRKUserLoggingStoredKeyValues(store->incrementalPath).value_or(std::vector<JSONValue>{})) {
        const auto key = WRKUserLoggingGetComponent(entry, "key", decode);
        const JSONValue* raw = entry.find("value");
        if (!key || raw == nullptr) {
            WRKSDKLogError("incremental key/value contains a nil and must be dropped\n");
            continue;
        }
        if (raw->isNull()) {
            content.erase(*key);
            continue;
        }
        const auto value = WRKUserLoggingGetComponent(entry, "value", decode);
        if (!value) {
            WRKSDKLogError("incremental key/value contains a nil and must be dropped\n");
            continue;
        }
        content[*key] = *value;
    }
    return content;
}

// Merges both files without decoding, writes the result to a .new file, renames that over the
// compacted file, and only then deletes the incremental file. At most maxCount entries are kept,
// the first ones in key order: with maxCount 2 and keys a, b, c, only a and b are kept.
void WRKUserLoggingCompactKVEntries(const WRKKVStorage* store) {
    if (store == nullptr || store->incrementalPath == nullptr || store->compactedPath == nullptr) {
        WRKSDKLogError("Error: storage invalid\n");
        return;
    }
    const auto content = WRKUserLoggingGetCompactedKVEntries(store, false);
    if (!content) {
        return;
    }
    // The new content goes to a file beside the compacted one and replaces it only once
    // written, so that a failure leaves both files as they were and nothing is lost.
    const std::string fresh = std::string(store->compactedPath) + ".new";
    // Any leftover .new file is removed first; a failure here is only logged.
    if (!WRKUnlinkIfExists(fresh.c_str())) {
        WRKSDKLogWarn("Error: Unable to remove compacted KV store before compaction %s\n",
                      fresh.c_str());
    }
    WRKFile file;
    if (!WRKFileInitWithPath(&file, fresh.c_str(), true)) {
        WRKSDKLogWarn("Error: Unable to open compacted k-v file\n");
        return;
    }
    if (content->size() > store->maxCount) {
        WRKSDKLogInfo("Truncating KV set, which is above max %d\n",
                      static_cast<int>(store->maxCount));
    }
    std::uint32_t kept = 0;
    for (const auto& [key, value] : *content) {
        // kept is counted before the comparison, so exactly maxCount entries are written, and
        // maxCount 0 writes none.
        if (kept++ >= store->maxCount) {
            break;
        }
        writeKV(&file, key.c_str(), value.c_str(), false);
    }
    // When the close or the rename fails, the .new file is removed and the incremental file is
    // kept, so its entries are merged again next time.
    if (!WRKFileClose(&file) || std::rename(fresh.c_str(), store->compactedPath) != 0) {
        WRKSDKLogWarn("Error: Unable to open compacted k-v file\n");
        WRKUnlinkIfExists(fresh.c_str());
        return;
    }
    // The incremental file is deleted only after the rename, so its entries are never missing from
    // both files at once.
    if (!WRKUnlinkIfExists(store->incrementalPath)) {
        WRKSDKLogWarn("Error: Unable to remove incremental KV store after compaction %s\n",
                      store->incrementalPath);
    }
}

}  // namespace talvor::crash
