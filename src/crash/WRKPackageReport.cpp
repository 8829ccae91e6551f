/*
 * Packages one report folder into a multipart upload body. main streams the encoder's output into
 * a hidden partial file inside the report folder, adding the API key, the report identifier and
 * each record file. Each record goes through encodeFile, which compresses it with compressData or
 * falls back to raw text. A whole result is renamed into the prepared folder and its path is
 * stored in finalPath_, which finalPath reads under the same mutex. Cancellation, an incomplete
 * encode, a refused record or a failed rename leaves no packaged file, and the partial file is
 * removed.
 */
#include "crash/WRKPackageReport.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "crash/WRKFile.h"
#include "crash/WRKSDKLog.h"
#include "kit/FileBytes.h"
#include "kit/OutputStream.h"
#include "kit/TRLMultipartMimeStreamEncoder.h"

namespace talvor::crash {
namespace fs = std::filesystem;

namespace {

// Caps the number of gzwrite calls; data that needs more calls than this ends with done short of
// the size, and compressData returns false.
constexpr int kMaxWriteAttempts = 50;

// Appends rather than replaces: "log.txt" becomes "log.txt.gz".
fs::path withExtension(fs::path path, const char* extension) {
    path += ".";
    path += extension;
    return path;
}

}  // namespace

WRKPackageReportOperation::WRKPackageReportOperation(WRKInternalReport report,
                                                     WRKFileManager fileManager,
                                                     std::vector<std::string> homes)
    : report_(std::move(report)), fileManager_(std::move(fileManager)), homes_(std::move(homes)) {}

std::optional<fs::path> WRKPackageReportOperation::finalPath() const {
    std::lock_guard lock(mutex_);
    return finalPath_;
}

// Empty data returns false before any file is created, so encodeFile falls back to sending it
// uncompressed.
bool WRKPackageReportOperation::compressData(const std::string& data, const fs::path& path) {
    if (data.empty()) {
        return false;
    }
    gzFile file = kit::createPrivateGzipFile(path);
    if (file == nullptr) {
        WRKSDKLogError("Error: unable to open file for compression %s\n", std::strerror(errno));
        return false;
    }
    bool written = true;
    std::size_t done = 0;
    for (int attempt = 0; attempt < kMaxWriteAttempts && done < data.size(); ++attempt) {
        // gzwrite takes an unsigned length, so each call writes at most UINT_MAX bytes and the
        // loop continues from where the last write stopped.
        const std::size_t chunk =
            std::min<std::size_t>(data.size() - done, std::numeric_limits<unsigned>::max());
        const int count = ::gzwrite(file, data.data() + done, static_cast<unsigned>(chunk));
        // gzwrite returns 0 on error; zlib's code and text, plus errno, go to the log.
        if (count <= 0) {
            int zlibError = 0;
            const char* zlibText = ::gzerror(file, &zlibError);
            WRKSDKLogError("Error: failed to write compressed bytes %d, %s, %s \n", zlibError,
                           zlibText != nullptr ? zlibText : "", std::strerror(errno));
            written = false;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    // A close that cannot flush the last block has not written the file either.
    const bool closed = ::gzclose(file) == Z_OK;
    // Success needs no write error, a clean close, and every byte counted.
    return written && closed && done == data.size();
}

// The form field keeps the record's own file name, and the file name gets ".gz": "log.txt" is sent
// as field "log.txt", file "log.txt.gz".
void WRKPackageReportOperation::encodeFile(kit::TRLMultipartMimeStreamEncoder& encoder,
                                           const std::string& data, const fs::path& path) {
    // An empty path adds no part at all.
    if (path.empty()) {
        WRKSDKLogError("Error: path is invalid\n");
        return;
    }
    const fs::path compressed = withExtension(path, "gz");
    const std::string fieldName = path.filename().string();
    const std::string fileName = compressed.filename().string();
    if (compressData(data, compressed)) {
        encoder.addFile(compressed, fileName, std::string("application/x-gzip"), fieldName);
        return;
    }
    WRKSDKLogError("Error: compression failed for %s\n", fieldName.c_str());
    // What was read and made fit to send, not the file again.
    encoder.addFileData(data, fileName, std::string("text/plain"), fieldName);
}

void WRKPackageReportOperation::main() {
    {
        std::lock_guard lock(mutex_);
        // Cleared first so that a run which fails never exposes the path from an earlier run.
        finalPath_.reset();
    }
    // The boundary also names the packaged file.
    const std::string boundary = kit::TRLMultipartMimeStreamEncoder::generateBoundary();
    const fs::path packaged =
        withExtension(fileManager_.preparedPath() / boundary, WRKMultipartMimeExtension);
    // Written inside the report folder under a hidden name, and moved into "prepared" once
    // whole: a run that ends midway never leaves a cut-off body there to be sent; what it
    // leaves goes with the folder.
    const fs::path partial = report_.path() / ("." + packaged.filename().string() + ".partial");
    const std::string identifier = report_.identifier();
    const std::optional<std::string> apiKey = report_.APIKey();
    auto encoder = kit::TRLMultipartMimeStreamEncoder::encoderWithStream(
        std::make_shared<kit::FileOutputStream>(partial), boundary);
    // Without an encoder nothing is written and finalPath stays empty.
    if (!encoder) {
        return;
    }
    // Captured here because __func__ inside the lambda would name the lambda's call operator
    // instead of main.
    const char* const function = __func__;
    bool refused = false;
    const bool complete = encoder->encode([&](kit::TRLMultipartMimeStreamEncoder& parts) {
        if (apiKey) {
            parts.addValue(apiKey, "api_key");
        }
        if (!identifier.empty()) {
            parts.addValue(identifier, "report_id");
        }
        // A snapshot of the folder: the compressed copies made below are not visited.
        fileManager_.enumerateFilesInDirectory(
            report_.path(), [&](const fs::path& file, const std::string& extension) {
                // After a cancel or a refusal the remaining files are skipped; ".gz" files are
                // skipped so compressed copies are never packaged again.
                if (isCancelled() || refused || extension == "gz") {
                    return;
                }
                // Something the capture never writes: the report is not sent as it is.
                if (WRKFileRecordRefusal(file)) {
                    refused = true;
                    return;
                }
                const kit::FileRead read =
                    kit::readBoundedFile(file, kWRKRecordFileCap, kit::FileLinks::Refuse);
                // A record that cannot be read, or that is empty, is left out and packaging goes
                // on.
                if (!read.bytes || read.bytes->empty()) {
                    WRKSDKLogErrorIn(function, "Error: unable to read data for compression: %s\n",
                                     file.filename().c_str());
                    return;
                }
                // Home folders are replaced before compression, so the gzip part and the text
                // fallback both carry the replaced text.
                encodeFile(parts, WRKWithoutHomeFolders(*read.bytes, homes_), file);
            });
    });
    std::error_code error;
    // Only an uncancelled, complete run with no refused record is renamed into prepared.
    if (!isCancelled() && complete && !refused) {
        fs::rename(partial, packaged, error);
        if (!error) {
            std::lock_guard lock(mutex_);
            finalPath_ = packaged;
            return;
        }
    }
    // A truncated body must never be sent.
    fs::remove(partial, error);
}

}  // namespace talvor::crash
