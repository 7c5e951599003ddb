// The service's login page and logout, which the login window's browser and the logout
// request talk to. The login cookie is the service's own (section "service", key
// "loginCookie", see service_endpoints.cpp), so the root page counts a login made here.
// Scenario section "login" (every key optional):
//   "user"        the member name the form accepts            (default "member")
//   "password"    its password                                 (default "secret")
//   "maxAge"      seconds the login cookie lives, 0 to 10 years (default 86400)
// Endpoints:
//   GET  /user/login    the login form (UTF-8 HTML): inputs #user, #password, button #submit
//   POST /user/login    user=..&password=..: with the scenario's pair, the login cookie
//                       (HttpOnly, Path=/, Max-Age and Expires) and a page holding
//                       "登录成功"; otherwise the form again with "用户名或密码错误" and no cookie.
//                       Recorded as kind "login": {"user": .., "accepted": true|false}
//   GET  /user/logout   expires the login cookie (Max-Age=0, a 1970 date); a short page
#include "testing/standin/service.h"

#include <algorithm>
#include <ctime>
#include <httplib.h>
#include <string>
#include <string_view>

namespace tess::standin {

namespace {

struct LoginScenario
{
    std::string user = "member";
    std::string password = "secret";
    LoginCookie cookie;
    long long maxAge = 86400;
};

std::string stringKey(const Json &section, const char *key, std::string fallback)
{
    const auto found = section.find(key);
    return found != section.end() && found->is_string() ? found->get<std::string>() : fallback;
}

LoginScenario loginScenario(const Service &service)
{
    const Json section = service.scenario.section("login");
    LoginScenario scenario;
    scenario.user = stringKey(section, "user", scenario.user);
    scenario.password = stringKey(section, "password", scenario.password);
    scenario.cookie = loginCookie(service.scenario.section("service"));
    const auto maxAge = section.find("maxAge");
    if (maxAge != section.end() && maxAge->is_number_integer())
        scenario.maxAge = std::clamp(maxAge->get<long long>(), 0LL, 10LL * 366 * 86400);
    return scenario;
}

std::string httpDate(std::time_t when)
{
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

std::string page(std::string_view title, std::string_view body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
           "</title></head>\n<body>" + std::string(body) + "</body></html>\n";
}

std::string loginForm(std::string_view notice)
{
    return page("登录 - 美丽说", std::string(notice) +
                                     "<form id=\"login\" method=\"post\" action=\"/user/login\">\n"
                                     "<input id=\"user\" name=\"user\" type=\"text\">\n"
                                     "<input id=\"password\" name=\"password\" type=\"password\">\n"
                                     "<button id=\"submit\" type=\"submit\">登录</button>\n"
                                     "</form>\n");
}

constexpr const char *HtmlType = "text/html; charset=utf-8";

void submitLogin(const httplib::Request &req, httplib::Response &res, Service &service)
{
    const LoginScenario scenario = loginScenario(service);
    const std::string user = req.get_param_value("user");
    const bool accepted =
        user == scenario.user && req.get_param_value("password") == scenario.password;
    service.records.add("login", Json{{"user", user}, {"accepted", accepted}});
    if (!accepted) {
        res.set_content(loginForm("<p id=\"error\">用户名或密码错误</p>\n"), HtmlType);
        return;
    }
    const std::time_t expires = std::time(nullptr) + scenario.maxAge;
    res.set_header("Set-Cookie", scenario.cookie.name + "=" + scenario.cookie.value +
                                     "; Path=/; Max-Age=" + std::to_string(scenario.maxAge) +
                                     "; Expires=" + httpDate(expires) + "; HttpOnly");
    res.set_content(page("美丽说", "<p id=\"done\">登录成功</p>"), HtmlType);
}

void logout(httplib::Response &res, const Service &service)
{
    const LoginScenario scenario = loginScenario(service);
    res.set_header("Set-Cookie", scenario.cookie.name + "=deleted; Path=/; Max-Age=0; Expires=" +
                                     httpDate(0) + "; HttpOnly");
    res.set_content(page("美丽说", "<p>已退出</p>"), HtmlType);
}

} // namespace

void addLoginEndpoints(httplib::Server &server, Service &service)
{
    server.Get("/user/login", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(loginForm({}), HtmlType);
    });
    server.Post("/user/login", [&service](const httplib::Request &req, httplib::Response &res) {
        submitLogin(req, res, service);
    });
    server.Get("/user/logout", [&service](const httplib::Request &, httplib::Response &res) {
        logout(res, service);
    });
}

} // namespace tess::standin
