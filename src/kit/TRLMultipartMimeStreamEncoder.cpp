/*
 * Writes a multipart/form-data body to an output stream. encode opens the stream, writes the
 * MIME-Version line, and runs the caller's block, which adds text and file parts through addValue,
 * addFileData and addFile. It then writes the closing boundary and closes the stream. Every byte
 * passes through writeData or writeBytes, which add what the stream took to length_ for
 * Content-Length and set failed_ on a short write. Once failed_ is set, nothing more is written
 * and encode returns false.
 */
#include "kit/TRLMultipartMimeStreamEncoder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "kit/FileBytes.h"
#include "kit/KitLog.h"
#include "kit/TRLEncoding.h"

namespace talvor::kit {
namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::size_t kFileChunk = 256 * 1024;

// A name inside a quoted header parameter: quotes and line breaks percent-encoded.
std::string quotedName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    // For example, a"b becomes a%22b, so a name cannot end the quoted parameter or start a new
    // header line.
    for (const char c : name) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// A fresh UUID string serves as the boundary unless the caller passes one.
std::string TRLMultipartMimeStreamEncoder::generateBoundary() {
    return TRLGenerateUUID();
}

std::unique_ptr<TRLMultipartMimeStreamEncoder> TRLMultipartMimeStreamEncoder::encoderWithStream(
    std::shared_ptr<OutputStream> stream, std::optional<std::string> boundary) {
    return std::make_unique<TRLMultipartMimeStreamEncoder>(std::move(stream), std::move(boundary));
}

std::string TRLMultipartMimeStreamEncoder::contentTypeHTTPHeaderValueWithBoundary(
    std::string_view boundary) {
    return "multipart/form-data; boundary=" + std::string(boundary);
}

TRLMultipartMimeStreamEncoder::TRLMultipartMimeStreamEncoder(std::shared_ptr<OutputStream> stream,
                                                             std::optional<std::string> boundary)
    : boundary_(boundary ? std::move(*boundary) : generateBoundary()),
      outputStream_(std::move(stream)) {}

// beginEncoding resets length_ and failed_, so one encoder can encode again. The stream is closed
// even when a step failed.
bool TRLMultipartMimeStreamEncoder::encode(const Block& block) {
    beginEncoding();
    if (block) {
        block(*this);
    }
    endEncoding();
    return !failed_;
}

void TRLMultipartMimeStreamEncoder::beginEncoding() {
    length_ = 0;
    failed_ = false;
    // Without a stream, or when it will not open, failed_ stops every later write, the footer
    // included.
    if (!outputStream_ || !outputStream_->open()) {
        log(KitLogLevel::Error, "[Trellis] Failed to open the stream for a multipart body");
        failed_ = true;
        return;
    }
    writeData(headerData());
}

void TRLMultipartMimeStreamEncoder::endEncoding() {
    // The closing boundary "--<boundary>--" ends the body; it is skipped when an earlier write
    // failed.
    writeData(footerData());
    if (outputStream_) {
        outputStream_->close();
    }
}

std::string TRLMultipartMimeStreamEncoder::headerData() const {
    return "MIME-Version: 1.0\r\n";
}

std::string TRLMultipartMimeStreamEncoder::footerData() const {
    return "--" + boundary_ + "--\r\n";
}

void TRLMultipartMimeStreamEncoder::addValue(const std::optional<std::string>& value,
                                             std::string_view fieldName) {
    // A missing value or empty field name is logged and the part is left out. Unlike a write
    // failure, this does not fail the body.
    if (!value || fieldName.empty()) {
        log(KitLogLevel::Error, "[Trellis] name (" + std::string(fieldName) + ") or value (" +
                                    (value ? *value : std::string("(null)")) + ") is invalid");
        return;
    }
    // Each text part is the boundary line, a Content-Disposition naming the field, a text/plain
    // Content-Type, a blank line, the value and a CRLF.
    std::string part = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" +
                       quotedName(fieldName) + "\"\r\n";
    part += "Content-Type: text/plain\r\n\r\n";
    part += *value;
    part += kCRLF;
    writeData(part);
}

void TRLMultipartMimeStreamEncoder::addValue(const char* value, std::string_view fieldName) {
    addValue(value ? std::optional<std::string>(value) : std::nullopt, fieldName);
}

bool TRLMultipartMimeStreamEncoder::fileNamesValid(std::string_view fileName,
                                                   std::string_view fieldName) const {
    if (fieldName.empty() || fileName.empty()) {
        log(KitLogLevel::Error, "[Trellis] name (" + std::string(fieldName) + ") or fieldname (" +
                                    std::string(fileName) + ") is invalid");
        return false;
    }
    return true;
}

std::string TRLMultipartMimeStreamEncoder::fileHeader(std::string_view fileName,
                                                      const std::optional<std::string>& mimeType,
                                                      std::string_view fieldName) const {
    std::string header = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" +
                         quotedName(fieldName) + "\"; filename=\"" + quotedName(fileName) +
                         "\"\r\n";
    // With a MIME type, the part is marked as binary transfer encoding; without one, it is sent as
    // application/octet-stream.
    if (mimeType) {
        header += "Content-Type: " + *mimeType + "\r\n";
        header += "Content-Transfer-Encoding: binary\r\n\r\n";
    } else {
        header += "Content-Type: application/octet-stream\r\n\r\n";
    }
    return header;
}

void TRLMultipartMimeStreamEncoder::addFileData(std::string_view data, std::string_view fileName,
                                                const std::optional<std::string>& mimeType,
                                                std::string_view fieldName) {
    // Empty data is logged and left out without failing the body.
    if (data.empty()) {
        log(KitLogLevel::Error, "[Trellis] Unable to MIME encode data with zero length (" +
                                    std::string(fieldName) + ")");
        return;
    }
    if (!fileNamesValid(fileName, fieldName)) {
        return;
    }
    // Header, data and closing CRLF are written in that order, stopping at the first write that
    // fails.
    if (writeData(fileHeader(fileName, mimeType, fieldName)) && writeData(data)) {
        writeData(kCRLF);
    }
}

void TRLMultipartMimeStreamEncoder::addFile(const std::filesystem::path& file,
                                            std::string_view fileName,
                                            const std::optional<std::string>& mimeType,
                                            std::string_view fieldName) {
    // Opened without blocking: a FIFO in the file's place is refused, not waited on. Only
    // the kits' own files are sent, never one a link among them names.
    const FileOpening opening =
        openRegularFile(file, std::numeric_limits<std::uint64_t>::max(), FileLinks::Refuse);
    // A file that cannot be opened or is empty is logged and left out, and the body is not marked
    // failed.
    if (!opening.file || opening.file->size() == 0) {
        log(KitLogLevel::Error, "[Trellis] Unable to MIME encode data with zero length (" +
                                    std::string(fieldName) + ")");
        return;
    }
    if (!fileNamesValid(fileName, fieldName)) {
        return;
    }
    if (!writeData(fileHeader(fileName, mimeType, fieldName))) {
        return;
    }
    // The file is copied in 256 KiB chunks, so a large file is never held in memory at once. A
    // read interrupted by a signal is retried.
    std::vector<std::uint8_t> chunk(kFileChunk);
    for (;;) {
        const ssize_t n = ::read(opening.file->descriptor(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // The part would silently hold less than the file: the body is not to be sent.
            log(KitLogLevel::Error, "[Trellis] Failed to read " + file.string());
            failed_ = true;
            return;
        }
        if (n == 0) {
            break;
        }
        if (!writeBytes(chunk.data(), static_cast<std::size_t>(n))) {
            return;
        }
    }
    // This CRLF closes the file part before the next boundary; it is not reached when a chunk
    // write failed.
    writeData(kCRLF);
}

bool TRLMultipartMimeStreamEncoder::writeData(std::string_view data) {
    if (failed_) {
        return false;
    }
    bool written = true;
    // The helper hands the data over in byte ranges. A short write counts the bytes the stream
    // took, marks the body failed and stops the enumeration.
    TRLEnumerateByteRangesOfNSDataUsingBlock(
        data, [&](const std::uint8_t* bytes, TRLByteRange range, bool& stop) {
            if (range.length == 0) {
                return;
            }
            const std::ptrdiff_t n = outputStream_->write(bytes + range.location, range.length);
            if (n < 0 || static_cast<std::size_t>(n) < range.length) {
                log(KitLogLevel::Error, "[Trellis] Failed to write data to stream");
                // What the stream did take is in the body, so it counts.
                length_ += n > 0 ? static_cast<std::uint64_t>(n) : 0;
                written = false;
                failed_ = true;
                stop = true;
                return;
            }
            length_ += range.length;
        });
    return written;
}

bool TRLMultipartMimeStreamEncoder::writeBytes(const std::uint8_t* bytes, std::size_t length) {
    if (failed_) {
        return false;
    }
    // An empty write succeeds without touching the stream.
    if (length == 0) {
        return true;
    }
    const std::ptrdiff_t n = outputStream_->write(bytes, length);
    if (n < 0 || static_cast<std::size_t>(n) < length) {
        log(KitLogLevel::Error, "[Trellis] Failed to write bytes to stream");
        length_ += n > 0 ? static_cast<std::uint64_t>(n) : 0;
        failed_ = true;
        return false;
    }
    length_ += length;
    return true;
}

std::string TRLMultipartMimeStreamEncoder::contentTypeHTTPHeaderValue() const {
    return contentTypeHTTPHeaderValueWithBoundary(boundary_);
}

// This is the byte count written so far, so it matches the whole body only after encode has
// finished.
std::string TRLMultipartMimeStreamEncoder::contentLengthHTTPHeaderValue() const {
    return std::to_string(length_);
}

}  // namespace talvor::kit
