// The service's own controls: what it was sent, and forgetting it.
#include "testing/standin/service.h"

#include <httplib.h>

namespace tess::standin {

void addControlEndpoints(httplib::Server &server, Service &service)
{
    server.Get("/_control/requests", [&service](const httplib::Request &, httplib::Response &res) {
        res.set_content(service.log.toJsonLines(), "application/x-ndjson");
    });
    server.Post("/_control/reset", [&service](const httplib::Request &, httplib::Response &res) {
        service.log.clear();
        res.set_content("ok", "text/plain");
    });
}

} // namespace tess::standin
