/*
 * Writes the request log as JSON lines with a hand-made escaper that treats its input as raw bytes
 * rather than UTF-8, so bodies in GBK or other non-UTF-8 forms survive. RequestLog guards its
 * vector with one mutex.
 */
#include "testing/standin/service.h"

#include <cstdio>

namespace tess::standin {

std::string jsonString(std::string_view bytes)
{
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

void RequestLog::add(RecordedRequest request)
{
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

void RequestLog::clear()
{
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::string RequestLog::toJsonLines() const
{
    const std::lock_guard lock(m_mutex);
    std::string out;
    for (const RecordedRequest &request : m_requests) {
        out += "{\"method\":" + jsonString(request.method) +
               ",\"target\":" + jsonString(request.target) + ",\"headers\":[";
        for (std::size_t i = 0; i < request.headers.size(); ++i) {
            // The comma goes only between pairs, giving [["Host","a"],["Cookie","b"]].
            out += i == 0 ? "[" : ",[";
            out += jsonString(request.headers[i].first) + "," +
                   jsonString(request.headers[i].second) + "]";
        }
        out += "],\"body\":" + jsonString(request.body) + "}\n";
    }
    return out;
}

} // namespace tess::standin
