/*
 * Reads one report folder's files for the sending side. The folder path and an identifier are
 * fixed at construction, and every file name is built under that path. The metadata file is parsed
 * on first use and the parsed lines are cached; `setPath` drops that cache. Each metadata accessor
 * picks a fixed line of that file and a section and key on it. The crash checks and crash dates
 * look only at whether named files exist and at the first line of a crash record.
 */
#include "crash/WRKInternalReport.h"

#include <algorithm>
#include <utility>

#include "crash/WRKContext.h"
#include "crash/WRKFile.h"
#include "kit/KitLog.h"

namespace talvor::crash {
namespace fs = std::filesystem;

namespace {

// Reads a JSON number as whole seconds since the epoch, trying unsigned, then signed, then
// floating point. A double keeps only its whole seconds, rounded toward zero, so 1.9 becomes 1 s.
// A null value or any other JSON type gives nullopt.
std::optional<WRKInternalReport::Date> dateFromSeconds(const JSONValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (const std::uint64_t* seconds = value->uint64()) {
        return WRKInternalReport::Date(std::chrono::seconds(*seconds));
    }
    if (const std::int64_t* seconds = value->int64()) {
        return WRKInternalReport::Date(std::chrono::seconds(*seconds));
    }
    if (const double* seconds = std::get_if<double>(&value->value)) {
        return WRKInternalReport::Date(std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::duration<double>(*seconds)));
    }
    return std::nullopt;
}

}  // namespace

WRKInternalReport::WRKInternalReport(fs::path path, std::string identifier)
    : identifier_(std::move(identifier)), path_(std::move(path)) {}

// Checks only that both values are non-empty; it does not check that the folder exists.
std::optional<WRKInternalReport> WRKInternalReport::withPath(
    const fs::path& path, const std::string& executionIdentifier) {
    if (path.empty() || executionIdentifier.empty()) {
        return std::nullopt;
    }
    return WRKInternalReport(path, executionIdentifier);
}

// A report with an empty identifier is built first so that it can read its own metadata. The
// metadata cache filled by that read stays in the returned report.
std::optional<WRKInternalReport> WRKInternalReport::reportWithPath(const fs::path& path) {
    if (!path.empty()) {
        WRKInternalReport report(path, std::string());
        if (std::optional<std::string> identifier =
                report.metadataString(0, "identity", "session_id");
            identifier && !identifier->empty()) {
            report.identifier_ = std::move(*identifier);
            return report;
        }
    }
    // Reached both for an empty path and for metadata with no "session_id" string, or an empty
    // one.
    kit::log("[Wreckord:Crash] Unable to read identifier at path " + path.string());
    return std::nullopt;
}

void WRKInternalReport::setPath(const fs::path& path) {
    path_ = path;
    // The cached metadata belongs to the old folder, so clearing it makes the next accessor read
    // the new folder's file.
    metadataSections_.reset();
}

std::string WRKInternalReport::directoryName() const {
    return path_.filename().string();
}

fs::path WRKInternalReport::pathForContentFile(const std::string& name) const {
    return path_ / name;
}

fs::path WRKInternalReport::metadataPath() const {
    return pathForContentFile(WRKReportMetadataFile);
}

fs::path WRKInternalReport::binaryImagePath() const {
    return pathForContentFile(WRKReportBinaryImageFile);
}

bool WRKInternalReport::needsToBeSubmitted() const {
    static const std::vector<std::string> worthSending = {
        WRKReportExceptionFile,        WRKReportSignalFile,        WRKReportCustomExceptionAFile,
        WRKReportCustomExceptionBFile, WRKReportMachExceptionFile, WRKReportErrorAFile,
        WRKReportErrorBFile,
    };
    // True as soon as any one of these seven files exists. Crash files, custom exceptions and
    // errors all count.
    return checkExistenceOfAtLeastOneFileInArray(worthSending);
}

std::optional<std::string> WRKInternalReport::refusedRecord() const {
    std::vector<fs::path> entries;
    std::error_code error;
    // An error while listing ends the loop. Entries gathered before the error are still checked.
    for (fs::directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
        // Hidden names are the kit's own marks and half-written files, never records.
        if (const std::string name = it->path().filename().string(); name.front() != '.') {
            entries.push_back(it->path());
        }
    }
    // Sorting makes the reported entry the same on every run, whatever order the directory lists
    // its entries in.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        if (const std::optional<std::string> why = WRKFileRecordRefusal(entry)) {
            return entry.filename().string() + " " + *why;
        }
    }
    return std::nullopt;
}

const std::vector<std::string>& WRKInternalReport::crashFilenames() {
    static const std::vector<std::string> names = {WRKReportExceptionFile,
                                                   WRKReportMachExceptionFile, WRKReportSignalFile};
    return names;
}

bool WRKInternalReport::isCrash() const {
    return checkExistenceOfAtLeastOneFileInArray(crashFilenames());
}

bool WRKInternalReport::checkExistenceOfAtLeastOneFileInArray(
    const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
        // A failed existence check counts the file as absent and moves on to the next name.
        std::error_code error;
        if (fs::exists(pathForContentFile(name), error)) {
            return true;
        }
    }
    return false;
}

// Calls `block` for every crash file name, whether or not that file exists.
void WRKInternalReport::enumerateSymbolicatableFilesInContent(
    const std::function<void(const fs::path&)>& block) const {
    for (const std::string& name : crashFilenames()) {
        block(pathForContentFile(name));
    }
}

const std::vector<JSONValue>& WRKInternalReport::metadataSections() const {
    if (!metadataSections_) {
        // A missing or empty metadata file is cached as an empty list. It is not read again until
        // `setPath` clears the cache.
        metadataSections_ = readCLSFileAtPath(metadataPath()).value_or(std::vector<JSONValue>{});
    }
    return *metadataSections_;
}

const JSONValue* WRKInternalReport::metadataValue(std::size_t line, const char* section,
                                                  const char* key) const {
    const std::vector<JSONValue>& sections = metadataSections();
    if (line >= sections.size()) {
        return nullptr;
    }
    const JSONValue* body = sections[line].find(section);
    return body != nullptr ? body->find(key) : nullptr;
}

std::optional<std::string> WRKInternalReport::metadataString(std::size_t line, const char* section,
                                                             const char* key) const {
    const JSONValue* value = metadataValue(line, section, key);
    // A key whose value is not a JSON string gives nullopt, the same as a missing key.
    if (value == nullptr || value->string() == nullptr) {
        return std::nullopt;
    }
    return *value->string();
}

std::optional<std::string> WRKInternalReport::APIKey() const {
    return metadataString(0, "identity", "api_key");
}

std::optional<std::string> WRKInternalReport::bundleVersion() const {
    return metadataString(2, "application", "build_version");
}

std::optional<std::string> WRKInternalReport::bundleShortVersionString() const {
    return metadataString(2, "application", "display_version");
}

std::optional<std::string> WRKInternalReport::OSVersion() const {
    return metadataString(1, "host", "os_display_version");
}

std::optional<std::string> WRKInternalReport::OSBuildVersion() const {
    return metadataString(1, "host", "os_build_version");
}

std::optional<WRKInternalReport::Date> WRKInternalReport::dateCreated() const {
    return dateFromSeconds(metadataValue(0, "identity", "started_at"));
}

std::optional<WRKInternalReport::Date> WRKInternalReport::crashedOnDate() const {
    if (!isCrash()) {
        return std::nullopt;
    }
    // The Mach exception record is tried before the signal record. A crash recorded only as an
    // exception file has neither, so it gives nullopt.
    if (auto date = timeFromCrashContentFile(WRKReportMachExceptionFile, "mach_exception")) {
        return date;
    }
    return timeFromCrashContentFile(WRKReportSignalFile, "signal");
}

std::optional<WRKInternalReport::Date> WRKInternalReport::timeFromCrashContentFile(
    const std::string& name, const std::string& section) const {
    const std::optional<std::vector<JSONValue>> sections =
        readCLSFileAtPath(pathForContentFile(name));
    if (!sections) {
        return std::nullopt;
    }
    // `front()` is valid here because `readCLSFileAtPath` returns nullopt for a file with no
    // lines. Only the record's first line is consulted.
    const JSONValue* body = sections->front().find(section);
    return dateFromSeconds(body != nullptr ? body->find("time") : nullptr);
}

std::optional<std::vector<JSONValue>> WRKInternalReport::readCLSFileAtPath(const fs::path& path) {
    std::optional<std::vector<JSONValue>> sections = WRKFileReadSections(path.string(), false);
    // Files that can't be read and files with no parsed lines both become nullopt, so callers
    // handle a single case.
    if (!sections || sections->empty()) {
        return std::nullopt;
    }
    return sections;
}

}  // namespace talvor::crash
