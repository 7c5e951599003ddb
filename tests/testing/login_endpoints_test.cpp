// The stand-in's login page and logout, and the root page's view of the login they make,
// read at the wire.
#include "testing/support/standin.h"

#include <ctime>
#include <gtest/gtest.h>

using tess::testing::fetchRaw;
using tess::testing::get;
using tess::testing::RawResponse;
using tess::testing::StandIn;

namespace {

// The login pair, a cookie lifetime of 7200 seconds, and the cookie's name and value that the
// service hands out on a login.
constexpr const char *Scenario =
    R"({"login": {"user": "member7", "password": "pa55-word", "maxAge": 7200},
    "service": {"loginCookie": {"name": "MLS_TEST", "value": "tok-123"}}})";

class LoginEndpointsTest : public ::testing::Test
{
protected:
    // One service serves the whole suite; SetUp resets it before each test, so a test sees only
    // its own records.
    static void SetUpTestSuite() { s_service = std::make_unique<StandIn>(Scenario); }
    static void TearDownTestSuite() { s_service.reset(); }
    void SetUp() override { s_service->reset(); }

    // A hand-built request whose Content-Length is the body's byte count.
    static RawResponse post(const std::string &target, const std::string &body)
    {
        return fetchRaw(s_service->port(),
                        "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                            "Content-Type: application/x-www-form-urlencoded\r\n" +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    static RawResponse getWithCookie(const std::string &target, const std::string &cookie)
    {
        return fetchRaw(s_service->port(), "GET " + target +
                                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                                               "\r\n\r\n");
    }

    static std::unique_ptr<StandIn> s_service;
};
std::unique_ptr<StandIn> LoginEndpointsTest::s_service;

// The value of `attribute` ("Max-Age", ...) in a Set-Cookie line, or "" when absent.
std::string attributeOf(const std::string &line, const std::string &attribute)
{
    // The match needs "; " before the name, so an attribute at the start of the line is not found,
    // and case must match exactly.
    const auto at = line.find("; " + attribute + "=");
    if (at == std::string::npos)
        return {};
    // Skips "; ", the name and "="; for "; Path=/" that is 7 bytes after `at`.
    const auto start = at + attribute.size() + 3;
    // When no ";" follows, find gives npos and substr takes the rest of the line.
    return line.substr(start, line.find(';', start) - start);
}

TEST_F(LoginEndpointsTest, TheLoginPageIsAFormThatPostsBackToItself)
{
    const RawResponse page = get(s_service->port(), "/user/login");
    EXPECT_EQ(page.status, 200);
    // The charset must say UTF-8, since the pages hold Chinese text.
    EXPECT_NE(page.header("Content-Type").value_or("").find("utf-8"), std::string::npos);
    EXPECT_NE(page.body.find("method=\"post\" action=\"/user/login\""), std::string::npos);
    for (const char *id : {"id=\"user\"", "id=\"password\"", "id=\"submit\""})
        EXPECT_NE(page.body.find(id), std::string::npos) << id;
    EXPECT_FALSE(page.header("Set-Cookie").has_value());
}

struct FormCase
{
    const char *name;
    std::string body;
    bool accepted;
};

class LoginFormTest : public LoginEndpointsTest, public ::testing::WithParamInterface<FormCase>
{
};

TEST_P(LoginFormTest, OnlyTheScenariosPairGetsTheLoginCookie)
{
    const FormCase &c = GetParam();
    const RawResponse answer = post("/user/login", c.body);
    ASSERT_EQ(answer.status, 200);
    const auto cookie = answer.header("Set-Cookie");
    // Exactly one record per form post, since SetUp cleared the earlier ones.
    const auto records = s_service->records("login");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(c.accepted ? "\"accepted\":true" : "\"accepted\":false"),
              std::string::npos);
    // The record never holds the password.
    EXPECT_EQ(records[0].find("pa55"), std::string::npos);
    if (!c.accepted) {
        EXPECT_FALSE(cookie.has_value());
        EXPECT_NE(answer.body.find("用户名或密码错误"), std::string::npos);
        EXPECT_NE(answer.body.find("id=\"submit\""), std::string::npos);
        return;
    }
    ASSERT_TRUE(cookie.has_value());
    // rfind from position 0 only matches at the start, so this checks that the line begins with
    // the name and value.
    EXPECT_EQ(cookie->rfind("MLS_TEST=tok-123;", 0), 0u) << *cookie;
    EXPECT_NE(cookie->find("; HttpOnly"), std::string::npos);
    EXPECT_EQ(attributeOf(*cookie, "Path"), "/");
    EXPECT_EQ(attributeOf(*cookie, "Max-Age"), "7200");
    // Besides Max-Age, the cookie carries an Expires date in GMT.
    EXPECT_NE(attributeOf(*cookie, "Expires").find(" GMT"), std::string::npos);
    EXPECT_NE(answer.body.find("登录成功"), std::string::npos);
}

// A "+" decodes to a blank, so "member7+" is not the user, and the password is compared with case;
// a scenario's login section replaces the default pair.
INSTANTIATE_TEST_SUITE_P(
    Forms, LoginFormTest,
    ::testing::Values(FormCase{"ScenarioPair", "user=member7&password=pa55-word", true},
                      FormCase{"FieldsInOtherOrder", "password=pa55-word&user=member7", true},
                      FormCase{"WrongPassword", "user=member7&password=wrong", false},
                      FormCase{"PasswordInOtherCase", "user=member7&password=PA55-WORD", false},
                      FormCase{"WrongUser", "user=member8&password=pa55-word", false},
                      FormCase{"UserWithATrailingBlank", "user=member7+&password=pa55-word", false},
                      FormCase{"EmptyForm", "", false},
                      FormCase{"DefaultPairOfAnotherScenario", "user=member&password=secret",
                               false}),
    [](const ::testing::TestParamInfo<FormCase> &info) { return std::string(info.param.name); });

TEST_F(LoginEndpointsTest, LogoutExpiresTheLoginCookie)
{
    const RawResponse answer = get(s_service->port(), "/user/logout");
    EXPECT_EQ(answer.status, 200);
    const auto cookie = answer.header("Set-Cookie");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->rfind("MLS_TEST=", 0), 0u) << *cookie;
    EXPECT_EQ(attributeOf(*cookie, "Path"), "/");
    // A zero Max-Age and an Expires date in 1970 both tell a browser to drop the cookie.
    EXPECT_EQ(attributeOf(*cookie, "Max-Age"), "0");
    EXPECT_NE(attributeOf(*cookie, "Expires").find("1970"), std::string::npos);
}

struct CheckCase
{
    const char *name;
    std::string cookie;
    bool loggedIn;
};

class LoginCheckTest : public LoginEndpointsTest, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(LoginCheckTest, HoldsTheMarkerOnlyWithTheExactLoginCookie)
{
    const CheckCase &c = GetParam();
    const RawResponse answer =
        c.cookie.empty() ? get(s_service->port(), "/") : getWithCookie("/", c.cookie);
    EXPECT_EQ(answer.status, 200);
    // The marker is present exactly when the case says the request is logged in.
    EXPECT_EQ(answer.body.find("设置账号") != std::string::npos, c.loggedIn) << answer.body;
}

// The name and the value must both match whole: a longer value or a longer name does not count.
INSTANTIATE_TEST_SUITE_P(
    Cookies, LoginCheckTest,
    ::testing::Values(CheckCase{"NoCookie", "", false},
                      CheckCase{"LoginCookie", "MLS_TEST=tok-123", true},
                      CheckCase{"AmongOthers", "a=1; MLS_TEST=tok-123; b=2", true},
                      CheckCase{"OtherValue", "MLS_TEST=tok-124", false},
                      CheckCase{"LongerValue", "MLS_TEST=tok-1234", false},
                      CheckCase{"ExpiredByLogout", "MLS_TEST=deleted", false},
                      CheckCase{"NameAsSuffix", "XMLS_TEST=tok-123", false}),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

TEST_F(LoginEndpointsTest, WithoutALoginSectionTheDefaultsHold)
{
    // The old scenario is restored before any assertion, so a failing ASSERT cannot leave later
    // tests with the empty scenario.
    s_service->setScenario("{}");
    const RawResponse answer = post("/user/login", "user=member&password=secret");
    s_service->setScenario(Scenario);
    const auto cookie = answer.header("Set-Cookie");
    ASSERT_TRUE(cookie.has_value());
    // The default name and value apply when the scenario has no login section.
    EXPECT_EQ(cookie->rfind("MEILISHUO_GLOBAL_KEY=tessarine-member;", 0), 0u) << *cookie;
}

} // namespace
