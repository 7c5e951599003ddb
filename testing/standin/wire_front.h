// The service's listening socket. It reads each request exactly as the client put it
// on the wire, records it, answers /echo itself with those bytes (the HTTP library
// behind it would sort and re-spell the header lines), and passes every other request
// on to the HTTP library's server on a second loopback port, relaying its answer byte
// for byte, early close included. One request per connection.
#pragma once

#include "testing/standin/service.h"

#include <atomic>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tess::standin {

class WireFront
{
public:
    WireFront(Service &service, int backendPort);
    ~WireFront();
    WireFront(const WireFront &) = delete;
    WireFront &operator=(const WireFront &) = delete;

    // Binds and listens on host:port (0 picks a free port); returns the port, or -1.
    int listen(const std::string &host, int port);
    // Accepts connections until stop().
    void run();
    // Closes the listening socket and every open connection; safe from any thread.
    void stop();

private:
    struct Connection
    {
        std::thread thread;
        std::atomic<bool> done = false;
    };

    void serve(int clientFd);
    void relay(int clientFd, const std::string &request);
    void track(int fd);
    void untrack(int fd);
    void reapFinished();

    Service &m_service;
    const int m_backendPort;
    int m_listenFd = -1;
    std::atomic<bool> m_stopping = false;
    std::mutex m_mutex;
    std::set<int> m_openFds;
    std::list<Connection> m_connections;
};

} // namespace tess::standin
