// A TLS server on 127.0.0.1 whose certificate no one vouches for: its key and a certificate
// signed by that key alone are made when it starts (for 127.0.0.1 and localhost, so only the
// missing trust can fail a check). It notes what each connection brought: a ClientHello, a
// handshake that was completed and the request line read over it, or plain bytes that were
// no handshake at all. A completed handshake gets a small answer ("ok").
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tess::testing {

struct TlsConnectionSeen
{
    bool clientHello = false;
    bool handshakeDone = false;
    // The first line read over the completed handshake; empty when none came.
    std::string requestLine;
    // The first line of a connection that began with something other than a handshake.
    std::string plainFirstLine;
};

class TlsLoopbackServer
{
public:
    // Listens on 127.0.0.1:`port` (0: a free one). Throws std::system_error when the port
    // cannot be listened on (taken, or kept for the system), std::runtime_error when the key
    // or the certificate cannot be made.
    explicit TlsLoopbackServer(int port = 0);
    ~TlsLoopbackServer();
    TlsLoopbackServer(const TlsLoopbackServer &) = delete;
    TlsLoopbackServer &operator=(const TlsLoopbackServer &) = delete;

    int port() const;
    // Waits until `count` connections have ended on the server's side; false when
    // `longest` ran out first.
    bool waitForConnections(std::size_t count, std::chrono::milliseconds longest) const;
    // The connections that have ended, in their order.
    std::vector<TlsConnectionSeen> connections() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tess::testing
