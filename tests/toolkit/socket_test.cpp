/*
 * Tests the Socket wrapper over loopback connections: who owns a handle and when it is closed,
 * stream send and receive, address lookup and reporting, non-blocking connects, accepting,
 * datagrams, and the Winsock-style error codes. The Listener and Connection helpers set up the
 * sockets for most tests. A Connection's client connects before the server side is accepted, and
 * the pending connection waits until then, so each test runs on one thread. Each test creates its
 * own sockets, so tests share no state. The closing table checks the mapping from POSIX errno
 * values to Winsock numbers.
 */
#include "platform/sockets.h"
#include "testing/support/unresolvable_host.h"
#include "toolkit/socket.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tess {
namespace {

// A TCP listener on 127.0.0.1 with a port of the system's choosing.
struct Listener
{
    Socket socket;
    // Stays 0 until SocketLocalAddress reports the port the system gave to the bind to port 0.
    std::uint16_t port = 0;

    // Must create, bind, listen, then query, in that order: the port number only exists once the
    // bind has run.
    Listener()
    {
        EXPECT_TRUE(socket.SocketCreate());
        EXPECT_TRUE(socket.SocketBind(0, "127.0.0.1"));
        EXPECT_TRUE(socket.SocketListen());
        Text address;
        EXPECT_TRUE(socket.SocketLocalAddress(address, port));
        EXPECT_EQ(address, "127.0.0.1");
    }
};

// A connected pair: `client` connected to the listener, `server` accepted from it.
struct Connection
{
    // The listener is already listening when the constructor body runs, so the connect completes
    // before accept is called.
    Listener listener;
    Socket client;
    Socket server;

    Connection()
    {
        EXPECT_TRUE(client.SocketCreate());
        EXPECT_TRUE(client.SocketConnect("127.0.0.1", listener.port));
        EXPECT_TRUE(listener.socket.SocketAccept(server));
    }
};

// A loopback port where nothing listens: that of a listener that has closed again.
std::uint16_t closedPort()
{
    // The listener is destroyed on return and closes its socket, so a connect to this port is
    // refused unless something else binds it first.
    const Listener listener;
    return listener.port;
}

// Gives `client` a non-blocking socket, as a handle adopted through SocketHandle.
void adoptNonBlockingSocket(Socket &client)
{
    // The donor is only a source for a duplicate. Closing it afterwards leaves the duplicate as
    // the only handle to that socket.
    Socket donor;
    ASSERT_TRUE(donor.SocketCreate());
    const Socket::Handle handle = sockets::duplicateSocket(donor.SocketHandle());
    donor.SocketClose();
    ASSERT_TRUE(sockets::setNonBlocking(handle));
    // The setter form of SocketHandle makes the client adopt the duplicate.
    client.SocketHandle(handle);
}

// Asking for the local address is used as a probe: it fails once the handle no longer refers to a
// socket.
bool isOpen(Socket::Handle handle)
{
    sockets::Address address = 0;
    std::uint16_t port = 0;
    return sockets::localAddress(handle, address, port);
}

TEST(WinsockStarter, StartsVersionTwoTwoWithNothingToStart)
{
    WinsockStarter starter;
    // The result is 0 both before and after the explicit startup call, and the copy below reports
    // the same.
    EXPECT_EQ(starter.startupResult(), 0);
    starter.WinsockStarterStartup();
    EXPECT_EQ(starter.startupResult(), 0);
    const WinsockStarter copy(starter);
    EXPECT_EQ(copy.startupResult(), 0);
}

TEST(SocketLifecycle, NewObjectHoldsNoSocket)
{
    const Socket socket;
    EXPECT_EQ(socket.SocketHandle(), 0);
}

TEST(SocketLifecycle, CloseTwiceClosesOnceAndDestroyAfterCloseClosesNothing)
{
    // Declared outside the inner scope so it can still be checked after the inner socket's
    // destructor has run.
    Socket::Handle reused = 0;
    Socket other;
    {
        Socket socket;
        ASSERT_TRUE(socket.SocketCreate());
        const Socket::Handle first = socket.SocketHandle();
        socket.SocketClose();
        EXPECT_EQ(socket.SocketHandle(), 0);
        // The system hands the freed number out again: a second close or the destroy
        // must not reach the other object's socket.
        ASSERT_TRUE(other.SocketCreate());
        reused = other.SocketHandle();
        EXPECT_EQ(reused, first);
        socket.SocketClose();
    }
    // The destructor of the closed socket ran at the closing brace. The number it once held still
    // works for `other`, so neither the second close nor the destructor closed it.
    EXPECT_TRUE(isOpen(reused));
}

TEST(SocketLifecycle, HandleWithValueClosesTheHeldSocketFirst)
{
    Socket socket, donor;
    ASSERT_TRUE(socket.SocketCreate());
    ASSERT_TRUE(donor.SocketCreate());
    const Socket::Handle held = socket.SocketHandle();
    const Socket::Handle adopted = sockets::duplicateSocket(donor.SocketHandle());
    ASSERT_GT(adopted, 0);
    // Adopting a handle returns that handle, and the earlier socket is closed as part of the call.
    EXPECT_EQ(socket.SocketHandle(adopted), adopted);
    EXPECT_FALSE(isOpen(held));
    EXPECT_EQ(socket.SocketHandle(), adopted);
    EXPECT_TRUE(isOpen(adopted));
}

TEST(SocketLifecycle, CopySharesTheConnectionAndNeverClosesTwice)
{
    Connection connection;
    Socket::Handle copyHandle = 0;
    {
        const Socket copy(connection.client);
        copyHandle = copy.SocketHandle();
        // The copy gets its own handle number for the same connection. Destroying the copy closes
        // only that number.
        EXPECT_NE(copyHandle, connection.client.SocketHandle());
    }
    // The copy closed its own handle; the original still sends on the connection.
    EXPECT_TRUE(connection.client.SocketSend("ping"));
    ByteArray got;
    EXPECT_TRUE(connection.server.SocketReceive(got, 5));
    EXPECT_EQ(got, "ping");

    // The copy outlives the closed original, and the connection stays usable through it.
    auto copy = std::make_unique<Socket>(connection.server);
    connection.server.SocketClose();
    EXPECT_TRUE(connection.client.SocketSend("pong"));
    EXPECT_TRUE(copy->SocketReceive(got, 5));
    EXPECT_EQ(got, "pong");
}

TEST(SocketLifecycle, CopyOfAnEmptyObjectHoldsNothing)
{
    const Socket empty;
    const Socket copy(empty);
    EXPECT_EQ(copy.SocketHandle(), 0);
}

TEST(SocketTransfer, ReceiveAfterPeerClosedIsFalseAndEmpty)
{
    Connection connection;
    connection.server.SocketClose();
    // A failed receive must empty the output; the preset text shows whether it did.
    ByteArray got = "stale";
    EXPECT_FALSE(connection.client.SocketReceive(got, 5));
    EXPECT_TRUE(got.empty());
}

TEST(SocketTransfer, ReceiveWithoutDataTimesOutEmpty)
{
    Connection connection;
    ByteArray got = "stale";
    // No data is ever sent, so the call waits out its timeout of 1 and fails.
    EXPECT_FALSE(connection.client.SocketReceive(got, 1));
    EXPECT_TRUE(got.empty());
}

TEST(SocketTransfer, ReceiveTakesAtMost8191BytesACall)
{
    Connection connection;
    const ByteArray sent(20000, 'x');
    ASSERT_TRUE(connection.client.SocketSend(sent));
    ByteArray got, all;
    // The loop ends once all bytes have arrived or a receive fails. Each receive has a timeout, so
    // lost data fails the comparison below instead of leaving the loop waiting.
    while (all.size() < sent.size() && connection.server.SocketReceive(got, 5)) {
        // Each call delivers at most 8191 bytes, so 20000 bytes take at least three calls.
        EXPECT_LE(got.size(), 8191u);
        all += got;
    }
    EXPECT_EQ(all, sent);
}

TEST(SocketTransfer, SendOfEmptyBytesIsTrue)
{
    Connection connection;
    EXPECT_TRUE(connection.client.SocketSend(""));
}

TEST(SocketTransfer, LargeSendGoesOutWhole)
{
    Connection connection;
    ByteArray sent(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7);
    // Sent in pieces the loopback buffers hold, drained after each, all on one thread.
    Socket &client = connection.client;
    Socket &server = connection.server;
    std::size_t offset = 0;
    ByteArray all, got;
    while (offset < sent.size()) {
        // 64 KiB pieces split the 3 MiB into exactly 48 sends.
        const std::size_t piece = std::min<std::size_t>(64 * 1024, sent.size() - offset);
        ASSERT_TRUE(client.SocketSend(sent.substr(offset, piece)));
        offset += piece;
        // Draining up to the current offset before the next send keeps the loopback buffers from
        // filling. A send into full buffers would block, and no other thread is reading.
        while (all.size() < offset && server.SocketReceive(got, 5))
            all += got;
    }
    EXPECT_EQ(all, sent);
}

TEST(SocketTransfer, SendToAClosedPeerFailsWithoutSignal)
{
    Connection connection;
    connection.server.SocketClose();
    bool failed = false;
    // The first sends can still land in local buffers. Only a later one sees the peer's reset,
    // hence up to 50 tries. The test can only reach its check if the failed send does not end the
    // process.
    for (int i = 0; i < 50 && !failed; ++i)
        failed = !connection.client.SocketSend(ByteArray(65536, 'a'), 5);
    EXPECT_TRUE(failed);
}

TEST(SocketAddresses, ConnectToDottedAddressNeedsNoLookup)
{
    Listener listener;
    Socket client;
    ASSERT_TRUE(client.SocketCreate());
    EXPECT_TRUE(client.SocketConnect("127.0.0.1", listener.port));
    Text peer;
    std::uint16_t port = 0;
    EXPECT_TRUE(client.SocketPeerAddress(peer, port));
    EXPECT_EQ(peer, "127.0.0.1");
    // The peer address reports the listener's own port, as seen from the client.
    EXPECT_EQ(port, listener.port);
}

TEST(SocketAddresses, ConnectToAHostName)
{
    Listener listener;
    Socket client;
    ASSERT_TRUE(client.SocketCreate());
    EXPECT_TRUE(client.SocketConnect("localhost", listener.port));
}

TEST(SocketAddresses, ConnectToANameThatDoesNotResolveIsError10022)
{
    Socket client;
    ASSERT_TRUE(client.SocketCreate());
    EXPECT_FALSE(client.SocketConnect(Text(tess::testing::kUnresolvableHost), 80));
    // A name that cannot be resolved fails the connect with 10022.
    EXPECT_EQ(client.SocketLastError(), 10022);
}

TEST(SocketAddresses, ConnectRefusedIsFalse)
{
    const std::uint16_t freePort = closedPort();
    Socket client;
    ASSERT_TRUE(client.SocketCreate());
    EXPECT_FALSE(client.SocketConnect("127.0.0.1", freePort));
    EXPECT_EQ(client.SocketLastError(), sockets::WsaEconnrefused);
}

TEST(SocketAddresses, BindToAHostNameIsError10022)
{
    Socket socket;
    ASSERT_TRUE(socket.SocketCreate());
    // Bind rejects a host name with 10022, although connect resolves the same name.
    EXPECT_FALSE(socket.SocketBind(0, "localhost"));
    EXPECT_EQ(socket.SocketLastError(), 10022);
}

TEST(SocketAddresses, AddressesOfASocketWithoutOneAreEmpty)
{
    Socket socket;
    Text address = "x";
    std::uint16_t port = 9;
    EXPECT_FALSE(socket.SocketLocalAddress(address, port));
    // On failure both outputs are reset to empty and 0, which the presets "x" and 9 make visible.
    EXPECT_EQ(address, "");
    EXPECT_EQ(port, 0);
    address = "x";
    port = 9;
    EXPECT_FALSE(socket.SocketPeerAddress(address, port));
    EXPECT_EQ(address, "");
    EXPECT_EQ(port, 0);
}

TEST(SocketNonBlocking, ConnectUnderWayWaitsForTheHandle)
{
    Listener listener;
    Socket client;
    ASSERT_NO_FATAL_FAILURE(adoptNonBlockingSocket(client));
    // On the non-blocking handle, the connect is still in progress when the call starts; the call
    // waits for it and reports success.
    EXPECT_TRUE(client.SocketConnect("127.0.0.1", listener.port));
    Socket accepted;
    EXPECT_TRUE(listener.socket.SocketAccept(accepted));
}

// The wait ends as soon as the connect does; a refusal is no connection.
TEST(SocketNonBlocking, ConnectUnderWayToAClosedPortIsRefused)
{
    const std::uint16_t port = closedPort();
    Socket client;
    ASSERT_NO_FATAL_FAILURE(adoptNonBlockingSocket(client));
    // The refusal is reported with the same code as for a blocking socket.
    EXPECT_FALSE(client.SocketConnect("127.0.0.1", port));
    EXPECT_EQ(client.SocketLastError(), sockets::WsaEconnrefused);
}

TEST(SocketServer, AcceptHandsTheConnectionToTheOtherObject)
{
    Listener listener;
    Socket client, other;
    ASSERT_TRUE(other.SocketCreate());
    const Socket::Handle previous = other.SocketHandle();
    ASSERT_TRUE(client.SocketCreate());
    ASSERT_TRUE(client.SocketConnect("127.0.0.1", listener.port));
    EXPECT_TRUE(listener.socket.SocketAccept(other));
    EXPECT_NE(other.SocketHandle(), previous);
    // Accepting into `other` closed the socket it held before.
    EXPECT_FALSE(isOpen(previous));
    ASSERT_TRUE(client.SocketSend("hello"));
    ByteArray got;
    EXPECT_TRUE(other.SocketReceive(got, 5));
    EXPECT_EQ(got, "hello");
}

TEST(SocketServer, AcceptOnASocketThatDoesNotListenIsFalse)
{
    Socket socket, other;
    ASSERT_TRUE(socket.SocketCreate());
    EXPECT_FALSE(socket.SocketAccept(other));
    // A failed accept leaves the target object without a handle.
    EXPECT_EQ(other.SocketHandle(), 0);
}

TEST(SocketDatagram, SendToAndReceiveFrom)
{
    Socket receiver, sender;
    // Passing true creates a datagram socket.
    ASSERT_TRUE(receiver.SocketCreate(true));
    ASSERT_TRUE(receiver.SocketBind(0, "127.0.0.1"));
    Text address;
    std::uint16_t port = 0;
    ASSERT_TRUE(receiver.SocketLocalAddress(address, port));
    ASSERT_TRUE(sender.SocketCreate(true));
    ASSERT_TRUE(sender.SocketBind(0, "127.0.0.1"));
    Text senderAddress;
    std::uint16_t senderPort = 0;
    ASSERT_TRUE(sender.SocketLocalAddress(senderAddress, senderPort));
    EXPECT_TRUE(sender.SocketEnableBroadcast());

    // The length is given explicitly so the embedded zero byte is sent too. The return value is
    // the number of bytes sent.
    EXPECT_EQ(sender.SocketSendTo(ByteArray("da\0ta", 5), "127.0.0.1", port), 5);
    Text from = "unchanged";
    std::uint16_t fromPort = 1;
    EXPECT_EQ(receiver.SocketReceiveFrom(from, fromPort, 5), ByteArray("da\0ta", 5));
    EXPECT_EQ(from, "127.0.0.1");
    // The source port is the sender's bound port.
    EXPECT_EQ(fromPort, senderPort);
}

TEST(SocketDatagram, ReceiveFromTimesOutAndLeavesTheOutputsAlone)
{
    Socket receiver;
    ASSERT_TRUE(receiver.SocketCreate(true));
    ASSERT_TRUE(receiver.SocketBind(0, "127.0.0.1"));
    Text from = "unchanged";
    std::uint16_t fromPort = 7;
    // A timeout returns empty bytes and, unlike the address getters, leaves both outputs as they
    // were.
    EXPECT_EQ(receiver.SocketReceiveFrom(from, fromPort, 1), "");
    EXPECT_EQ(from, "unchanged");
    EXPECT_EQ(fromPort, 7);
}

TEST(SocketDatagram, SendToANameThatDoesNotResolveIsZeroWithError10022)
{
    Socket sender;
    ASSERT_TRUE(sender.SocketCreate(true));
    // An unresolvable destination sends nothing: the count is 0 and the error is set.
    EXPECT_EQ(sender.SocketSendTo("x", Text(tess::testing::kUnresolvableHost), 9), 0);
    EXPECT_EQ(sender.SocketLastError(), 10022);
}

TEST(SocketErrors, OperationsWithoutASocketFailWithAWinsockCode)
{
    Socket socket;
    EXPECT_FALSE(socket.SocketListen());
    // With no socket held, listen fails with WsaEnotsock.
    EXPECT_EQ(socket.SocketLastError(), sockets::WsaEnotsock);
    EXPECT_FALSE(socket.SocketEnableBroadcast());
    ByteArray got = "x";
    EXPECT_FALSE(socket.SocketReceive(got, 1));
    EXPECT_TRUE(got.empty());
}

struct ErrnoCase
{
    const char *name;
    int errnoValue;
    int code;
};

// Gives gtest the case name to print for a parameter instead of a raw dump of the struct's bytes.
void PrintTo(const ErrnoCase &c, std::ostream *out)
{
    *out << c.name;
}

class ErrnoMapping : public ::testing::TestWithParam<ErrnoCase>
{
};

TEST_P(ErrnoMapping, GivesTheWinsockCode)
{
    // EINPROGRESS and EWOULDBLOCK both map to 10035.
    EXPECT_EQ(sockets::errorFromErrno(GetParam().errnoValue), GetParam().code);
}

// The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Codes, ErrnoMapping,
                         ::testing::Values(ErrnoCase{"Inval", EINVAL, 10022},
                                           ErrnoCase{"InProgress", EINPROGRESS, 10035},
                                           ErrnoCase{"WouldBlock", EWOULDBLOCK, 10035},
                                           ErrnoCase{"Refused", ECONNREFUSED, 10061},
                                           ErrnoCase{"Reset", ECONNRESET, 10054},
                                           ErrnoCase{"TimedOut", ETIMEDOUT, 10060},
                                           ErrnoCase{"NotSock", ENOTSOCK, 10038},
                                           ErrnoCase{"AddrInUse", EADDRINUSE, 10048}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tess
