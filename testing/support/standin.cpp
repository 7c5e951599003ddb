#include "testing/support/standin.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so the service inherits this process's environment.
extern char **environ;

namespace tess::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the CI machine may be loaded.
constexpr auto kStartTimeout = 30s;
constexpr auto kStopTimeout = 15s;

// The service writes each byte as one character U+0000..U+00FF.
std::string bytesOf(const QJsonValue &value)
{
    // toLatin1 maps each character U+0000..U+00FF back to its single byte, so bytes such as CR or
    // 0x80 come through the JSON unchanged.
    return value.toString().toLatin1().toStdString();
}

RecordedRequest recordFromJson(const QJsonObject &object)
{
    RecordedRequest request;
    request.method = bytesOf(object.value(QStringLiteral("method")));
    request.target = bytesOf(object.value(QStringLiteral("target")));
    request.body = bytesOf(object.value(QStringLiteral("body")));
    // Each header is a two-element array; a missing element reads as an undefined value, which
    // bytesOf turns into an empty string.
    for (const QJsonValue &pair : object.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray nameValue = pair.toArray();
        request.headers.emplace_back(bytesOf(nameValue.at(0)), bytesOf(nameValue.at(1)));
    }
    return request;
}

std::optional<int> readPortFile(const std::string &path)
{
    std::ifstream in(path);
    int port = 0;
    // A missing file, text that is not a number, or a zero or negative value all mean the port is
    // not known yet.
    if (in >> port && port > 0)
        return port;
    return std::nullopt;
}

// Waits up to `timeout` for the child to end; its wait status, or nothing.
std::optional<int> reap(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG lets the loop check the deadline every 10 ms; a negative result means no such
        // child is left to wait for.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0)
            return std::nullopt;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

pid_t spawnService(int port, const std::string &portFile, const std::string &scenarioFile)
{
    std::string program = TESSARINE_STANDIN_PATH;
    // posix_spawn takes mutable char pointers, so each argument lives in a local string that
    // outlives the call.
    std::string portFlag = "--port", portText = std::to_string(port), fileFlag = "--port-file",
                file = portFile;
    std::string scenarioFlag = "--scenario", scenario = scenarioFile;
    std::vector<char *> argv = {program.data(), portFlag.data(), portText.data(), fileFlag.data(),
                                file.data()};
    if (!scenario.empty()) {
        argv.push_back(scenarioFlag.data());
        argv.push_back(scenario.data());
    }
    argv.push_back(nullptr);

    // The child starts with default signal handling whatever this process blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    // Both flags below are needed, or posix_spawn ignores this empty mask and the SIGTERM, SIGINT
    // and SIGPIPE default set.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Its "PORT n" line would only clutter the test output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // -1 tells the constructor the spawn failed, and it throws.
    return error == 0 ? pid : -1;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    return findHeader(headers, name);
}

std::optional<std::string> RawResponse::header(std::string_view name) const
{
    return findHeader(headers, name);
}

StandIn::StandIn(std::string_view scenarioJson, int port)
{
    // mkdtemp rewrites the XXXXXX in place, so the string must be writable and afterwards names
    // the created folder.
    std::string folderTemplate =
        (std::filesystem::temp_directory_path() / "tessarine-standin-XXXXXX").string();
    if (::mkdtemp(folderTemplate.data()) == nullptr)
        throw std::runtime_error("stand-in: no temporary folder");
    m_folder = folderTemplate;
    const std::string portFile = m_folder + "/port";
    std::string scenarioFile;
    if (!scenarioJson.empty()) {
        scenarioFile = m_folder + "/scenario.json";
        // Written only when given; with an empty scenario the service gets no --scenario flag.
        std::ofstream(scenarioFile, std::ios::binary) << scenarioJson;
    }

    m_pid = spawnService(port, portFile, scenarioFile);
    if (m_pid < 0)
        throw std::runtime_error("stand-in: cannot start " TESSARINE_STANDIN_PATH);

    const auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline) {
        // The port file only says the port is known; the GET of the request log confirms the
        // service serves requests, each try limited to 5 s.
        if (const auto port = readPortFile(portFile)) {
            m_port = *port;
            if (get(m_port, "/_control/requests", 5s).status == 200)
                return;
        }
        // A child that already ended cannot come up; this waitpid reaps it, and m_pid is cleared
        // so stop() does not signal or wait for it again.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Reached on timeout or early exit. The destructor does not run after a throwing constructor,
    // so the child and the folder are cleaned up here.
    stop();
    std::filesystem::remove_all(m_folder);
    throw std::runtime_error("stand-in: the service did not come up");
}

StandIn::~StandIn()
{
    stop();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_folder, ignored);
}

bool StandIn::stop()
{
    // Already stopped: returns the earlier result, so calling stop() again, or from the
    // destructor, does nothing new.
    if (m_pid < 0)
        return m_cleanExit;
    ::kill(m_pid, SIGTERM);
    std::optional<int> status = reap(m_pid, kStopTimeout);
    // No exit within kStopTimeout: SIGKILL cannot be caught, and a second wait reaps the child.
    if (!status) {
        ::kill(m_pid, SIGKILL);
        status = reap(m_pid, kStopTimeout);
    }
    // A killed child, one that could not be reaped, or any nonzero exit code all count as unclean.
    m_cleanExit = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    m_pid = -1;
    return m_cleanExit;
}

std::string StandIn::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string StandIn::url(std::string_view path) const
{
    return baseUrl() + std::string(path);
}

std::vector<RecordedRequest> StandIn::requests() const
{
    const RawResponse answer = get(m_port, "/_control/requests");
    if (answer.status != 200)
        throw std::runtime_error("stand-in: the request log cannot be read");
    std::vector<RecordedRequest> requests;
    // A body ending in a newline splits into an empty last piece, which is skipped along with any
    // blank line.
    for (const QByteArray &line : QByteArray::fromStdString(answer.body).split('\n')) {
        if (!line.isEmpty())
            requests.push_back(recordFromJson(QJsonDocument::fromJson(line).object()));
    }
    return requests;
}

void StandIn::reset() const
{
    // Built by hand because get() only sends GET; the empty body is stated with Content-Length: 0.
    const std::string request =
        "POST /_control/reset HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
        "\r\nContent-Length: 0\r\n\r\n";
    if (fetchRaw(m_port, request).status != 200)
        throw std::runtime_error("stand-in: the request log cannot be reset");
}

void StandIn::setScenario(std::string_view scenarioJson) const
{
    // Content-Length is the byte size of scenarioJson, which follows the blank line unchanged.
    const std::string request =
        "POST /_control/scenario HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
        "\r\nContent-Length: " + std::to_string(scenarioJson.size()) + "\r\n\r\n" +
        std::string(scenarioJson);
    if (fetchRaw(m_port, request).status != 200)
        throw std::runtime_error("stand-in: the scenario was refused");
}

std::vector<std::string> StandIn::records(std::string_view kind) const
{
    // `kind` is appended to the query as given, without percent-encoding.
    const RawResponse answer = get(m_port, "/_control/records?kind=" + std::string(kind));
    if (answer.status != 200)
        throw std::runtime_error("stand-in: the records cannot be read");
    std::vector<std::string> lines;
    for (const QByteArray &line : QByteArray::fromStdString(answer.body).split('\n')) {
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    }
    return lines;
}

std::string exchangeRaw(int port, std::string_view request, std::chrono::milliseconds timeout,
                        bool *closedByPeer)
{
    if (closedByPeer)
        *closedByPeer = false;
    // SOCK_CLOEXEC keeps the socket from being inherited by a service spawned through posix_spawn.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        bool sent = true;
        // send may write fewer bytes than asked, so the rest is sent again; a zero or negative
        // result stops the loop. MSG_NOSIGNAL makes a closed peer an error return instead of
        // SIGPIPE.
        for (std::string_view rest = request; sent && !rest.empty();) {
            const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            sent = n > 0;
            if (sent)
                rest.remove_prefix(static_cast<std::size_t>(n));
        }
        const auto deadline = Clock::now() + timeout;
        char buffer[65536];
        // Reads only after the whole request went out; the time left is recomputed each turn, so
        // the total wait stays within `timeout`.
        while (sent) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{fd, POLLIN, 0};
            // A deadline already passed, a poll timeout or a poll error ends the read with
            // closedByPeer left false.
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
                break;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // recv returns 0 on an orderly close; an error return is reported the same way.
            if (got <= 0) {
                if (closedByPeer)
                    *closedByPeer = true;
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // Empty when the socket or the connect failed, which parseResponse turns into status 0.
    return answer;
}

RawResponse parseResponse(std::string_view bytes)
{
    RawResponse response;
    const std::size_t end = bytes.find("\r\n\r\n");
    // Without a full head or a first line starting with "HTTP/", the response stays as built:
    // status 0, no headers, empty body.
    if (end == std::string_view::npos || !bytes.starts_with("HTTP/"))
        return response;
    // The 4 counts the CR LF CR LF: a head whose blank line starts at offset 40 gives headBytes
    // 44, and the body starts at byte 44.
    response.headBytes = end + 4;
    response.body = std::string(bytes.substr(response.headBytes));
    const SplitHead head = splitHead(bytes.substr(0, end));
    const std::size_t space = head.firstLine.find(' ');
    if (space != std::string::npos)
        response.status = std::atoi(head.firstLine.substr(space + 1, 3).c_str());
    response.headers = head.headers;
    return response;
}

RawResponse fetchRaw(int port, std::string_view request, std::chrono::milliseconds timeout)
{
    bool closed = false;
    RawResponse response = parseResponse(exchangeRaw(port, request, timeout, &closed));
    response.closedByPeer = closed;
    return response;
}

RawResponse get(int port, std::string_view target, std::chrono::milliseconds timeout)
{
    // Only a Host line is sent; every answer closes its connection, so reading until the close
    // collects the whole response.
    return fetchRaw(port,
                    "GET " + std::string(target) +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n",
                    timeout);
}

} // namespace tess::testing
