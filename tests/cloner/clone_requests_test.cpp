// One clone's service side: the cuts out of the answers, the share form byte for byte,
// and the three posts against the stand-in service with the member's login cookie.
#include "cloner/clone_requests.h"
#include "platform/cookie_store.h"
#include "tests/http_test_env.h"
#include "toolkit/conversions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <set>

namespace tess {
namespace {

std::string field(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

// A missing or non-boolean member reads as false.
bool flag(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toBool();
}

// Turns a UTF-8 literal into the GBK text that BuildShareForm and CloneShare take as magazine name
// and comment.
Text gbk(const char *utf8)
{
    return Utf8ToGbk(utf8);
}

// One row of the cut table: the service answer, the magazine id to look for, and the text the cut
// must return.
struct CutCase
{
    const char *name;
    std::string answer;
    std::string target; // magazine id; empty for a goods id case
    std::string expected;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const CutCase &c, std::ostream *out)
{
    *out << c.name;
}

class CutTest : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(CutTest, TakesExactlyTheTextBetweenTheMarkers)
{
    const CutCase &c = GetParam();
    // An empty target picks the goods id cut; any other target is the group id whose name is cut
    // from the answer.
    const Text cut = c.target.empty() ? CutGoodsId(c.answer) : CutMagazineName(c.answer, c.target);
    EXPECT_EQ(cut, c.expected);
}

// The name cut finds the target id by substring, so in NameOfAnIdEndingWithTheTarget target 12
// matches inside 312 and returns that earlier entry's name. Each case's name doubles as the test
// name, so names must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Answers, CutTest,
    ::testing::Values(
        CutCase{"GoodsId", R"({"data":{"goodsID":"12345"}})", "", "12345"},
        CutCase{"GoodsIdSpacesAndQuotesDropped", R"({"data":{"goodsID":" 12345"}})", "", "12345"},
        CutCase{"GoodsIdFirstMarkerCounts", R"({"goodsID":"1"}} {"goodsID":"2"}})", "", "1"},
        CutCase{"GoodsIdMarkerCaseMatters", R"({"data":{"goodsid":"12345"}})", "", ""},
        // A missing marker cuts nothing rather than bytes from another place.
        CutCase{"GoodsIdMarkerMissing", R"({"code":1,"data":{"goods":"12345"}})", "", ""},
        CutCase{"GoodsIdEndMissing", R"({"data":{"goodsID":"12345"})", "", ""},
        CutCase{"GoodsIdEmptyAnswer", "", "", ""},
        CutCase{"Name", R"([{"group_id":"12","name":"\u7f8e","role":"1"}])", "12", R"(\u7f8e)"},
        CutCase{"NameOfAnIdEndingWithTheTarget",
                R"([{"group_id":"312","name":"other","role":"1"},)"
                R"({"group_id":"12","name":"mine","role":"1"}])",
                "12", "other"},
        CutCase{"NameMarkerMissing", R"({"code":0,"data":[{"group_id":"12"}]})", "12", ""},
        CutCase{"NameEndMissing", R"([{"group_id":"12","name":"mine"}])", "12", ""},
        CutCase{"NameOfAnotherMagazineOnly", R"([{"group_id":"13","name":"x","role":"1"}])", "12",
                ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Only ':' becomes %3A and '/' becomes %2F; space, '?', '&' and '=' pass through unchanged, and an
// empty address stays empty.
TEST(ShareForm, PictureAddressEncodesOnlyColonsAndSlashes)
{
    EXPECT_EQ(EncodePictureUrl("http://img.example.com:8080/a b/p.jpg?x=1&y"),
              "http%3A%2F%2Fimg.example.com%3A8080%2Fa b%2Fp.jpg?x=1&y");
    EXPECT_EQ(EncodePictureUrl(""), "");
}

TEST(ShareForm, FieldsInOrderWithNameAndCommentEncoded)
{
    // Fields come in a fixed order: type=7, goods id, group id, encoded name, encoded comment and
    // encoded picture address. A fixed goods title and two false sync flags follow, whatever the
    // inputs. In the comment a space becomes %20 and '&' becomes %26.
    const Text form =
        BuildShareForm("12345", "12", gbk("美丽"), gbk("好 看&"), "http://img.example.com/p.jpg");
    EXPECT_EQ(form,
              "type=7&goodsID=12345&group_id=12&name=%E7%BE%8E%E4%B8%BD"
              "&tContent=%E5%A5%BD%20%E7%9C%8B%26"
              "&goods_pic_url=http%3A%2F%2Fimg.example.com%2Fp.jpg"
              "&goods_title=2013%E5%A4%8F%E5%AD%A3%E6%96%B0%E6%AC%BE+%E9%9F%A9%E7%89%88%E5%8E%9A"
              "%E5%BA%95%E9%9E%8B%E6%9D%BE%E7%B3%95%E9%9E%8B%E4%B8%AD%E8%B7%9F%E5%A5%97%E8%B6%BE"
              "%E5%A5%B3%E9%9E%8B%E5%87%89%E6%8B%96%E9%9E%8B+%E5%9D%A1%E8%B7%9F%E5%A5%B3%E6%8B%96"
              "%E9%9E%8B&syncToQzone=false&syncToWeibo=false");
}

TEST(ShareForm, EmptyValuesLeaveTheirFieldsEmpty)
{
    // Empty inputs still leave each key with its '=' and nothing after it; the group id is the
    // only value given.
    const Text form = BuildShareForm("", "12", "", "", "");
    EXPECT_TRUE(form.starts_with("type=7&goodsID=&group_id=12&name=&tContent=&goods_pic_url=&"));
}

// An empty list draws an empty text and a one-entry list draws that entry.
TEST(Comments, DrawnOnlyFromTheListAndEveryOneInTime)
{
    EXPECT_EQ(DrawComment({}), "");
    EXPECT_EQ(DrawComment({"only"}), "only");
    const TextArray comments = {"a", "b", "", "d"};
    std::set<Text> seen;
    // With four distinct entries, the chance that a uniform draw misses one in 400 tries is about
    // 4 × 0.75^400, near 10^-50, so a miss means an entry is never drawn.
    for (int i = 0; i < 400; ++i) {
        const Text comment = DrawComment(comments);
        EXPECT_NE(std::find(comments.begin(), comments.end(), comment), comments.end());
        seen.insert(comment);
    }
    // This holds only because the four entries, the empty one included, are distinct.
    EXPECT_EQ(seen.size(), comments.size());
}

class CloneShareTest : public testing::HttpTest
{
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        // The scenario is set and the records cleared before the cookie goes in, so every test
        // starts from the same service and an empty request log.
        testing::sharedStandIn().setScenario(R"({"service": {
            "loginCookie": {"name": "MLS_KEY", "value": "member-7"},
            "magazines": [{"id": "12", "name": "美丽/说"}, {"id": "312", "name": "别的"}],
            "goodsIds": {"http://item.example.com/item.htm?id=55": "8001"},
            "failGoodsIds": ["4444"]}})");
        testing::sharedStandIn().reset();
        cookies::Cookie login;
        login.domain = "127.0.0.1";
        login.name = "MLS_KEY";
        login.value = "member-7";
        // ASSERT in SetUp ends the test at once if the store refuses the cookie; without it every
        // post would run logged out.
        ASSERT_TRUE(cookies::CookieStore::instance()->set(login));
    }

    static CloneJob job(Text target = "12", TextArray comments = {})
    {
        return CloneJob{std::move(target), std::move(comments), testing::sharedStandIn().baseUrl(),
                        "http://img.example.com/p.jpg"};
    }

    // Expects exactly one create. When there is none it returns an empty object rather than
    // indexing records[0], so field() reads "" and the size check reports the failure.
    static QJsonObject onlyCreate()
    {
        const auto records = testing::sharedStandIn().records("create");
        EXPECT_EQ(records.size(), 1u);
        return records.empty()
                   ? QJsonObject()
                   : QJsonDocument::fromJson(QByteArray::fromStdString(records[0])).object();
    }
};

TEST_F(CloneShareTest, SendsTheThreePostsAndReportsTheCreatedShare)
{
    // The scenario maps this address to goods 8001.
    EXPECT_TRUE(CloneShare("http://item.example.com/item.htm?id=55", job("12", {gbk("好看")})));
    const auto requests = testing::sharedStandIn().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/aj/twitter/fetch");
    // The fetch body encodes ':', '?' and '=' but leaves '/' as it is, unlike the picture address
    // in the share form.
    EXPECT_EQ(requests[0].body, "url=http%3A//item.example.com/item.htm%3Fid%3D55");
    EXPECT_EQ(requests[1].target, "/aj/magazine/user_groups");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[2].target, "/aw/twitter/create");
    // The create body must be exactly what BuildShareForm makes from the cut goods id, the target,
    // the magazine's GBK name and the comment.
    EXPECT_EQ(requests[2].body, BuildShareForm("8001", "12", gbk("美丽/说"), gbk("好看"),
                                               "http://img.example.com/p.jpg"));
    const QJsonObject created = onlyCreate();
    EXPECT_EQ(field(created, "goodsId"), "8001");
    EXPECT_EQ(field(created, "groupId"), "12");
    EXPECT_EQ(field(created, "name"), std::string("美丽/说"));
    EXPECT_EQ(field(created, "comment"), std::string("好看"));
    EXPECT_EQ(field(created, "pictureUrl"), "http://img.example.com/p.jpg");
}

TEST_F(CloneShareTest, ARefusedShareIsNoSuccess)
{
    // This address has no mapping, so the goods id comes from its digits, 4444. The scenario
    // refuses it: the create is still sent and recorded, but CloneShare reports false.
    EXPECT_FALSE(CloneShare("http://x.example.com/i4444.htm", job()));
    EXPECT_EQ(field(onlyCreate(), "goodsId"), "4444");
}

TEST_F(CloneShareTest, ATargetIdEndingAnotherIdTakesThatMagazinesName)
{
    // With 312 listed first, the substring match for target 12 hits 312's entry, and the share
    // carries that magazine's name.
    testing::sharedStandIn().setScenario(R"({"service": {
        "loginCookie": {"name": "MLS_KEY", "value": "member-7"},
        "magazines": [{"id": "312", "name": "别的"}, {"id": "12", "name": "美丽"}]}})");
    EXPECT_TRUE(CloneShare("http://x.example.com/i1.htm", job("12")));
    EXPECT_EQ(field(onlyCreate(), "name"), std::string("别的"));
}

TEST_F(CloneShareTest, WithoutTheLoginCookieTheShareFails)
{
    // With the store emptied the posts carry no cookie. The fetch then yields no goods id, yet the
    // create is still sent with an empty one.
    cookies::CookieStore::instance()->clear();
    EXPECT_FALSE(CloneShare("http://x.example.com/i1.htm", job()));
    const QJsonObject created = onlyCreate();
    EXPECT_FALSE(flag(created, "loggedIn"));
    EXPECT_EQ(field(created, "goodsId"), "");
}

struct BrokenAnswerCase
{
    const char *name;
    const char *misbehave;
    bool created;
    const char *goodsId;
    const char *magazineName;
};

void PrintTo(const BrokenAnswerCase &c, std::ostream *out)
{
    *out << c.name;
}

class BrokenAnswerTest : public CloneShareTest,
                         public ::testing::WithParamInterface<BrokenAnswerCase>
{
};

TEST_P(BrokenAnswerTest, PostsTheShareAnywayWithEmptyCuts)
{
    const BrokenAnswerCase &c = GetParam();
    // The whole scenario is replaced: one magazine, no goods mapping, so the goods id is 77 from
    // the address below.
    testing::sharedStandIn().setScenario(
        std::string(R"({"service": {"loginCookie": {"name": "MLS_KEY", "value": "member-7"},
            "magazines": [{"id": "12", "name": "美丽"}], "misbehave": )") +
        c.misbehave + "}}");
    EXPECT_EQ(CloneShare("http://x.example.com/i77.htm", job()), c.created);
    const QJsonObject created = onlyCreate();
    EXPECT_EQ(field(created, "goodsId"), std::string(c.goodsId));
    EXPECT_EQ(field(created, "name"), std::string(c.magazineName));
}

// A broken fetch empties only the goods id and a broken group list only the name, and both still
// count as success. A broken create answer turns the result false even though the create was
// received.
INSTANTIATE_TEST_SUITE_P(
    Misbehaviour, BrokenAnswerTest,
    ::testing::Values(
        BrokenAnswerCase{"FetchWithoutMarker", R"({"fetch": "noMarker"})", true, "", "美丽"},
        BrokenAnswerCase{"FetchEmpty", R"({"fetch": "empty"})", true, "", "美丽"},
        BrokenAnswerCase{"FetchDropped", R"({"fetch": "drop"})", true, "", "美丽"},
        BrokenAnswerCase{"GroupsWithoutMarker", R"({"groups": "noMarker"})", true, "77", ""},
        BrokenAnswerCase{"GroupsDropped", R"({"groups": "drop"})", true, "77", ""},
        BrokenAnswerCase{"CreateWithoutMarker", R"({"create": "noMarker"})", false, "77", "美丽"},
        BrokenAnswerCase{"CreateEmpty", R"({"create": "empty"})", false, "77", "美丽"},
        BrokenAnswerCase{"CreateDropped", R"({"create": "drop"})", false, "77", "美丽"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tess
