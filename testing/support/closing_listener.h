// A loopback listener that accepts every connection and closes it at once without a
// byte: a service that is there but never answers. It counts the connections it took.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tess::testing {

// Runs a loopback listener on a port the system picks, with a background thread that accepts each
// connection and closes it at once while counting it. The constructor binds and starts the thread,
// or throws. The destructor asks the thread to stop, joins it, and only then closes the listening
// socket, so the thread never polls a closed descriptor.
class ClosingListener
{
public:
    // Listens on a free port of 127.0.0.1; throws std::runtime_error when it cannot.
    ClosingListener()
    {
        // The zeroed port in `address` lets the system choose one, and `getsockname` reads back
        // which.
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 ||
            ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_socket, SOMAXCONN) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            // A socket that was opened before a later call failed is closed here before throwing.
            closeListening();
            throw std::runtime_error("no loopback listener to be had");
        }
        m_port = ntohs(address.sin_port);
        // The thread starts only after `m_port` is set.
        m_thread = std::jthread([this](const std::stop_token &stop) { acceptUntil(stop); });
    }
    ~ClosingListener()
    {
        m_thread.request_stop();
        m_thread.join();
        closeListening();
    }
    ClosingListener(const ClosingListener &) = delete;
    ClosingListener &operator=(const ClosingListener &) = delete;

    int port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }

private:
    static constexpr int PollMs = 20;

    void acceptUntil(const std::stop_token &stop)
    {
        while (!stop.stop_requested()) {
            pollfd waiting{m_socket, POLLIN, 0};
            // The 20 ms poll bounds how long a stop request waits to be noticed, and a timeout or
            // error simply loops.
            if (::poll(&waiting, 1, PollMs) <= 0) {
                continue;
            }
            // A failed accept is skipped without being counted.
            const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                ++m_accepted;
                ::close(connection);
            }
        }
    }

    void closeListening()
    {
        if (m_socket >= 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::jthread m_thread;
};

} // namespace tess::testing
