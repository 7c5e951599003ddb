// Winsock 2.2 over POSIX sockets: IPv4 only, blocking handles, waits with a time-out.
// Handles are 32-bit values as Winsock's are; 0 never names a socket here (a socket the
// system gives descriptor 0 is moved to a higher one), and InvalidSocket is -1. Errors are
// kept per thread as the Winsock codes (10022, 10035, ...) that callers test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tess::sockets {

using Handle = std::int32_t;
inline constexpr Handle InvalidSocket = -1;
inline constexpr int SocketError = -1;

// Winsock error codes this layer reports.
inline constexpr int WsaEintr = 10004;
inline constexpr int WsaEbadf = 10009;
inline constexpr int WsaEacces = 10013;
inline constexpr int WsaEfault = 10014;
inline constexpr int WsaEinval = 10022;
inline constexpr int WsaEmfile = 10024;
inline constexpr int WsaEwouldblock = 10035;
inline constexpr int WsaEalready = 10037;
inline constexpr int WsaEnotsock = 10038;
inline constexpr int WsaEmsgsize = 10040;
inline constexpr int WsaEopnotsupp = 10045;
inline constexpr int WsaEafnosupport = 10047;
inline constexpr int WsaEaddrinuse = 10048;
inline constexpr int WsaEaddrnotavail = 10049;
inline constexpr int WsaEnetdown = 10050;
inline constexpr int WsaEnetunreach = 10051;
inline constexpr int WsaEconnaborted = 10053;
inline constexpr int WsaEconnreset = 10054;
inline constexpr int WsaEnobufs = 10055;
inline constexpr int WsaEisconn = 10056;
inline constexpr int WsaEnotconn = 10057;
inline constexpr int WsaEshutdown = 10058;
inline constexpr int WsaEtimedout = 10060;
inline constexpr int WsaEconnrefused = 10061;
inline constexpr int WsaEhostunreach = 10065;

// An IPv4 address in network byte order, as in_addr holds it.
using Address = std::uint32_t;
inline constexpr Address AddressNone = 0xFFFFFFFFu;
inline constexpr Address AddressAny = 0;

// There is nothing to start on this platform: the system's sockets are always ready.
// Returns 0 for version 2.2 (0x0202), as WSAStartup does; other versions are refused
// with WSAVERNOTSUPPORTED (10092).
int startup(std::uint16_t version);
int cleanup();

int lastError();
void setLastError(int code);
// The Winsock code for a POSIX errno value.
int errorFromErrno(int errnoValue);

// inet_addr: the dotted-decimal text's address, or AddressNone.
Address addressFromText(std::string_view text);
// inet_ntoa.
std::string textFromAddress(Address address);
// The first IPv4 address of a host name; false (error WsaEinval) when it has none.
bool resolveHost(std::string_view name, Address &address);

Handle createSocket(bool udp);
int closeSocket(Handle handle);
int bindSocket(Handle handle, Address address, std::uint16_t port);
int connectSocket(Handle handle, Address address, std::uint16_t port);
int listenSocket(Handle handle, int backlog);
Handle acceptSocket(Handle handle);

// select with a set holding the one handle and a time-out in whole seconds: 1 when
// ready, 0 after the time-out, SocketError on failure.
int waitReadable(Handle handle, int seconds);
int waitWritable(Handle handle, int seconds);
// The wait for a non-blocking connect under way, as select on a write set reports it with
// the socket's own error read once the connect has completed: 1 when it has connected, 0
// after the time-out, SocketError when the wait failed or the connect did (a refusal
// leaves WsaEconnrefused).
int waitConnected(Handle handle, int seconds);

// send/recv/sendto/recvfrom: the count, or SocketError. Sending to a closed peer is an
// error, never a signal.
int sendBytes(Handle handle, const char *bytes, int length);
int receiveBytes(Handle handle, char *buffer, int capacity);
int sendTo(Handle handle, const char *bytes, int length, Address address, std::uint16_t port);
int receiveFrom(Handle handle, char *buffer, int capacity, Address &address, std::uint16_t &port);

bool localAddress(Handle handle, Address &address, std::uint16_t &port);
bool peerAddress(Handle handle, Address &address, std::uint16_t &port);
int enableBroadcast(Handle handle);
// Makes the handle non-blocking (tests of a connect under way use it).
bool setNonBlocking(Handle handle);
// dup: a second handle for the same socket, closed on its own; InvalidSocket on failure.
Handle duplicateSocket(Handle handle);
// shutdown of both directions; wakes a thread that waits on the handle. The handle stays.
int shutdownSocket(Handle handle);

} // namespace tess::sockets
