#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../../support/RefusingPort.h"
#include "kit/network/URLRequest.h"

// For the programs that watch when the kit's network module is opened: each is a program of
// its own, linking neither libcurl nor OpenSSL, since a process opens the module only once.
namespace talvor::kit::test {

// The libraries the network module brings into a process.
inline constexpr const char* kModuleLibraries[] = {"talvor-network.so", "libcurl", "libssl",
                                                   "libcrypto"};

inline std::string mappedFiles() {
    std::ifstream maps("/proc/self/maps");
    return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

// A request to `port`, which refuses connections while it lives, so that a transfer ends at
// once, refused, whatever the machine's network.
inline URLRequest requestToARefusingPort(const ::talvor::test::RefusingPort& port) {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    URLRequest request;
    request.URL = "http://127.0.0.1:" + std::to_string(port.port()) + "/";
    request.timeoutInterval = 10.0;
    return request;
}

}  // namespace talvor::kit::test
