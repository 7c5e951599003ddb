// The service's own controls: what it was sent, what its groups recorded, the scenario,
// and forgetting it all.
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
        service.records.clear();
        res.set_content("ok", "text/plain");
    });
    server.Get("/_control/records",
               [&service](const httplib::Request &req, httplib::Response &res) {
                   res.set_content(service.records.toJsonLines(req.get_param_value("kind")),
                                   "application/x-ndjson");
               });
    server.Post("/_control/scenario",
                [&service](const httplib::Request &req, httplib::Response &res) {
                    std::string error;
                    if (!service.scenario.load(req.body, error)) {
                        res.status = 400;
                        res.set_content(error, "text/plain");
                        return;
                    }
                    res.set_content("ok", "text/plain");
                });
}

} // namespace tess::standin
