// The Winsock starter and the socket class: blocking IPv4 sockets whose sends and
// receives wait with a time-out. The download runs on the module's `SocketObject`.
#pragma once

#include "platform/text.h"

#include <atomic>
#include <cstdint>

namespace tess {

class WinsockStarter
{
public:
    WinsockStarter() = default;
    // Runs WinsockStarterCleanup.
    ~WinsockStarter();
    // WinsockStarterCopy: the same start-up result. The copy cleans up too, which is
    // harmless: there is nothing to clean up on this platform.
    WinsockStarter(const WinsockStarter &other);
    WinsockStarter &operator=(const WinsockStarter &) = delete;

    // WSAStartup with version 2.2; the result is kept.
    void WinsockStarterStartup();
    void WinsockStarterCleanup();
    std::int32_t startupResult() const { return m_startupResult; }

private:
    std::int32_t m_startupResult = 0;
};

class Socket
{
public:
    using Handle = std::int32_t;

    Socket() = default;
    // SocketDestroy: closes a socket the object still holds.
    ~Socket();
    // SocketCopy: a second object for the same connection. It holds a duplicate of the
    // handle that it closes on its own, so no handle is ever closed twice.
    Socket(const Socket &other);
    Socket &operator=(const Socket &) = delete;

    bool SocketCreate(bool udp = false);
    bool SocketBind(std::uint16_t port, const Text &address = {});
    bool SocketConnect(const Text &host, std::uint16_t port);
    void SocketClose();
    bool SocketSend(const ByteArray &bytes, int timeout = 15);
    bool SocketReceive(ByteArray &bytes, int timeout = 15);
    bool SocketListen();
    // Without a value: the handle. With one: closes what it held and adopts the value.
    Handle SocketHandle() const { return m_handle.load(); }
    Handle SocketHandle(Handle newHandle);
    bool SocketAccept(Socket &other);
    std::int32_t SocketSendTo(const ByteArray &bytes, const Text &host, std::uint16_t port);
    ByteArray SocketReceiveFrom(Text &address, std::uint16_t &port, int timeout = 15);
    bool SocketLocalAddress(Text &address, std::uint16_t &port) const;
    bool SocketPeerAddress(Text &address, std::uint16_t &port) const;
    bool SocketEnableBroadcast();
    std::int32_t SocketLastError() const;

    // Shuts the connection down from another thread, so that a thread waiting in a send or
    // receive on it returns at once. The handle stays until its owner closes it.
    void shutdownFromAnyThread() const;

    // At most this many bytes per receive.
    static constexpr int ReceiveBufferSize = 8191;

private:
    bool holdsSocket() const;

    // Read by shutdownFromAnyThread on another thread; written by its one user.
    std::atomic<Handle> m_handle = 0;
};

} // namespace tess
