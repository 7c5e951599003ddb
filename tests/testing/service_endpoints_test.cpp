// The stand-in's shopping-service pages, read from raw sockets: the markers the
// program cuts out are there exactly when the scenario says so, and every share the
// service is asked to create is recorded with its decoded fields.
#include "testing/support/standin.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <gtest/gtest.h>

using tess::testing::fetchRaw;
using tess::testing::RawResponse;
using tess::testing::StandIn;

namespace {

// A missing key or a value that is not a string reads as an empty string, so a comparison with a
// non-empty expectation fails instead of throwing.
std::string field(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

// A missing key or a value that is not a boolean reads as false.
bool flag(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toBool();
}

// Lists magazine 312 before 12, so the groups test can check that order is kept. The name of 12
// holds a slash and quotes, which must come back escaped. One address maps to goods id 8001, and
// 4444 is the goods id whose shares are refused.
constexpr std::string_view Scenario = R"({"service": {
    "loginCookie": {"name": "MLS_KEY", "value": "member-7"},
    "magazines": [{"id": "312", "name": "别的杂志"}, {"id": "12", "name": "美丽/\"说\""}],
    "goodsIds": {"http://item.example.com/item.htm?id=55": "8001"},
    "failGoodsIds": ["4444"]
}})";

// The login cookie comes second after an unrelated pair, so the service has to find it among
// several pairs rather than take the first one.
constexpr std::string_view LoginCookie = "Cookie: other=1; MLS_KEY=member-7\r\n";

class ServiceEndpointsTest : public ::testing::Test
{
protected:
    // One service serves the whole suite. Per-test isolation therefore comes from SetUp, not from
    // a fresh process.
    static void SetUpTestSuite() { s_service = std::make_unique<StandIn>(Scenario); }
    static void TearDownTestSuite() { s_service.reset(); }
    void SetUp() override
    {
        // Some tests replace the scenario, so the default one is put back before each test. The
        // reset then empties the records, so each test's `records("create").size()` counts only
        // its own posts.
        s_service->setScenario(Scenario);
        s_service->reset();
    }

    // Content-Length is taken from `body.size()`; for example, "type=7&goodsID=1" gives 16.
    // `cookieLine` is spliced between headers, so it must end in "\r\n" itself or be empty to send
    // no cookie.
    static RawResponse post(std::string_view path, std::string_view body,
                            std::string_view cookieLine = LoginCookie)
    {
        const std::string request = "POST " + std::string(path) +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(cookieLine) +
                                    "Content-Type: application/x-www-form-urlencoded\r\n"
                                    "Content-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
        return fetchRaw(s_service->port(), request);
    }

    // The cookie line is followed by the "\r\n" that ends the head, so an empty `cookieLine` sends
    // a request with no Cookie header at all.
    static RawResponse getRoot(std::string_view cookieLine)
    {
        return fetchRaw(s_service->port(),
                        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(cookieLine) + "\r\n");
    }

    // A line that does not parse to a JSON object yields an empty object, so `field` and `flag` on
    // it read as empty and false.
    static QJsonObject record(const std::string &line)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    }

    static std::unique_ptr<StandIn> s_service;
};
std::unique_ptr<StandIn> ServiceEndpointsTest::s_service;

// Only the exact name and value count. A different value (member-8) or a longer name that merely
// ends in MLS_KEY (XMLS_KEY) must not show the account link.
TEST_F(ServiceEndpointsTest, RootHoldsTheAccountLinkOnlyForTheLoginCookie)
{
    const std::string marker = "设置账号";
    EXPECT_NE(getRoot(LoginCookie).body.find(marker), std::string::npos);
    EXPECT_EQ(getRoot("").body.find(marker), std::string::npos);
    EXPECT_EQ(getRoot("Cookie: MLS_KEY=member-8\r\n").body.find(marker), std::string::npos);
    EXPECT_EQ(getRoot("Cookie: XMLS_KEY=member-7\r\n").body.find(marker), std::string::npos);
}

// `expectedAnswerPart` is compared with the whole rest of the body after the marker, so it also
// pins down what closes the answer.
struct FetchCase
{
    const char *name;
    std::string body;
    std::string expectedAnswerPart; // empty: no goods id marker at all
};

// Gives gtest the case name to print in place of a dump of the struct's bytes.
void PrintTo(const FetchCase &c, std::ostream *out)
{
    *out << c.name;
}

class FetchTest : public ServiceEndpointsTest, public ::testing::WithParamInterface<FetchCase>
{
};

TEST_P(FetchTest, AnswersTheGoodsIdBehindItsMarker)
{
    const RawResponse response = post("/aj/twitter/fetch", GetParam().body);
    EXPECT_EQ(response.status, 200);
    // The marker `goodsID":"` is 10 characters long, which is why the expected tail starts at
    // `marker + 10`.
    const auto marker = response.body.find(R"(goodsID":")");
    if (GetParam().expectedAnswerPart.empty()) {
        EXPECT_EQ(marker, std::string::npos) << response.body;
    } else {
        ASSERT_NE(marker, std::string::npos) << response.body;
        // For the listed address the tail must be exactly `8001"}}`: the id is the last value,
        // followed by the end of two nested objects.
        EXPECT_EQ(response.body.substr(marker + 10), GetParam().expectedAnswerPart);
    }
}

// An unlisted address answers its last run of digits: in `a7/i123.htm` both 7 and 123 appear, and
// the answer is 123. An address without digits, or no body at all, answers without the marker.
INSTANTIATE_TEST_SUITE_P(
    Addresses, FetchTest,
    ::testing::Values(FetchCase{"ListedAddress", "url=http%3A//item.example.com/item.htm%3Fid%3D55",
                                "8001\"}}"},
                      FetchCase{"LastDigitsOfAnotherAddress",
                                "url=http%3A//x.example.com/a7/i123.htm", "123\"}}"},
                      FetchCase{"AddressWithoutDigits", "url=http%3A//x.example.com/", ""},
                      FetchCase{"NoBody", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServiceEndpointsTest, WithoutTheLoginCookieEveryPostAnswersAnError)
{
    // Each endpoint is checked for its own marker without a cookie: fetch must leave out
    // `goodsID`, and the groups answer must leave out `name`.
    EXPECT_EQ(post("/aj/twitter/fetch", "url=55", "").body.find("goodsID"), std::string::npos);
    EXPECT_EQ(post("/aj/magazine/user_groups", "", "").body.find("name"), std::string::npos);
    const RawResponse created = post("/aw/twitter/create", "type=7&goodsID=1", "");
    EXPECT_EQ(created.body.find(R"(data":{"twitter_id":)"), std::string::npos);
    // A logged-out create is still recorded, once, with both `loggedIn` and `created` false.
    const auto records = s_service->records("create");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(flag(record(records[0]), "loggedIn"));
    EXPECT_FALSE(flag(record(records[0]), "created"));
}

TEST_F(ServiceEndpointsTest, MagazinesComeInOrderWithEscapedNames)
{
    const RawResponse response = post("/aj/magazine/user_groups", "");
    EXPECT_EQ(
        response.body,
        R"({"code":0,"msg":"","data":[)"
        R"({"group_id":"312","name":"\u522b\u7684\u6742\u5fd7","role":"1","twitter_num":"0"},)"
        R"({"group_id":"12","name":"\u7f8e\u4e3d\/\"\u8bf4\"","role":"1","twitter_num":"0"}]})");
}

TEST_F(ServiceEndpointsTest, CreatesAShareAndRecordsItsDecodedForm)
{
    // Both %20 and '+' must decode to a space, and percent-escaped UTF-8 must decode to its
    // characters: `a%20b+c%E5%A5%BD` becomes "a b c好" and `T+1` becomes "T 1".
    const std::string form = "type=7&goodsID=8001&group_id=12&name=%E7%BE%8E%E4%B8%BD&tContent="
                             "a%20b+c%E5%A5%BD&goods_pic_url=http%3A%2F%2Fimg%2Fp.jpg"
                             "&goods_title=T+1&syncToQzone=false&syncToWeibo=false";
    const RawResponse response = post("/aw/twitter/create", form);
    EXPECT_NE(response.body.find(R"(data":{"twitter_id":)"), std::string::npos) << response.body;
    const auto records = s_service->records("create");
    ASSERT_EQ(records.size(), 1u);
    const QJsonObject created = record(records[0]);
    EXPECT_EQ(field(created, "goodsId"), "8001");
    EXPECT_EQ(field(created, "groupId"), "12");
    EXPECT_EQ(field(created, "name"), std::string("美丽"));
    EXPECT_EQ(field(created, "comment"), std::string("a b c好"));
    EXPECT_EQ(field(created, "pictureUrl"), "http://img/p.jpg");
    EXPECT_EQ(field(created, "title"), "T 1");
    EXPECT_EQ(field(created, "type"), "7");
    // The record's `form` field keeps the body exactly as sent, undecoded, next to the decoded
    // fields.
    EXPECT_EQ(field(created, "form"), form);
    EXPECT_TRUE(flag(created, "loggedIn"));
    EXPECT_TRUE(flag(created, "created"));
}

TEST_F(ServiceEndpointsTest, RefusesSharesOfTheChosenGoods)
{
    // A refusal is still an HTTP 200; the refusal shows in the body as `"code":1` and in the
    // record, which keeps the refused goods id.
    const RawResponse response = post("/aw/twitter/create", "type=7&goodsID=4444&group_id=12");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.find(R"(data":{"twitter_id":)"), std::string::npos);
    EXPECT_NE(response.body.find(R"("code":1)"), std::string::npos);
    const auto records = s_service->records("create");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(flag(record(records[0]), "created"));
    EXPECT_EQ(field(record(records[0]), "goodsId"), "4444");
}

struct MagazineCase
{
    const char *name;
    const char *groupId;
    bool created;
};

void PrintTo(const MagazineCase &c, std::ostream *out)
{
    *out << c.name;
}

class MagazineTest : public ServiceEndpointsTest, public ::testing::WithParamInterface<MagazineCase>
{
};

// The member shares only into a magazine of their own: one the magazine list names.
TEST_P(MagazineTest, SharesOnlyIntoTheMembersOwnMagazines)
{
    // The group id is appended unescaped, so the empty case sends `group_id=` with no value.
    const RawResponse response = post("/aw/twitter/create", std::string("type=7&goodsID=8001") +
                                                                "&group_id=" + GetParam().groupId);
    EXPECT_EQ(response.body.find(R"(data":{"twitter_id":)") != std::string::npos,
              GetParam().created)
        << response.body;
    const auto records = s_service->records("create");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(flag(record(records[0]), "created"), GetParam().created);
}

// "2" is a suffix of both 12 and 312, so it is refused only under exact matching against the
// listed ids. An empty or unlisted id is refused too.
INSTANTIATE_TEST_SUITE_P(Targets, MagazineTest,
                         ::testing::Values(MagazineCase{"Listed", "12", true},
                                           MagazineCase{"ListedFirst", "312", true},
                                           MagazineCase{"NotAMagazine", "zz", false},
                                           MagazineCase{"PartOfAListedId", "2", false},
                                           MagazineCase{"Empty", "", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServiceEndpointsTest, RefusesTheFirstShareOfTheChosenGoodsOnlyAndRecordsEachTry)
{
    // `failFirstCreates` mixes a string ("4444") with a number (5555), and both are honoured.
    s_service->setScenario(R"({"service": {"loginCookie": {"name": "MLS_KEY", "value": "member-7"},
        "magazines": [{"id": "12", "name": "x"}], "failFirstCreates": ["4444", 5555]}})");
    const auto created = [](const RawResponse &response) {
        return response.body.find(R"(data":{"twitter_id":)") != std::string::npos;
    };
    // A try while logged out is not the first share.
    EXPECT_FALSE(created(post("/aw/twitter/create", "type=7&goodsID=4444&group_id=12", "")));
    // The first logged-in share of 4444 is refused; the next ones are created, and other goods
    // (8001) are unaffected.
    EXPECT_FALSE(created(post("/aw/twitter/create", "type=7&goodsID=4444&group_id=12")));
    EXPECT_TRUE(created(post("/aw/twitter/create", "type=7&goodsID=4444&group_id=12")));
    EXPECT_TRUE(created(post("/aw/twitter/create", "type=7&goodsID=4444&group_id=12")));
    EXPECT_TRUE(created(post("/aw/twitter/create", "type=7&goodsID=8001&group_id=12")));
    // 5555 has its own first share, refused just like 4444's.
    EXPECT_FALSE(created(post("/aw/twitter/create", "type=7&goodsID=5555&group_id=12")));
    EXPECT_TRUE(created(post("/aw/twitter/create", "type=7&goodsID=5555&group_id=12")));
    const auto records = s_service->records("create");
    // All seven tries are recorded, including the logged-out one. The expected flags follow the
    // posts in order: the logged-out try, then 4444 refused, created, created, then 8001 created,
    // then 5555 refused, created.
    ASSERT_EQ(records.size(), 7u);
    const bool expected[] = {false, false, true, true, true, false, true};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(flag(record(records[i]), "created"), expected[i]) << i;
    }
    // A reset forgets the shares: the next one is the first again.
    s_service->reset();
    // The reset keeps the scenario set above, so 4444 is again refused on its first share.
    EXPECT_FALSE(created(post("/aw/twitter/create", "type=7&goodsID=4444&group_id=12")));
}

// `endpoint` is the scenario key the mode applies to, and `path` is where the request goes.
// `marker` is the text that mode must keep out of the answer.
struct MisbehaviourCase
{
    std::string name;
    std::string endpoint;
    std::string mode;
    std::string path;
    std::string marker;
};

void PrintTo(const MisbehaviourCase &c, std::ostream *out)
{
    *out << c.name;
}

class MisbehaviourTest : public ServiceEndpointsTest,
                         public ::testing::WithParamInterface<MisbehaviourCase>
{
};

TEST_P(MisbehaviourTest, LeavesTheMarkerOutAsAsked)
{
    const MisbehaviourCase &c = GetParam();
    // `endpoint` and `mode` are spliced into the JSON unescaped, so neither may contain a quote.
    s_service->setScenario(R"({"service": {"loginCookie": {"name": "MLS_KEY", "value": "member-7"},
        "magazines": [{"id": "12", "name": "x"}], "misbehave": {")" +
                           c.endpoint + R"(": ")" + c.mode + R"("}}})");
    // The root is fetched with GET and every other path with POST. The one body carries both the
    // `url` that fetch reads and the `goodsID` that create reads.
    const RawResponse response =
        c.path == "/" ? getRoot(LoginCookie) : post(c.path, "url=http%3A//a/1&goodsID=1");
    // Every mode must leave the marker out. Beyond that, "noMarker" checks nothing more, "empty"
    // must still answer 200 with no body, and "drop" must also close the connection from the
    // service's side.
    EXPECT_EQ(response.body.find(c.marker), std::string::npos) << response.body;
    if (c.mode == "empty") {
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.body.empty());
    }
    if (c.mode == "drop") {
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.body.empty());
        EXPECT_TRUE(response.closedByPeer);
    }
}

// Four endpoints times three modes give twelve cases, named like "Fetch_drop".
std::vector<MisbehaviourCase> misbehaviourCases()
{
    std::vector<MisbehaviourCase> cases;
    // Each array is, in order, the scenario key, the title, the path and the marker. The groups
    // marker `","name":"` only occurs between the fields of a magazine entry.
    const std::vector<std::array<std::string, 4>> endpoints = {
        {"root", "Root", "/", "设置账号"},
        {"fetch", "Fetch", "/aj/twitter/fetch", R"(goodsID":")"},
        {"groups", "Groups", "/aj/magazine/user_groups", R"(","name":")"},
        {"create", "Create", "/aw/twitter/create", R"(data":{"twitter_id":)"}};
    for (const auto &[endpoint, title, path, marker] : endpoints) {
        for (const std::string mode : {"noMarker", "empty", "drop"}) {
            cases.push_back({title + "_" + mode, endpoint, mode, path, marker});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, MisbehaviourTest, ::testing::ValuesIn(misbehaviourCases()),
                         [](const auto &info) { return info.param.name; });

TEST_F(ServiceEndpointsTest, DelaysTheAnswerAsAsked)
{
    // Only the groups answer is delayed, by 400 ms.
    s_service->setScenario(R"({"service": {"loginCookie": {"name": "MLS_KEY", "value": "member-7"},
        "delayMs": {"groups": 400}}})");
    const auto start = std::chrono::steady_clock::now();
    const RawResponse response = post("/aj/magazine/user_groups", "");
    EXPECT_EQ(response.status, 200);
    // The elapsed time is measured on the steady clock, so wall-clock changes cannot shorten it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

} // namespace
