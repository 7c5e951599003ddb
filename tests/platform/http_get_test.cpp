/*
 * Tests internet::httpGet against the local server held in standIn. The body comes back whatever
 * the status, byte for byte and across redirects. Any failure, a non-web address, a body over the
 * size limit or an answer that runs past the time limit gives an empty result. SendsAPlainGet
 * reads the requests the server recorded.
 */
#include "platform/http_get.h"
#include "platform/internet.h"
#include "testing/support/standin.h"
#include "tests/http_test_env.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

class HttpGet : public ::testing::Test
{
protected:
    // Built anew for each test; FailureGivesNoBytes stops it to reach a port where nothing
    // listens.
    testing::StandIn standIn;
};

TEST_F(HttpGet, GivesTheBodyWhateverTheStatus)
{
    EXPECT_EQ(internet::httpGet(standIn.url("/status?code=200&body=fine")), "fine");
    EXPECT_EQ(internet::httpGet(standIn.url("/status?code=404&body=missing")), "missing");
    EXPECT_EQ(internet::httpGet(standIn.url("/status?code=500&body=broken")), "broken");
}

TEST_F(HttpGet, GivesEveryByte)
{
    EXPECT_EQ(internet::httpGet(standIn.url("/zero")), testing::kZeroBody);
    EXPECT_EQ(internet::httpGet(standIn.url("/utf8")), testing::kUtf8Body);
    // 3 × 1024 × 1024 = 3145728 bytes, all of them delivered.
    EXPECT_EQ(internet::httpGet(standIn.url("/big?mb=3")).size(), 3U * 1024 * 1024);
}

TEST_F(HttpGet, FollowsRedirects)
{
    // The target is percent-encoded and decodes to /status?body=there.
    EXPECT_EQ(internet::httpGet(standIn.url("/redirect?code=302&to=%2Fstatus%3Fbody%3Dthere")),
              "there");
}

TEST_F(HttpGet, SendsAPlainGet)
{
    internet::httpGet(standIn.url("/status?body=x"));
    const auto requests = standIn.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    // The request is expected to carry no Cookie header.
    EXPECT_FALSE(requests[0].header("Cookie"));
}

TEST_F(HttpGet, FailureGivesNoBytes)
{
    // A body cut off before its announced length.
    EXPECT_EQ(internet::httpGet(standIn.url("/drop")), "");
    EXPECT_EQ(internet::httpGet(""), "");
    EXPECT_EQ(internet::httpGet("file:///etc/passwd"), "");
    // A redirect to a file address fails like a direct one.
    EXPECT_EQ(internet::httpGet(standIn.url("/redirect?code=302&to=file%3A%2F%2F%2Fetc%2Fpasswd")),
              "");
    const int port = standIn.port();
    standIn.stop();
    EXPECT_EQ(internet::httpGet("http://127.0.0.1:" + std::to_string(port) + "/status"), "");
}

TEST_F(HttpGet, BodyOverTheLimitIsRefused)
{
    // 65 MiB is refused whole, with no partial body; 63 MiB, 66060288 bytes, passes, so the limit
    // lies between the two.
    EXPECT_EQ(internet::httpGet(standIn.url("/big?mb=65")), "");
    EXPECT_EQ(internet::httpGet(standIn.url("/big?mb=63")).size(), 63U * 1024 * 1024);
}

// The notice is read on the window's thread: an answer that never stands still long enough
// to count as stalled must still end, or the window would never come back.
TEST_F(HttpGet, AnAnswerThatDripsEndsAtTheTimeLimitWithNoBytes)
{
    EXPECT_EQ(internet::answerTimeLimit(), internet::AnswerTimeLimit);
    {
        // The shorter limit holds for this scope only. The checks after it show the default comes
        // back and ordinary requests work again.
        const testing::ShortAnswerTimeLimit limit(std::chrono::milliseconds(800));
        for (const testing::DripCase &drip : testing::DripCases) {
            EXPECT_EQ(internet::httpGet(standIn.url(drip.path)), "") << drip.name;
        }
    }
    EXPECT_EQ(internet::answerTimeLimit(), internet::AnswerTimeLimit);
    EXPECT_EQ(internet::httpGet(standIn.url("/status?body=fine")), "fine");
}

} // namespace
} // namespace tess
