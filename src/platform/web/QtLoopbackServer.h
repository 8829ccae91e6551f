#pragma once

#include "platform/LoopbackServer.h"

namespace talvor::platform {

// The web module's loopback server, on QTcpServer; none, with `error`, when it cannot listen.
std::unique_ptr<LoopbackServer> listenWithQt(LoopbackServer::Accepted accepted, QString* error);

}  // namespace talvor::platform
