/*
 * Maps the Winsock-style calls of the header onto POSIX IPv4 sockets. A failure stores a Winsock
 * code in the per-thread t_lastError and returns SocketError, InvalidSocket or false. The code
 * comes from fail(), which converts errno, or is set directly when a check fails before any system
 * call. New descriptors are close-on-exec and kept off 0, so a handle of 0 or less can be refused
 * as no socket. Waits poll the one handle, and poll, accept, send and receive are retried while a
 * signal interrupts them.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tess::sockets {

namespace {

// Per thread, so one thread's failure never overwrites the code another thread is about to read
// through lastError.
thread_local int t_lastError = 0;

constexpr int WsaVerNotSupported = 10092;

// Records errno as a Winsock code and returns SocketError, so any failed call can end with return
// fail(). It must run before anything else can change errno.
int fail()
{
    t_lastError = errorFromErrno(errno);
    return SocketError;
}

// 0 means "no socket" to callers, so a socket that lands on descriptor 0 (standard input
// closed) is moved to a higher one.
Handle keepAwayFromZero(int fd)
{
    if (fd != 0)
        return fd;
    // The lowest free descriptor at or above 1 receives the socket, still close-on-exec. The
    // original 0 is closed whether or not this worked, and errno from fcntl is kept across the
    // close, so on failure the caller gets -1 with the right error.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

// The port is put into network order here; the address is already in network order and is stored
// as given.
sockaddr_in makeAddress(Address address, std::uint16_t port)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = address;
    return out;
}

// poll stands in for select: the same answer, without select's limit on descriptor numbers.
int waitFor(Handle handle, short events, int seconds)
{
    if (handle <= 0) {
        t_lastError = WsaEnotsock;
        return SocketError;
    }
    pollfd entry{handle, events, 0};
    // Seconds become poll's milliseconds: 3 gives 3000, a negative count gives 0 (an immediate
    // check), and a count beyond INT_MAX milliseconds is clamped to INT_MAX.
    const long long ms = seconds < 0 ? 0 : static_cast<long long>(seconds) * 1000;
    const int timeout = ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                             : static_cast<int>(ms);
    int ready;
    do {
        ready = ::poll(&entry, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return fail();
    // POLLNVAL means the number names no open descriptor, which is reported like a closed socket.
    if (ready > 0 && (entry.revents & POLLNVAL) != 0) {
        t_lastError = WsaEnotsock;
        return SocketError;
    }
    // A socket in error or hung up counts as ready, as select reports it: the next call
    // on it tells what happened.
    return ready > 0 ? 1 : 0;
}

// With peer set it names the connected peer, otherwise the local end. A name that is not IPv4
// leaves address and port untouched and sets WsaEafnosupport.
bool socketName(Handle handle, Address &address, std::uint16_t &port, bool peer)
{
    sockaddr_in name{};
    socklen_t length = sizeof name;
    const int rc = peer ? ::getpeername(handle, reinterpret_cast<sockaddr *>(&name), &length)
                        : ::getsockname(handle, reinterpret_cast<sockaddr *>(&name), &length);
    if (rc != 0 || name.sin_family != AF_INET) {
        if (rc != 0)
            fail();
        else
            t_lastError = WsaEafnosupport;
        return false;
    }
    address = name.sin_addr.s_addr;
    port = ntohs(name.sin_port);
    return true;
}

} // namespace

int startup(std::uint16_t version)
{
    return version == 0x0202 ? 0 : WsaVerNotSupported;
}

int cleanup()
{
    return 0;
}

int lastError()
{
    return t_lastError;
}

void setLastError(int code)
{
    t_lastError = code;
}

// Several errno values share one code: EPIPE reads as a reset connection, EINPROGRESS as
// would-block, ENOMEM as no buffers. Any value not listed becomes WsaEinval, and 0 stays 0.
int errorFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case 0:
        return 0;
    case EINTR:
        return WsaEintr;
    case EBADF:
        return WsaEnotsock;
    case EACCES:
    case EPERM:
        return WsaEacces;
    case EFAULT:
        return WsaEfault;
    case EINVAL:
        return WsaEinval;
    case EMFILE:
    case ENFILE:
        return WsaEmfile;
    case EWOULDBLOCK:
    case EINPROGRESS:
        return WsaEwouldblock;
    case EALREADY:
        return WsaEalready;
    case ENOTSOCK:
        return WsaEnotsock;
    case EMSGSIZE:
        return WsaEmsgsize;
    case EOPNOTSUPP:
        return WsaEopnotsupp;
    case EAFNOSUPPORT:
        return WsaEafnosupport;
    case EADDRINUSE:
        return WsaEaddrinuse;
    case EADDRNOTAVAIL:
        return WsaEaddrnotavail;
    case ENETDOWN:
        return WsaEnetdown;
    case ENETUNREACH:
        return WsaEnetunreach;
    case ECONNABORTED:
        return WsaEconnaborted;
    case ECONNRESET:
    case EPIPE:
        return WsaEconnreset;
    case ENOBUFS:
    case ENOMEM:
        return WsaEnobufs;
    case EISCONN:
        return WsaEisconn;
    case ENOTCONN:
        return WsaEnotconn;
    case ESHUTDOWN:
        return WsaEshutdown;
    case ETIMEDOUT:
        return WsaEtimedout;
    case ECONNREFUSED:
        return WsaEconnrefused;
    case EHOSTUNREACH:
        return WsaEhostunreach;
    default:
        return WsaEinval;
    }
}

Address addressFromText(std::string_view text)
{
    // inet_aton takes what inet_addr takes (a.b.c.d and its shorter forms).
    const std::string copy(text);
    if (copy.size() != text.size() || copy.empty())
        return AddressNone;
    in_addr parsed{};
    if (::inet_aton(copy.c_str(), &parsed) == 0)
        return AddressNone;
    return parsed.s_addr;
}

std::string textFromAddress(Address address)
{
    const auto *b = reinterpret_cast<const unsigned char *>(&address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

bool resolveHost(std::string_view name, Address &address)
{
    const std::string host(name);
    // A NUL inside the name would cut it short at c_str(), so such a name is refused like an empty
    // one.
    if (host.empty() || host.find('\0') != std::string::npos) {
        t_lastError = WsaEinval;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Only IPv4 stream results are asked for and the first is used. Every lookup failure, whatever
    // getaddrinfo's code, reports WsaEinval.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        t_lastError = WsaEinval;
        return false;
    }
    address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

Handle createSocket(bool udp)
{
    const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail();
        return InvalidSocket;
    }
    const Handle handle = keepAwayFromZero(fd);
    if (handle < 0) {
        fail();
        return InvalidSocket;
    }
    return handle;
}

int closeSocket(Handle handle)
{
    // Handles of 0 and below never name a socket here, so they are refused before close could
    // touch standard input.
    if (handle <= 0) {
        t_lastError = WsaEnotsock;
        return SocketError;
    }
    // The descriptor is gone after close, even when close reports EINTR.
    return ::close(handle) == 0 || errno == EINTR ? 0 : fail();
}

int bindSocket(Handle handle, Address address, std::uint16_t port)
{
    const sockaddr_in name = makeAddress(address, port);
    return ::bind(handle, reinterpret_cast<const sockaddr *>(&name), sizeof name) == 0 ? 0 : fail();
}

int connectSocket(Handle handle, Address address, std::uint16_t port)
{
    const sockaddr_in name = makeAddress(address, port);
    return ::connect(handle, reinterpret_cast<const sockaddr *>(&name), sizeof name) == 0 ? 0
                                                                                          : fail();
}

int listenSocket(Handle handle, int backlog)
{
    return ::listen(handle, backlog) == 0 ? 0 : fail();
}

Handle acceptSocket(Handle handle)
{
    int fd;
    do {
        fd = ::accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail();
        return InvalidSocket;
    }
    const Handle accepted = keepAwayFromZero(fd);
    if (accepted < 0) {
        fail();
        return InvalidSocket;
    }
    return accepted;
}

int waitReadable(Handle handle, int seconds)
{
    return waitFor(handle, POLLIN, seconds);
}

int waitWritable(Handle handle, int seconds)
{
    return waitFor(handle, POLLOUT, seconds);
}

int waitConnected(Handle handle, int seconds)
{
    const int ready = waitFor(handle, POLLOUT, seconds);
    if (ready <= 0)
        return ready;
    // A refused or unreachable connect is ready too (POLLOUT with POLLERR): only the
    // socket's error tells it from a connection.
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR yields the connect's pending error, converted by the errno table, so ECONNREFUSED
    // becomes WsaEconnrefused.
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return fail();
    if (error != 0) {
        t_lastError = errorFromErrno(error);
        return SocketError;
    }
    return 1;
}

int sendBytes(Handle handle, const char *bytes, int length)
{
    // A negative length is refused before its conversion to size_t would turn it into a huge
    // count.
    if (length < 0) {
        t_lastError = WsaEinval;
        return SocketError;
    }
    ssize_t sent;
    do {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, reported as WsaEconnreset,
        // instead of raising SIGPIPE.
        sent = ::send(handle, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? fail() : static_cast<int>(sent);
}

int receiveBytes(Handle handle, char *buffer, int capacity)
{
    if (capacity < 0) {
        t_lastError = WsaEinval;
        return SocketError;
    }
    ssize_t got;
    do {
        // A result of 0 means the peer closed the connection and is passed on as a count, not an
        // error.
        got = ::recv(handle, buffer, static_cast<std::size_t>(capacity), 0);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? fail() : static_cast<int>(got);
}

int sendTo(Handle handle, const char *bytes, int length, Address address, std::uint16_t port)
{
    if (length < 0) {
        t_lastError = WsaEinval;
        return SocketError;
    }
    const sockaddr_in name = makeAddress(address, port);
    ssize_t sent;
    do {
        sent = ::sendto(handle, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr *>(&name), sizeof name);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? fail() : static_cast<int>(sent);
}

int receiveFrom(Handle handle, char *buffer, int capacity, Address &address, std::uint16_t &port)
{
    if (capacity < 0) {
        t_lastError = WsaEinval;
        return SocketError;
    }
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t got;
    do {
        got = ::recvfrom(handle, buffer, static_cast<std::size_t>(capacity), 0,
                         reinterpret_cast<sockaddr *>(&from), &length);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return fail();
    // Only a successful receive writes the sender's address and port.
    address = from.sin_addr.s_addr;
    port = ntohs(from.sin_port);
    return static_cast<int>(got);
}

bool localAddress(Handle handle, Address &address, std::uint16_t &port)
{
    return socketName(handle, address, port, false);
}

bool peerAddress(Handle handle, Address &address, std::uint16_t &port)
{
    return socketName(handle, address, port, true);
}

int enableBroadcast(Handle handle)
{
    const std::int32_t on = 1;
    return ::setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? 0 : fail();
}

bool setNonBlocking(Handle handle)
{
    // The existing status flags are read first, so that adding O_NONBLOCK keeps them.
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0) {
        fail();
        return false;
    }
    return true;
}

Handle duplicateSocket(Handle handle)
{
    if (handle <= 0) {
        t_lastError = WsaEnotsock;
        return InvalidSocket;
    }
    // The minimum of 1 keeps the duplicate off descriptor 0, as keepAwayFromZero does for new
    // sockets.
    const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 1);
    if (fd < 0) {
        fail();
        return InvalidSocket;
    }
    return fd;
}

int shutdownSocket(Handle handle)
{
    // Both directions end, so a pending recv returns 0, but the descriptor stays open until
    // closeSocket.
    return ::shutdown(handle, SHUT_RDWR) == 0 ? 0 : fail();
}

} // namespace tess::sockets
