/*
 * Wraps the platform's socket calls in a startup guard and in a socket object that holds one
 * handle. WinsockStarter starts the socket library and, on destruction, cleans it up only when
 * startup succeeded. Socket creates, binds, connects, sends and receives on its handle, and
 * hostAddress turns a host text into an address for connect and send-to. A handle of 0 or the
 * invalid value counts as none. When hostAddress or SocketBind refuse an address, they set the
 * last error to the invalid-argument code, so SocketLastError reports it as it reports the
 * platform's own errors.
 */
#include "toolkit/socket.h"

#include "platform/sockets.h"

namespace tess {

namespace net = sockets;

namespace {

// The address of a host text: a dotted address as it is, else the name's first address.
bool hostAddress(const Text &host, net::Address &address)
{
    // A dotted address is tried first; the name is looked up only when it does not parse.
    address = net::addressFromText(host);
    if (address != net::AddressNone)
        return true;
    if (net::resolveHost(host, address))
        return true;
    net::setLastError(net::WsaEinval);
    return false;
}

} // namespace

WinsockStarter::~WinsockStarter()
{
    WinsockStarterCleanup();
}

WinsockStarter::WinsockStarter(const WinsockStarter &other) : m_startupResult(other.m_startupResult)
{
}

void WinsockStarter::WinsockStarterStartup()
{
    // The version word puts 2 in the high byte and 2 in the low byte, 0x0202.
    const std::uint16_t version = static_cast<std::uint16_t>((2 << 8) | 2);
    m_startupResult = net::startup(version);
}

void WinsockStarter::WinsockStarterCleanup()
{
    // A nonzero result means startup failed, and then there is nothing to clean up.
    if (m_startupResult == 0)
        net::cleanup();
}

Socket::~Socket()
{
    if (holdsSocket())
        net::closeSocket(m_handle);
}

Socket::Socket(const Socket &other)
{
    // The handle is duplicated so that each object closes its own, and a copy's destructor leaves
    // the original's socket open.
    if (other.holdsSocket())
        m_handle = net::duplicateSocket(other.m_handle);
}

bool Socket::holdsSocket() const
{
    const Handle handle = m_handle;
    // Both 0, the state after SocketClose, and the invalid value mean no socket.
    return handle != 0 && handle != net::InvalidSocket;
}

bool Socket::SocketCreate(bool udp)
{
    // A socket still held is replaced without being closed; the caller closes it first.
    m_handle = net::createSocket(udp);
    return m_handle != net::InvalidSocket;
}

bool Socket::SocketBind(std::uint16_t port, const Text &address)
{
    net::Address bound = net::AddressAny;
    // An empty address binds to any local address; only a dotted address is accepted, and a host
    // name fails with the invalid-argument error.
    if (!address.empty()) {
        bound = net::addressFromText(address);
        if (bound == net::AddressNone) {
            net::setLastError(net::WsaEinval);
            return false;
        }
    }
    return net::bindSocket(m_handle, bound, port) != net::SocketError;
}

bool Socket::SocketConnect(const Text &host, std::uint16_t port)
{
    net::Address address = 0;
    if (!hostAddress(host, address))
        return false;
    if (net::connectSocket(m_handle, address, port) == 0)
        return true;
    if (SocketLastError() != net::WsaEwouldblock)
        return false;
    // A non-blocking handle whose connect is under way: connected only when it completes
    // without an error, which the wait leaves as the last error (10061 for a refusal).
    return net::waitConnected(m_handle, 15) > 0;
}

void Socket::SocketClose()
{
    if (!holdsSocket())
        return;
    net::closeSocket(m_handle);
    m_handle = 0;
}

bool Socket::SocketSend(const ByteArray &bytes, int timeout)
{
    // A zero from the wait, meaning not writable within `timeout`, fails before anything is sent.
    if (net::waitWritable(m_handle, timeout) == 0)
        return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const std::size_t left = bytes.size() - sent;
        // The bytes go out in pieces of at most 0x40000000 so that the length fits in int, and the
        // loop goes on because one send may take only part. A false return can come after some
        // bytes were already sent.
        const int piece = left > 0x40000000u ? 0x40000000 : static_cast<int>(left);
        const int count = net::sendBytes(m_handle, bytes.data() + sent, piece);
        if (count < 1)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

bool Socket::SocketReceive(ByteArray &bytes, int timeout)
{
    // Cleared first, so a false return always leaves `bytes` empty; one read takes at most
    // ReceiveBufferSize bytes, and a read of 0 bytes counts as failure.
    bytes.clear();
    if (net::waitReadable(m_handle, timeout) == 0)
        return false;
    char buffer[ReceiveBufferSize];
    const int count = net::receiveBytes(m_handle, buffer, ReceiveBufferSize);
    if (count <= 0)
        return false;
    bytes.assign(buffer, static_cast<std::size_t>(count));
    return true;
}

bool Socket::SocketListen()
{
    return net::listenSocket(m_handle, 5) != net::SocketError;
}

Socket::Handle Socket::SocketHandle(Handle newHandle)
{
    // The held socket is closed first, so adopting a handle does not leak the old one;
    // SocketAccept relies on this for `other`.
    SocketClose();
    m_handle = newHandle;
    return m_handle;
}

bool Socket::SocketAccept(Socket &other)
{
    const Handle accepted = net::acceptSocket(m_handle);
    if (accepted == net::InvalidSocket)
        return false;
    other.SocketHandle(accepted);
    return true;
}

std::int32_t Socket::SocketSendTo(const ByteArray &bytes, const Text &host, std::uint16_t port)
{
    net::Address address = 0;
    if (!hostAddress(host, address))
        return 0;
    // A length above 0x7FFFFFFF is cut to fit int, so only that much of a larger array goes out; a
    // host that cannot be resolved returns 0.
    const int length = bytes.size() > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bytes.size());
    return net::sendTo(m_handle, bytes.data(), length, address, port);
}

ByteArray Socket::SocketReceiveFrom(Text &address, std::uint16_t &port, int timeout)
{
    // When the wait ends without data, the outputs keep their old values; only a receive error
    // clears them.
    if (net::waitReadable(m_handle, timeout) == 0)
        return {};
    char buffer[ReceiveBufferSize];
    net::Address from = 0;
    std::uint16_t fromPort = 0;
    const int count = net::receiveFrom(m_handle, buffer, ReceiveBufferSize, from, fromPort);
    if (count == net::SocketError) {
        address.clear();
        port = 0;
        return {};
    }
    address = net::textFromAddress(from);
    port = fromPort;
    // A count of 0 gives an empty array, with the sender's address and port still filled in.
    return ByteArray(buffer, static_cast<std::size_t>(count));
}

bool Socket::SocketLocalAddress(Text &address, std::uint16_t &port) const
{
    net::Address found = 0;
    if (!net::localAddress(m_handle, found, port)) {
        address.clear();
        port = 0;
        return false;
    }
    address = net::textFromAddress(found);
    return true;
}

bool Socket::SocketPeerAddress(Text &address, std::uint16_t &port) const
{
    net::Address found = 0;
    if (!net::peerAddress(m_handle, found, port)) {
        address.clear();
        port = 0;
        return false;
    }
    address = net::textFromAddress(found);
    return true;
}

bool Socket::SocketEnableBroadcast()
{
    return net::enableBroadcast(m_handle) != net::SocketError;
}

std::int32_t Socket::SocketLastError() const
{
    return net::lastError();
}

void Socket::shutdownFromAnyThread() const
{
    // The handle is shut down but neither closed nor cleared, so the object still closes it in its
    // destructor.
    if (holdsSocket())
        net::shutdownSocket(m_handle);
}

} // namespace tess
