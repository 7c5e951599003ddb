// Loopback ports for tests: one where nothing listens, for a request that must fail at once
// without asking any name resolver, and whether a given one can be listened on.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tess::testing {

// Binds `socket` to 127.0.0.1:`port` (0: one the system picks).
inline bool bindLoopback(int socket, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

// The port of a listener on 127.0.0.1 that has been closed again; 0 when none was had.
inline int closedPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) {
        return 0;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int port = 0;
    if (bindLoopback(socket, 0) &&
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(socket);
    return port;
}

// Whether a listener may take `port` on 127.0.0.1 here: a low port needs the privilege,
// and the port must be free. Bound as the stand-in binds (SO_REUSEADDR), so that the
// connections of an earlier run that wait out their close do not count.
inline bool loopbackPortCanBeTaken(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return false;
    }
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool bound = bindLoopback(socket, port);
    ::close(socket);
    return bound;
}

} // namespace tess::testing
