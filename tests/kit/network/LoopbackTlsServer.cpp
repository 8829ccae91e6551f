#include "LoopbackTlsServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "kit/network/URLRequest.h"

namespace talvor::kit::test {

// Header names match without regard to case, and the first match wins, so a repeated header yields
// only its earliest value.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

struct LoopbackTlsServer::Impl {
    // Writes at most 64 KiB of the pattern at `offset`; false once the client is gone.
    bool writePiece(std::uint64_t offset, std::size_t length, httplib::DataSink& sink) {
        // Each byte depends only on its absolute position, so a client can check any stretch of
        // the body without knowing how it was split into pieces.
        std::string piece(std::min<std::size_t>(length, 64 * 1024), '\0');
        for (std::size_t i = 0; i < piece.size(); ++i) {
            piece[i] = patternByte(offset + i);
        }
        if (!sink.write(piece.data(), piece.size())) {
            return false;
        }
        // Only bytes the sink accepted are counted, across every response this server has
        // streamed.
        streamedSent += piece.size();
        return true;
    }

    std::filesystem::path folder;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    // Set by the listening thread when listen_after_bind returns, so the constructor can tell a
    // server that never started from one that is still starting.
    std::atomic<bool> listenEnded{false};
    int port = 0;
    std::atomic<std::uint64_t> streamedSent{0};

    // The condition variable below is signalled both for each new request and for release().
    mutable std::mutex mutex;  // guards the members below
    mutable std::condition_variable changed;
    Script script;
    std::vector<RecordedRequest> requests;
    bool released = false;

    void handle(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded{request.method, request.path, {},
                                 request.body,   {},           request.target};
        for (const auto& [name, value] : request.headers) {
            recorded.headers.emplace_back(name, value);
        }
        for (const auto& [name, part] : request.files) {
            recorded.parts.push_back({name, part.filename, part.content_type, part.content});
        }
        // The script is copied under the lock and run outside it, so a script may call
        // requestCount() without deadlocking and a concurrent setScript() affects only later
        // requests. The request is stored first, so the first request's script sees a count of 1.
        Script current;
        {
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
            current = script;
            changed.notify_all();
        }
        ScriptedResponse answer = current ? current(recorded) : ScriptedResponse{};
        if (answer.hold) {
            std::unique_lock lock(mutex);
            // The wait ends at release() or after 20 seconds, so a test that never releases cannot
            // hang the server for ever.
            changed.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
        }
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            response.set_header(name, value);
        }
        if (answer.streamedBytes > 0 && answer.chunked) {
            response.set_chunked_content_provider(
                answer.contentType,
                [this, total = std::min(answer.streamedBytes, kServerGivesUpAfter),
                 cut = answer.cutOffAfter](std::size_t offset, httplib::DataSink& sink) {
                    // Returning false drops the connection. For example, with 100000 bytes and a
                    // cut at 70000, the calls write 65536 bytes, then 4464, then stop at offset
                    // 70000.
                    if (cut && offset >= *cut) {
                        return false;
                    }
                    if (offset >= total) {
                        sink.done();
                        return true;
                    }
                    // The byte count is measured to the cut when it comes before the total, so the
                    // last piece ends exactly at the cut.
                    return writePiece(offset, std::min(total, cut.value_or(total)) - offset, sink);
                });
        } else if (answer.streamedBytes > 0) {
            // The announced Content-Length stays streamedBytes, so a cut below it leaves the
            // client with a body shorter than promised.
            const std::uint64_t cut =
                std::min(answer.cutOffAfter.value_or(kServerGivesUpAfter), kServerGivesUpAfter);
            response.set_content_provider(
                answer.streamedBytes, answer.contentType,
                [this, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // Past the cut the connection drops, the body cut off.
                    return offset < cut &&
                           writePiece(offset, std::min<std::uint64_t>(length, cut - offset), sink);
                });
        } else if (!answer.body.empty() || answer.status == 200) {
            response.set_content(answer.body, answer.contentType);
        }
    }
};

LoopbackTlsServer::LoopbackTlsServer(const TestIdentity& identity, Script script)
    : impl_(std::make_unique<Impl>()) {
    // mkdtemp replaces the XXXXXX in place, which is why the path is held in a mutable string.
    std::string folder = (std::filesystem::temp_directory_path() / "talvor-tls-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        throw std::runtime_error("no folder for the test server");
    }
    impl_->folder = folder;
    // Each temporary stream is closed at the end of its statement, so both files are complete
    // before SSLServer reads them by path.
    std::ofstream(impl_->folder / "chain.pem") << identity.chainPEM;
    std::ofstream(impl_->folder / "key.pem") << identity.keyPEM;
    impl_->script = std::move(script);
    impl_->server = std::make_unique<httplib::SSLServer>((impl_->folder / "chain.pem").c_str(),
                                                         (impl_->folder / "key.pem").c_str());
    if (!impl_->server->is_valid()) {
        throw std::runtime_error("the test server has no certificate");
    }
    // A raw Impl pointer is captured safely because the destructor joins the listening thread
    // before impl_ goes away.
    auto handler = [impl = impl_.get()](const httplib::Request& request,
                                        httplib::Response& response) {
        impl->handle(request, response);
    };
    impl_->server->Get(".*", handler);
    impl_->server->Post(".*", handler);
    impl_->server->Put(".*", handler);
    impl_->server->Delete(".*", handler);
    // The port is chosen by the system on the loopback address only.
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) {
        throw std::runtime_error("the test server has no port");
    }
    impl_->thread = std::thread([server = impl_->server.get(), ended = &impl_->listenEnded] {
        server->listen_after_bind();
        ended->store(true);
    });
    // A stop before the server runs would be lost, leaving it waiting for ever: wait for it
    // however slow this machine is, unless it has already given up.
    while (!impl_->server->is_running() && !impl_->listenEnded.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!impl_->server->is_running()) {
        impl_->thread.join();
        throw std::runtime_error("the test server stopped listening at once");
    }
}

LoopbackTlsServer::~LoopbackTlsServer() {
    // Held handlers are released first; otherwise each would keep stop() and join() waiting for up
    // to 20 seconds.
    release();
    impl_->server->stop();
    impl_->thread.join();
    std::error_code ignored;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(impl_->folder, ignored);
}

std::string LoopbackTlsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void LoopbackTlsServer::setScript(Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->script = std::move(script);
}

std::vector<RecordedRequest> LoopbackTlsServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::uint64_t LoopbackTlsServer::streamedBytesSent() const {
    // Read from the atomic without the mutex.
    return impl_->streamedSent;
}

std::size_t LoopbackTlsServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

// This counts all requests ever recorded, not only those after the call. It returns true at once
// if that count is already reached, and false on timeout.
bool LoopbackTlsServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->requests.size() >= count; });
}

void LoopbackTlsServer::release() {
    std::lock_guard lock(impl_->mutex);
    // Releasing is permanent: the flag is never cleared, so later held answers go out without
    // waiting.
    impl_->released = true;
    impl_->changed.notify_all();
}

SilentListener::SilentListener() {
    // No address or port is set after the zero-initialised sockaddr_in, so bind takes any free
    // port, and getsockname then reads that port back.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Nothing here calls accept, so connections wait in the backlog of 8 and never get a TLS
    // reply.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no silent listener");
    }
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    ::close(socket_);
}

std::string SilentListener::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace talvor::kit::test
