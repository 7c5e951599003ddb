// What the stand-in service's endpoint groups share: the request log, the scenario they
// play and the records they keep for the tests.
#pragma once

#include "testing/standin/scenario.h"
#include "testing/support/http_wire.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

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

struct Service
{
    RequestLog log;
    Scenario scenario;
    Records records;
};

// Endpoint groups, one file each.
void addControlEndpoints(httplib::Server &server, Service &service);
void addHttpBasics(httplib::Server &server);
// The shopping service: root page, goods lookup, magazines, share creation.
void addServiceEndpoints(httplib::Server &server, Service &service);
void addCollectEndpoints(httplib::Server &server, Service &service);
void addNoticeEndpoints(httplib::Server &server, Service &service);

std::string jsonString(std::string_view bytes);

} // namespace tess::standin
