// tessarine-standin: plays the outside servers on the loopback interface for the tests
// and the demo.
//   tessarine-standin --port N [--port-file FILE] [--host 127.0.0.1] [--scenario FILE]
// Port 0 picks a free port. When it listens it prints "PORT <n>" and writes <n> to FILE.
// SIGTERM or SIGINT ends it cleanly.
#include "testing/standin/service.h"
#include "testing/standin/wire_front.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Options
{
    int port = 0;
    std::string portFile;
    std::string host = "127.0.0.1";
    std::string scenarioFile;
};

bool parseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--port") {
            try {
                options.port = std::stoi(value);
            } catch (const std::exception &) {
                return false;
            }
        } else if (arg == "--port-file") {
            options.portFile = value;
        } else if (arg == "--host") {
            options.host = value;
        } else if (arg == "--scenario") {
            options.scenarioFile = value;
        } else {
            return false;
        }
    }
    return options.port >= 0 && options.port <= 65535;
}

// Written beside and renamed into place, so a reader never sees half a number.
bool writePortFile(const std::string &path, int port)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << port;
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::cerr << "usage: tessarine-standin --port N [--port-file FILE] [--host 127.0.0.1] "
                     "[--scenario FILE]\n";
        return 2;
    }
    // It plays servers for this machine's own tests only.
    if (!options.host.starts_with("127.")) {
        std::cerr << "tessarine-standin: only a loopback address may be bound\n";
        return 2;
    }

    // Blocked before any thread starts, so only the sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A test or demo that dies without stopping it must not leave it listening. The
    // parent process is watched, not the thread that started it (which may end first).
    std::thread([parent = getppid()] {
        while (getppid() == parent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        kill(getpid(), SIGTERM);
    }).detach();

    tess::standin::Service service;
    if (!options.scenarioFile.empty()) {
        std::string text, error;
        if (!tess::standin::readWholeFile(options.scenarioFile, text) ||
            !service.scenario.load(text, error)) {
            std::cerr << "tessarine-standin: cannot play the scenario " << options.scenarioFile
                      << "\n";
            return 2;
        }
    }
    httplib::Server backend;
    // The library owns the pool it is handed.
    backend.new_task_queue = [] { return new httplib::ThreadPool(64); };
    backend.set_keep_alive_max_count(1);
    tess::standin::addControlEndpoints(backend, service);
    tess::standin::addHttpBasics(backend);
    tess::standin::addLoginEndpoints(backend, service);
    tess::standin::addServiceEndpoints(backend, service);
    tess::standin::addCollectEndpoints(backend, service);
    tess::standin::addUpdateEndpoints(backend, service);
    tess::standin::addNoticeEndpoints(backend, service);
    tess::standin::addMakerEndpoints(backend);
    const int backendPort = backend.bind_to_any_port("127.0.0.1");
    if (backendPort < 0) {
        std::cerr << "tessarine-standin: cannot bind the inner port\n";
        return 1;
    }
    std::thread backendThread([&backend] { backend.listen_after_bind(); });
    // Running before anything can stop it: a stop that came first would be missed.
    for (int i = 0; i < 2000 && !backend.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    tess::standin::WireFront front(service, backendPort);
    const int port = front.listen(options.host, options.port);
    if (port < 0) {
        std::cerr << "tessarine-standin: cannot listen on " << options.host << ":" << options.port
                  << "\n";
        backend.stop();
        backendThread.join();
        return 1;
    }
    std::thread frontThread([&front] { front.run(); });

    std::cout << "PORT " << port << std::endl;
    if (!options.portFile.empty() && !writePortFile(options.portFile, port))
        std::cerr << "tessarine-standin: cannot write " << options.portFile << "\n";

    int received = 0;
    sigwait(&stopSignals, &received);

    front.stop();
    backend.stop();
    frontThread.join();
    backendThread.join();
    return 0;
}
