// What the stand-in service's endpoint groups share: the request log, the scenario they
// play and the records they keep for the tests.
#pragma once

#include "testing/standin/scenario.h"
#include "testing/support/http_wire.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
} // namespace httplib

namespace tess::standin {

// One request as it arrived on the wire.
struct RecordedRequest
{
    std::string method;
    std::string target; // path with query, as sent
    testing::HeaderLines headers;
    std::string body; // de-chunked
};

class RequestLog
{
public:
    void add(RecordedRequest request);
    void clear();
    // One JSON object per line: {"method":..,"target":..,"headers":[[name,value],..],"body":..}.
    // Every byte is written as one character U+0000..U+00FF, so a reader gets the exact
    // bytes back by taking each character's code as a byte.
    std::string toJsonLines() const;

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};

// Answers written straight onto the client's socket, for misbehaviour the HTTP library
// cannot play (a head split over packets, a slow drip, a drop after N bytes). A route
// returns false when the request is not its own; the front then relays it as usual.
using RawRoute = std::function<bool(int clientFd, const RecordedRequest &request)>;

class RawRoutes
{
public:
    // Routes are added before the service starts listening.
    void add(RawRoute route) { m_routes.push_back(std::move(route)); }
    bool serve(int clientFd, const RecordedRequest &request) const
    {
        for (const RawRoute &route : m_routes) {
            if (route(clientFd, request))
                return true;
        }
        return false;
    }

private:
    std::vector<RawRoute> m_routes;
};

struct Service
{
    RequestLog log;
    Scenario scenario;
    Records records;
    RawRoutes rawRoutes;
};

// Endpoint groups, one file each.
void addControlEndpoints(httplib::Server &server, Service &service);
void addHttpBasics(httplib::Server &server);
void addLoginEndpoints(httplib::Server &server, Service &service);
// The shopping service: root page, goods lookup, magazines, share creation.
void addServiceEndpoints(httplib::Server &server, Service &service);
void addCollectEndpoints(httplib::Server &server, Service &service);
// The maker's update server: the archive "zujian/rv_update.zip" under a base path.
void addUpdateEndpoints(httplib::Server &server, Service &service);
void addNoticeEndpoints(httplib::Server &server, Service &service);
// The maker's web pages that the demo's links and help tab open.
void addMakerEndpoints(httplib::Server &server);

std::string jsonString(std::string_view bytes);

// The member's login cookie: scenario section "service", key "loginCookie"
// ({"name": N, "value": V}), which the login page sets and the service's pages look for.
struct LoginCookie
{
    std::string name = "MEILISHUO_GLOBAL_KEY";
    std::string value = "tessarine-member";
};
LoginCookie loginCookie(const Json &serviceSection);
// True when the request's Cookie lines hold exactly that name=value pair.
bool isLoggedIn(const httplib::Request &req, const Json &serviceSection);

} // namespace tess::standin
