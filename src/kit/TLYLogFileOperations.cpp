/*
 * Runs the steps that carry an event log to sending and keep the events folder tidy, each as an
 * operation whose main does the work and sets success_ or calls back. A .log is compressed beside
 * itself to a .gz holding its complete lines; the .gz is wrapped in a multipart MIME file named by
 * the boundary, written first as .partial and renamed when whole. The clean-up sorts the folder by
 * extension, removes what it does not know, drops a .gz whose .log is still there, keeps only the
 * newest packaged files, and hands the remaining sets to its success block. The crash metadata
 * operation swaps the previous run's metadata for the current one's.
 */
#include "kit/TLYLogFileOperations.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "kit/FileBytes.h"
#include "kit/KitClock.h"
#include "kit/KitLog.h"
#include "kit/OutputStream.h"
#include "kit/TLYEventLogFile.h"
#include "kit/TLYFileUtils.h"
#include "kit/TRLMultipartMimeStreamEncoder.h"

namespace talvor::kit {

namespace fs = std::filesystem;

namespace {

// Debug-level messages for these operations, under a common prefix.
void tallyLog(const std::string& line) {
    log(KitLogLevel::Debug, "[Tally] " + line);
}

// The events folder's files only: a link there is not followed, so no other file of the
// user's is read into a package and sent, or overwritten.
bool isRegularFile(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(file, error));
}

// Event files are a few kilobytes; this only keeps a runaway file from filling memory.
constexpr std::size_t kMaximumEventFile = 64 * 1024 * 1024;

}  // namespace

TLYCompressLogOperation::TLYCompressLogOperation(fs::path uncompressedLogURL,
                                                 fs::path compressedLogURL)
    : uncompressed_(std::move(uncompressedLogURL)), compressed_(std::move(compressedLogURL)) {}

fs::path TLYCompressLogOperation::compressedURLForUncompressedURL(const fs::path& log) {
    fs::path compressed = log;
    // Only the extension changes: events/x.log becomes events/x.gz.
    return compressed.replace_extension("gz");
}

void TLYCompressLogOperation::main() {
    // Cleared first, so a run that returns early never reports an earlier success.
    success_ = false;
    if (!isRegularFile(uncompressed_)) {
        tallyLog("Error: attempting to compress nonexistent file: " + uncompressed_.string());
        return;
    }
    std::error_code error;
    // An existing .gz counts as done only when it is a plain file; a link or directory there fails
    // the operation without being followed or replaced.
    if (fs::exists(fs::symlink_status(compressed_, error))) {
        success_ = isRegularFile(compressed_);
        return;
    }
    const auto bytes = readBoundedFile(uncompressed_, kMaximumEventFile, FileLinks::Refuse).bytes;
    // A line cut short by a crash is not sent: the receiver would reject the whole file.
    const std::string_view lines =
        bytes ? TLYEventLogFile::completeLines(*bytes) : std::string_view();
    // A file that cannot be read within kMaximumEventFile gives no bytes and fails here before any
    // .gz is made.
    bool ok = bytes.has_value();
    if (ok) {
        gzFile gz = createPrivateGzipFile(compressed_);
        ok = gz != nullptr;
        if (ok) {
            // With no complete line nothing is written and the file is still closed; the count
            // fits an unsigned under the 64 MiB bound.
            const int written =
                lines.empty() ? 0 : gzwrite(gz, lines.data(), static_cast<unsigned>(lines.size()));
            ok = written == static_cast<int>(lines.size());
            // Closing flushes the compressed tail, so its failure fails the step even when every
            // write succeeded.
            ok = gzclose(gz) == Z_OK && ok;
        }
    }
    if (!ok) {
        tallyLog("Failed to compress file at " + uncompressed_.string());
        fs::remove(compressed_, error);  // the event file stays and is compressed again later
        return;
    }
    success_ = true;
}

TLYPackageLogOperation::TLYPackageLogOperation(fs::path compressedLogURL, fs::path packagedLogURL,
                                               std::string boundary)
    : compressed_(std::move(compressedLogURL)),
      packaged_(std::move(packagedLogURL)),
      boundary_(std::move(boundary)) {}

fs::path TLYPackageLogOperation::multipartURLForCompressedURL(const fs::path& compressed,
                                                              const std::string& boundary) {
    // The packaged file is named by the boundary, in the .gz's own folder.
    return compressed.parent_path() / (boundary + ".multipartmime");
}

void TLYPackageLogOperation::main() {
    success_ = false;
    if (!isRegularFile(compressed_)) {
        tallyLog("Error: attempting to package nonexistent file: " + compressed_.string());
        return;
    }
    // "partial" is not one of the folder's extensions, so the clean-up removes a leftover.
    fs::path partial = packaged_;
    partial.replace_extension("partial");
    // Writing to a .partial path keeps a half-written package from ever carrying the
    // .multipartmime extension.
    auto stream = std::make_shared<FileOutputStream>(partial);
    auto encoder = TRLMultipartMimeStreamEncoder::encoderWithStream(stream, boundary_);
    bool ok = false;
    if (encoder) {
        bool added = false;
        ok = encoder->encode([&](TRLMultipartMimeStreamEncoder& e) {
            const std::string name = compressed_.filename().string();
            if (!compressed_.empty() && isRegularFile(compressed_)) {
                const auto before = e.length();
                e.addFile(compressed_, name, std::string(kMimeType), name);
                // added is true only when the encoder grew, so an addFile that wrote nothing drops
                // the package.
                added = e.length() > before;
            } else {
                tallyLog("Error packaging: " + compressed_.string() + " is an invalid path.");
            }
        });
        // encode's own result and the file having been added must both hold.
        ok = ok && added;
    }
    std::error_code error;
    if (!ok) {
        fs::remove(partial, error);
        return;
    }
    // The date is set to now while the file is still .partial, so it already carries it when it
    // appears under its final name.
    TLYFileUtils::setModificationDate(partial, Clock::shared().wallSeconds());
    fs::rename(partial, packaged_, error);
    if (error) {
        fs::remove(partial, error);
        return;
    }
    success_ = true;
}

TLYCleanupFilesOperation::TLYCleanupFilesOperation(fs::path directory,
                                                   std::uint64_t maximumPendingMulitpartFiles)
    : directory_(std::move(directory)), maximum_(maximumPendingMulitpartFiles) {}

void TLYCleanupFilesOperation::main() {
    // Keyed by file stem, so a .log, .gz and .multipartmime of the same event line up; of two
    // files with one stem and extension only the later one seen stays listed.
    std::map<std::string, fs::path> logs;
    std::map<std::string, fs::path> compressed;
    std::map<std::string, fs::path> packaged;
    std::error_code error;
    for (const auto& file : TLYFileUtils::allFilesInDirectory(directory_)) {
        const std::string extension = TLYFileUtils::extensionOf(file);
        const std::string base = file.stem().string();
        if (extension == "log") {
            logs[base] = file;
        } else if (extension == "gz") {
            compressed[base] = file;
        } else if (extension == "multipartmime") {
            packaged[base] = file;
        } else {
            // Anything else, directories included, is removed with its contents.
            fs::remove_all(file, error);
        }
    }
    // A compressed file beside its event file did not finish: it is made again.
    for (const auto& [base, log] : logs) {
        const auto it = compressed.find(base);
        if (it == compressed.end()) {
            continue;
        }
        // remove returns false both when the file is already gone and on failure; only a set error
        // is logged. Either way the .gz leaves the set passed on.
        if (!fs::remove(it->second, error) && error) {
            kit::log(KitLogLevel::Debug, "[Tally:CleanupOperation] Failed to remove " +
                                             it->second.string() + ": " + error.message());
        }
        compressed.erase(it);
    }
    std::set<fs::path> kept;
    std::vector<std::pair<double, fs::path>> byDate;
    byDate.reserve(packaged.size());
    for (const auto& [base, file] : packaged) {
        // A file whose creation date cannot be read is dated -INFINITY, sorting last and so
        // removed first.
        byDate.emplace_back(TLYFileUtils::fileCreatedDateAtURL(file, -INFINITY), file);
    }
    std::sort(byDate.begin(), byDate.end(), [](const auto& a, const auto& b) {
        // Equal dates fall back to path order, so the choice does not depend on the map's input
        // order.
        return a.first != b.first ? a.first > b.first : a.second < b.second;  // newest first
    });
    // With maximum_ 3 and five packaged files the two oldest are removed; maximum_ 0 removes all
    // of them.
    for (std::size_t i = 0; i < byDate.size(); ++i) {
        if (i < maximum_) {
            kept.insert(byDate[i].second);
        } else {
            fs::remove(byDate[i].second, error);
        }
    }
    if (successBlock_) {
        std::set<fs::path> logSet;
        std::set<fs::path> compressedSet;
        for (const auto& entry : logs) {
            logSet.insert(entry.second);
        }
        for (const auto& entry : compressed) {
            compressedSet.insert(entry.second);
        }
        // Receives the .log files, the .gz files that have no .log beside them, and the packaged
        // files kept.
        successBlock_(logSet, compressedSet, kept);
    }
}

TLYRotateCrashMetadataOperation::TLYRotateCrashMetadataOperation(fs::path crashMetadataURL,
                                                                 const TLYMetadata& currentMetadata)
    : file_(std::move(crashMetadataURL)) {
    // The start time is whole seconds, floored: 12.7 becomes 12, and a time that is not positive,
    // NaN included, becomes 0.
    const double now = Clock::shared().wallSeconds();
    current_ = currentMetadata.dictionaryRepresentationWithStartTime(
        now > 0 ? std::uint64_t(std::floor(now)) : 0);
}

void TLYRotateCrashMetadataOperation::main() {
    std::error_code error;
    JsonObject previous;
    // A file there that cannot be read leaves an empty previous dictionary, and the file is
    // removed either way before the current metadata is written.
    if (fs::exists(file_, error)) {
        if (auto read = TLYCrashMetadata::readSerializedDictionaryFromURL(file_)) {
            previous = std::move(*read);
        } else {
            log(KitLogLevel::Info,
                "[Tally] The previous execution's metadata could not be read; a crash of it is "
                "reported without");
        }
        fs::remove_all(file_, error);
    }
    // Set on every run, empty when there was no previous file.
    crashMetadata_ = std::make_shared<TLYCrashMetadata>(std::move(previous));
    TLYCrashMetadata::writeSerializedDictionary(current_, file_);
}

}  // namespace talvor::kit
