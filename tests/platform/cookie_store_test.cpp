// Labels: threaded
#include "platform/cookie_store.h"
#include "platform/text.h"

#include <QLoggingCategory>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace tess::cookies {
namespace {

} // namespace

// Google Test finds this overload by argument-dependent lookup, because it sits in the namespace
// of Cookie, and uses it to print a Cookie in failure messages such as EXPECT_EQ(*reloaded,
// lasting). A domain cookie prints with " (and below) " between domain and path.
void PrintTo(const Cookie &cookie, std::ostream *out)
{
    *out << cookie.domain << (cookie.includeSubdomains ? " (and below) " : " ") << cookie.path
         << " " << cookie.name << "=" << cookie.value << " expires " << cookie.expires;
}

namespace {

// Every message logged while it lives, with its type and category.
class LogCapture
{
public:
    // One captured message: its type, the category name it was logged under, and its text.
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    // Starts with an empty list. The handler must be a captureless lambda to convert to a
    // QtMessageHandler function pointer, so it can only reach static storage.
    LogCapture()
    {
        // Clearing here means a second LogCapture would wipe what an earlier, still-living one had
        // gathered. The tests keep one alive at a time.
        s_messages.clear();
        // The handler in place before is kept so the destructor can put it back. Without that,
        // later tests would lose normal Qt logging.
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                // Messages are recorded whether or not they would have been printed, so a test
                // sees everything its category filter lets through.
                s_messages.push_back({type, QString::fromUtf8(context.category), text});
            });
    }
    // Restores the earlier handler when the capture goes out of scope. s_messages keeps its
    // contents until the next capture starts.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Returns the shared static list by reference. Callers copy it inside the capture's scope,
    // because the next LogCapture clears it.
    const std::vector<Message> &messages() const { return s_messages; }

private:
    // Static because the handler cannot capture `this`. Every LogCapture shares this one list.
    static inline std::vector<Message> s_messages;
    QtMessageHandler m_previous = nullptr;
};

// An expiry one day ahead of the wall clock, in Unix seconds. Cookies given it are lasting and go
// into the file; cookies left at expiry 0 are session cookies, which a reload drops.
std::int64_t inOneDay()
{
    return static_cast<std::int64_t>(std::time(nullptr)) + 86400;
}

// Every cookie made here is on example.test. Path and flags keep Cookie's defaults, and the tests
// address these cookies with path "/".
Cookie makeCookie(std::string name, std::string value, std::int64_t expires = 0)
{
    Cookie cookie;
    cookie.domain = "example.test";
    cookie.name = std::move(name);
    cookie.value = std::move(value);
    cookie.expires = expires;
    return cookie;
}

// All tests share the one process-wide store. Isolation comes only from SetUp pointing it at a
// fresh, empty temporary folder: setFilePath reloads the store from that file, so whatever an
// earlier test left behind is gone.
class CookieStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QTemporaryDir may fail to create its folder. Without this check the paths below would
        // point nowhere.
        ASSERT_TRUE(m_folder.isValid());
        m_file = std::filesystem::path(m_folder.path().toStdString()) / "cookies.txt";
        // No file exists here yet, so this load leaves the store empty at the start of every test.
        store().setFilePath(m_file);
    }

    // Short for the singleton, so test bodies read as store().set(...).
    static CookieStore &store() { return *CookieStore::instance(); }

    // The file's raw bytes. Checks search them for tab-delimited name/value pairs such as
    // "\tshared\tmine\n".
    std::string fileContent() const { return text::readFileBytes(m_file); }

    // Writes the file as another process of the tool would: whole, by rename.
    void writeFileAsAnotherProcess(const std::string &lines) const
    {
        // A sibling name in the same folder keeps the rename below on one filesystem, where it
        // replaces the file in a single step.
        const std::filesystem::path temporary = m_file.string() + ".other";
        // The temporary std::ofstream is destroyed at the end of this statement, so the data is
        // flushed and closed before the rename.
        std::ofstream(temporary, std::ios::binary) << "# Netscape HTTP Cookie File\n" << lines;
        // Like another process's save, the file is replaced whole and gets a new inode. The store
        // therefore never reads a half-written file.
        std::filesystem::rename(temporary, m_file);
    }

    // One line of the Netscape cookie format, with tab-separated fields: domain,
    // include-subdomains flag, path, secure flag, expiry, name and value. fileLine("a", "1") gives
    // "example.test\tFALSE\t/\tFALSE\t<now+86400>\ta\t1\n".
    static std::string fileLine(std::string_view name, std::string_view value)
    {
        return "example.test\tFALSE\t/\tFALSE\t" + std::to_string(inOneDay()) + "\t" +
               std::string(name) + "\t" + std::string(value) + "\n";
    }

    // "c0", "c1", ... of example.test, as the file holds them.
    static std::string manyFileLines(int count)
    {
        // Builds the lines in order c0, c1 and so on, so file order matches the counting order
        // that the limit tests check against.
        std::string lines;
        for (int i = 0; i < count; ++i) {
            lines += fileLine("c" + std::to_string(i), "v");
        }
        return lines;
    }

    static std::optional<Cookie> find(std::string_view domain, std::string_view name)
    {
        for (const Cookie &cookie : store().list()) {
            if (cookie.domain == domain && cookie.name == name) {
                return cookie;
            }
        }
        return std::nullopt;
    }

    // Deleted with its contents when the fixture is destroyed, so each test's file goes too.
    QTemporaryDir m_folder;
    std::filesystem::path m_file;
};

// With umask 0, a file created with a default mode would be readable by everyone. Seeing 0600
// shows the store sets the mode itself.
TEST_F(CookieStoreTest, TheFileIsPrivateWhateverTheUmask)
{
    // The umask is process-wide, so it is switched only around the one save and restored before
    // any assertion can return early.
    const mode_t previous = ::umask(0);
    // A lasting cookie, because only lasting cookies make the store write the file whose mode is
    // checked below.
    const bool stored = store().set(makeCookie("login", "token", inOneDay()));
    ::umask(previous);
    ASSERT_TRUE(stored);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    // Only the permission bits are compared. 0600 means read and write for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The reload has to bring back every field unchanged: domain flag, path, secure, httpOnly and
// expiry. The session cookie exists only in memory.
TEST_F(CookieStoreTest, LastingCookiesSurviveAReloadAndSessionCookiesDoNot)
{
    Cookie lasting = makeCookie("lasting", "v1", inOneDay());
    lasting.httpOnly = true;
    lasting.secure = true;
    lasting.includeSubdomains = true;
    lasting.path = "/shop";
    ASSERT_TRUE(store().set(lasting));
    ASSERT_TRUE(store().set(makeCookie("session", "v2")));
    EXPECT_TRUE(find("example.test", "session").has_value());

    // Pointing the store at the same path again reloads it from the file. This is how the tests
    // read back what was saved.
    store().setFilePath(m_file);
    const auto reloaded = find("example.test", "lasting");
    ASSERT_TRUE(reloaded.has_value());
    // Compares with Cookie's operator==. On failure, PrintTo above shows both sides.
    EXPECT_EQ(*reloaded, lasting);
    EXPECT_FALSE(find("example.test", "session").has_value());
}

// Three lines follow. One expired long ago (expiry 1000), one has too few fields, and one is valid
// but ends in CRLF and has a leading-dot domain. Only the last may load.
TEST_F(CookieStoreTest, AnExpiredOrUnreadableLineInTheFileIsSkipped)
{
    {
        // Written with stdio, not through the store, so the content is exactly what is given here.
        std::FILE *file = std::fopen(m_file.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // %lld with a cast to long long, because std::int64_t need not be long long on every
        // platform.
        std::fprintf(file,
                     "# Netscape HTTP Cookie File\n"
                     "old.test\tFALSE\t/\tFALSE\t1000\told\tv\n"
                     "broken line\n"
                     ".new.test\tTRUE\t/\tFALSE\t%lld\tnew\tv\r\n",
                     static_cast<long long>(inOneDay()));
        // Closed before the load below, so all the bytes are on disk when the store reads.
        std::fclose(file);
    }
    store().setFilePath(m_file);
    const auto all = store().list();
    ASSERT_EQ(all.size(), 1u);
    // The leading dot of ".new.test" does not stay in the domain. It becomes includeSubdomains,
    // which the next line checks.
    EXPECT_EQ(all[0].domain, "new.test");
    EXPECT_TRUE(all[0].includeSubdomains);
}

// set() finds the cookie to replace by domain, path and name: a second "a" overwrites the value,
// and "b" stays.
TEST_F(CookieStoreTest, SetReplacesTheCookieOfTheSameNameAndRemoveDeletesOnlyIt)
{
    ASSERT_TRUE(store().set(makeCookie("a", "1")));
    ASSERT_TRUE(store().set(makeCookie("a", "2")));
    ASSERT_TRUE(store().set(makeCookie("b", "3")));
    ASSERT_EQ(store().list().size(), 2u);
    EXPECT_EQ(find("example.test", "a")->value, "2");

    EXPECT_TRUE(store().remove("example.test", "/", "a"));
    EXPECT_FALSE(find("example.test", "a").has_value());
    EXPECT_TRUE(find("example.test", "b").has_value());
    // Removing a cookie that is not there returns false, so a caller can tell that nothing
    // changed.
    EXPECT_FALSE(store().remove("example.test", "/", "a"));
}

// A rewrite renames a new file over the old one; a hard link to the old one tells whether
// that happened.
TEST_F(CookieStoreTest, TheFileIsRewrittenOnlyWhenItsContentChanges)
{
    // A lasting cookie, so the file exists and can be hard-linked below.
    const Cookie lasting = makeCookie("lasting", "v1", inOneDay());
    ASSERT_TRUE(store().set(lasting));
    const std::filesystem::path link = m_file.string() + ".link";
    // A hard link fails if its name is taken, so the old link is removed first. After this the
    // link and the file share one inode.
    auto linkToFile = [&] {
        std::filesystem::remove(link);
        std::filesystem::create_hard_link(m_file, link);
    };
    // A save renames a new file into place, so after a save m_file names a new inode and is no
    // longer equivalent to the link.
    auto rewritten = [&] { return !std::filesystem::equivalent(m_file, link); };

    linkToFile();
    // The same lasting cookie again leaves the file's content unchanged, and the store skips the
    // save.
    ASSERT_TRUE(store().set(lasting));
    EXPECT_FALSE(rewritten()) << "the same lasting cookie again";
    // Session cookies never appear in the file, so adding one changes nothing to write.
    ASSERT_TRUE(store().set(makeCookie("session", "s")));
    EXPECT_FALSE(rewritten()) << "a session cookie, which the file never holds";

    linkToFile();
    // A new value changes a line of the file, so the save renames a fresh file over it.
    ASSERT_TRUE(store().set(makeCookie("lasting", "v2", inOneDay())));
    EXPECT_TRUE(rewritten()) << "a changed value";

    // The file is deleted behind the store's back. The next change, even of a session cookie, has
    // to notice and write it again.
    std::filesystem::remove(m_file);
    ASSERT_TRUE(store().set(makeCookie("session", "s2")));
    EXPECT_TRUE(std::filesystem::exists(m_file)) << "a deleted file is written again";
    // Reloading shows that the rewritten file still holds "lasting" with its latest value, v2.
    store().setFilePath(m_file);
    EXPECT_EQ(find("example.test", "lasting")->value, "v2");
}

// The file has one cookie per line with tab-separated fields. A newline in a value, a tab in a
// name, an empty name or an empty domain could not be written back and read again, so set()
// refuses each one.
TEST_F(CookieStoreTest, RefusesCookiesThatWouldBreakTheFileFormat)
{
    EXPECT_FALSE(store().set(makeCookie("a", "line\nbreak")));
    EXPECT_FALSE(store().set(makeCookie("a\tb", "v")));
    EXPECT_FALSE(store().set(makeCookie("", "v")));
    Cookie noDomain = makeCookie("a", "v");
    noDomain.domain.clear();
    EXPECT_FALSE(store().set(noDomain));
    EXPECT_TRUE(store().list().empty());
}

// A mixed-case host and a Domain with a leading dot. The cookie lands under the lowercased domain
// without the dot, with includeSubdomains set and every flag read.
TEST_F(CookieStoreTest, SetFromHeaderReadsTheAttributes)
{
    ASSERT_TRUE(store().setFromHeader("WWW.Example.Test", "id",
                                      "abc; Path=/m; Domain=.example.test; Secure; HttpOnly; "
                                      "Expires=Wed, 01 Jan 2031 00:00:00 GMT"));
    auto cookie = find("example.test", "id");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->value, "abc");
    EXPECT_EQ(cookie->path, "/m");
    EXPECT_TRUE(cookie->includeSubdomains);
    EXPECT_TRUE(cookie->secure);
    EXPECT_TRUE(cookie->httpOnly);

    ASSERT_TRUE(store().setFromHeader("www.example.test", "later",
                                      "x; expires=Fri, 01 Jan 2100 00:00:00 GMT"));
    cookie = find("www.example.test", "later");
    ASSERT_TRUE(cookie.has_value());
    // The epoch seconds for the start of 2100, the same value as Start2100 further down.
    EXPECT_EQ(cookie->expires, 4102444800);
    EXPECT_FALSE(cookie->includeSubdomains);

    // Max-Age is counted from now, so only "later than now" can be checked.
    ASSERT_TRUE(store().setFromHeader("www.example.test", "aged", "y; Max-Age=3600"));
    cookie = find("www.example.test", "aged");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_GT(cookie->expires, static_cast<std::int64_t>(std::time(nullptr)));
}

// A Max-Age of 0 on an existing cookie deletes it, and the call still returns true.
TEST_F(CookieStoreTest, SetFromHeaderDeletesWithAPastDateAndRefusesAForeignDomain)
{
    // Stored first, so the deletion on the next line has a cookie to remove.
    ASSERT_TRUE(store().setFromHeader("example.test", "gone", "v"));
    ASSERT_TRUE(store().setFromHeader("example.test", "gone", "v; Max-Age=0"));
    EXPECT_FALSE(find("example.test", "gone").has_value());
    // A domain that is not the host or one of its parents is refused.
    EXPECT_FALSE(store().setFromHeader("example.test", "x", "v; Domain=other.test"));
    // "ample.test" is a string suffix of "example.test" but not a parent domain. Domain matching
    // goes by whole labels.
    EXPECT_FALSE(store().setFromHeader("example.test", "x", "v; Domain=ample.test"));
    EXPECT_TRUE(store().list().empty());
}

// With an empty name, the value is read as a whole Set-Cookie line: "k=v; path=/" becomes the
// cookie k with value v.
TEST_F(CookieStoreTest, ANamelessCookieTakesItsNameFromTheValue)
{
    ASSERT_TRUE(store().setFromHeader("example.test", "", "k=v; path=/"));
    const auto cookie = find("example.test", "k");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->value, "v");
}

// set, remove and clear each count as one change, so 3 calls. The set made after
// removeChangeListener is not heard.
TEST_F(CookieStoreTest, ListenersHearEveryChangeUntilRemoved)
{
    int calls = 0;
    // The id returned here is the only handle for removing this listener later.
    const int id = store().addChangeListener([&calls] { ++calls; });
    store().set(makeCookie("a", "1"));
    store().remove("example.test", "/", "a");
    store().clear();
    store().removeChangeListener(id);
    store().set(makeCookie("b", "1"));
    EXPECT_EQ(calls, 3);
}

// name gives the test instance its name. An empty cookieName means the name has to come from
// valueWithAttributes itself.
struct RefusedCase
{
    // Turned into the instance's name by the lambda at the end of INSTANTIATE_TEST_SUITE_P, so it
    // may hold only letters, digits and underscores.
    const char *name;
    std::string cookieName;
    std::string valueWithAttributes;
};

class RefusedCookieTest : public CookieStoreTest, public ::testing::WithParamInterface<RefusedCase>
{
};

// Each bad cookie is tried both ways in. setFromAnswer returns how many lines it stored, so 0
// means this line was refused. Afterwards the store must be empty, and even a secure request for
// the host carries no Cookie header.
TEST_P(RefusedCookieTest, IsNotStoredUnderAnyName)
{
    const RefusedCase &c = GetParam();
    EXPECT_FALSE(store().setFromHeader("example.test", c.cookieName, c.valueWithAttributes));
    // For an answer, the line is rebuilt as "name=value; attributes", or passed as it stands when
    // the case has no name.
    EXPECT_EQ(
        store().setFromAnswer("example.test",
                              {c.cookieName.empty() ? c.valueWithAttributes
                                                    : c.cookieName + "=" + c.valueWithAttributes}),
        0);
    EXPECT_TRUE(store().list().empty());
    EXPECT_EQ(store().cookieHeaderFor("example.test", "/", true), "");
}

// Covers empty or blank names, a line with no "=", and bytes 0x01, 0x7F and ESC in a value, a name
// or a path. "a\x02" "b" is split in two because a hex escape takes every hex digit after it, and
// 'b' is one.
INSTANTIATE_TEST_SUITE_P(Values, RefusedCookieTest,
                         ::testing::Values(RefusedCase{"EmptyNameWithExpiry", "",
                                                       "=x; expires=Fri, 01 Jan 2100 00:00:00 GMT"},
                                           RefusedCase{"BlankName", "", " =x; Path=/"},
                                           RefusedCase{"NoEqualsSign", "", "novalue; Path=/"},
                                           RefusedCase{"ControlByteInValue", "a", "v\x01w; Path=/"},
                                           RefusedCase{"DeleteByteInValue", "a", "v\x7F"},
                                           RefusedCase{"EscapeInValue", "a", "\x1B[31m"},
                                           RefusedCase{"ControlByteInName",
                                                       "a\x02"
                                                       "b",
                                                       "v"},
                                           RefusedCase{"ControlByteInPath", "a", "v; Path=/x\x03"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A Domain attribute that names a public suffix ("com", "com.cn", "github.io") would hand
// the cookie to every site registered under it: such a cookie is refused, as browsers
// refuse it. An address takes a cookie for itself only.
struct SuffixCase
{
    // host answers the request. setCookie is its Set-Cookie line. otherSite is a different site
    // under the same suffix, which must never receive the cookie.
    const char *name;
    std::string host;
    std::string setCookie;
    std::string otherSite;
};

class PublicSuffixDomainTest : public CookieStoreTest,
                               public ::testing::WithParamInterface<SuffixCase>
{
};

// Refused through both ways in, whether the cookie's name is given or read from the line.
// otherSite then gets no Cookie header even over a secure connection.
TEST_P(PublicSuffixDomainTest, IsRefusedOnEveryWayIn)
{
    const SuffixCase &c = GetParam();
    // An empty name makes setFromHeader read the whole line, as in
    // ANamelessCookieTakesItsNameFromTheValue.
    EXPECT_FALSE(store().setFromHeader(c.host, "", c.setCookie)) << "InternetSetCookie";
    EXPECT_EQ(store().setFromAnswer(c.host, {c.setCookie}), 0) << "an answer's Set-Cookie";
    EXPECT_TRUE(store().list().empty());
    EXPECT_EQ(store().cookieHeaderFor(c.otherSite, "/", true), "");
}

// Cases include a suffix with a leading dot in capitals, a two-label suffix, a hosting suffix, a
// single-label domain not in the list (still refused), and the tail of an IP address, which a
// numeric host may not widen to.
INSTANTIATE_TEST_SUITE_P(
    Domains, PublicSuffixDomainTest,
    ::testing::Values(
        SuffixCase{"TopLevelDomain", "shop.example.com", "track=1; Domain=com", "bank.com"},
        SuffixCase{"TopLevelDomainWithADot", "shop.example.com", "track=1; Domain=.COM",
                   "bank.com"},
        SuffixCase{"TwoLabelSuffix", "shop.example.com.cn", "track=1; Domain=com.cn",
                   "bank.com.cn"},
        SuffixCase{"SuffixOfAHostingService", "shop.github.io", "track=1; Domain=github.io",
                   "bank.github.io"},
        SuffixCase{"TopLevelDomainOutsideTheList", "shop.example.test", "track=1; Domain=test",
                   "bank.test"},
        SuffixCase{"TheTailOfAnAddress", "127.0.0.1", "track=1; Domain=0.0.1", "10.0.0.1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CookieStoreTest, ADomainCookieForARegistrableDomainStillReachesItsSubdomains)
{
    ASSERT_TRUE(store().setFromHeader("shop.example.com", "", "cart=1; Domain=example.com"));
    ASSERT_EQ(store().setFromAnswer("shop.example.com.cn", {"cart=2; Domain=example.com.cn"}), 1);
    EXPECT_EQ(store().cookieHeaderFor("www.example.com", "/", false), "cart=1");
    EXPECT_EQ(store().cookieHeaderFor("www.example.com.cn", "/", false), "cart=2");
}

// A host that is itself a public suffix may name itself; the cookie stays with that host.
TEST_F(CookieStoreTest, AHostThatIsAPublicSuffixKeepsItsDomainCookieToItself)
{
    // The cookie is kept, but for github.io alone. A site under it, such as bank.github.io, gets
    // an empty Cookie header.
    ASSERT_TRUE(store().setFromHeader("github.io", "", "own=1; Domain=github.io"));
    EXPECT_EQ(store().cookieHeaderFor("github.io", "/", false), "own=1");
    EXPECT_EQ(store().cookieHeaderFor("bank.github.io", "/", false), "");
}

// The browser's cookies and the file come in as whole cookies: a domain cookie for a public
// suffix is refused there too.
TEST_F(CookieStoreTest, ACookieForAllOfAPublicSuffixIsNeitherSetNorLoaded)
{
    // A whole Cookie for domain "com" with includeSubdomains is refused by set(), as a Set-Cookie
    // line would be.
    Cookie everywhere = makeCookie("track", "1", inOneDay());
    everywhere.domain = "com";
    everywhere.includeSubdomains = true;
    EXPECT_FALSE(store().set(everywhere));

    // The same cookie as a ".com" line in a file written by another process. Loading skips that
    // line and keeps the valid "kept" line.
    writeFileAsAnotherProcess(".com\tTRUE\t/\tFALSE\t" + std::to_string(inOneDay()) +
                              "\ttrack\t1\n" + fileLine("kept", "2"));
    store().setFilePath(m_file);
    EXPECT_EQ(store().cookieHeaderFor("bank.com", "/", false), "");
    // Only "kept" loads, so the ".com" line was dropped rather than stored in some other form.
    ASSERT_EQ(store().list().size(), 1u);
    EXPECT_EQ(store().list()[0].name, "kept");
}

TEST_F(CookieStoreTest, GbkBytesInAValueAreKept)
{
    // Bytes above 0x7F are not control bytes. Unlike 0x7F in the refused cases, they pass through
    // set and header byte for byte.
    ASSERT_TRUE(store().setFromHeader("example.test", "", "nick=\xC3\xC0\xC0\xF6; Path=/"));
    EXPECT_EQ(store().cookieHeaderFor("example.test", "/", false), "nick=\xC3\xC0\xC0\xF6");
}

// One request: host, path, whether it is secure, and the exact Cookie header expected.
struct HeaderCase
{
    const char *name;
    std::string host;
    std::string path;
    bool secure;
    std::string expected;
};

class CookieHeaderTest : public CookieStoreTest, public ::testing::WithParamInterface<HeaderCase>
{
protected:
    // Five session cookies: host-only "hostOnly", "below" for the domain and its subdomains,
    // "deep" under /shop, "safe" for secure requests only, and "other" on another host.
    void SetUp() override
    {
        // The base SetUp points the store at a fresh file first, so the cookies below go into an
        // empty store.
        CookieStoreTest::SetUp();
        Cookie hostOnly = makeCookie("hostOnly", "1");
        Cookie below = makeCookie("below", "2");
        below.includeSubdomains = true;
        Cookie deep = makeCookie("deep", "3");
        deep.path = "/shop";
        Cookie secure = makeCookie("safe", "4");
        secure.secure = true;
        Cookie other = makeCookie("other", "5");
        other.domain = "other.test";
        for (const Cookie &cookie : {hostOnly, below, deep, secure, other}) {
            ASSERT_TRUE(store().set(cookie));
        }
    }
};

// Compared as whole strings, so order matters: longer paths come first, and equal paths keep the
// order in which the cookies were set.
TEST_P(CookieHeaderTest, SendsTheMatchingCookiesLongerPathsFirst)
{
    const HeaderCase &c = GetParam();
    EXPECT_EQ(store().cookieHeaderFor(c.host, c.path, c.secure), c.expected);
}

// For "/shop/cart", "deep" (path /shop) comes before the "/" cookies. "/shopping" does not match
// /shop, because a path must match up to a "/" boundary. Host matching ignores case, a subdomain
// gets only "below", and "other" never appears.
INSTANTIATE_TEST_SUITE_P(
    Requests, CookieHeaderTest,
    ::testing::Values(
        HeaderCase{"TheHostAtItsRoot", "example.test", "/", false, "hostOnly=1; below=2"},
        HeaderCase{"HostNameInCapitals", "EXAMPLE.Test", "/", false, "hostOnly=1; below=2"},
        HeaderCase{"ASubdomainGetsOnlyDomainCookies", "www.example.test", "/", false, "below=2"},
        HeaderCase{"ALookalikeHostGetsNothing", "badexample.test", "/", false, ""},
        HeaderCase{"TheDeeperPathFirst", "example.test", "/shop/cart", false,
                   "deep=3; hostOnly=1; below=2"},
        HeaderCase{"APathThatOnlyBeginsAlikeIsNoMatch", "example.test", "/shopping", false,
                   "hostOnly=1; below=2"},
        HeaderCase{"SecureCookiesOverHttpsOnly", "example.test", "/", true,
                   "hostOnly=1; below=2; safe=4"}),
    [](const auto &info) { return std::string(info.param.name); });

// A cookies.txt that is no file must neither end the program nor block it, and it is
// never replaced: the store then lives in memory.
TEST_F(CookieStoreTest, AFileThatCannotBeReadIsLeftAsItIs)
{
    // make creates the thing at the path, and type is what must still stand there after the store
    // has worked with it.
    struct Case
    {
        const char *name;
        std::function<void(const std::filesystem::path &)> make;
        std::filesystem::file_type type;
    };
    // A folder cannot be opened as a file. A FIFO would block a reader until a writer appears,
    // which is why the store must not hang on it.
    const Case cases[] = {
        {"a folder", [](const auto &path) { std::filesystem::create_directory(path); },
         std::filesystem::file_type::directory},
        {"a FIFO", [](const auto &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         std::filesystem::file_type::fifo},
    };
    // Each case gets its own path in the same temporary folder, so the cases cannot affect each
    // other's files.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = m_file.parent_path() / (std::string(c.name) + ".txt");
        c.make(path);
        store().setFilePath(path);
        EXPECT_TRUE(store().list().empty());
        // set() still succeeds: with no usable file, the cookie lives in memory only.
        EXPECT_TRUE(store().set(makeCookie("kept", "in memory", inOneDay())));
        EXPECT_EQ(store().cookieHeaderFor("example.test", "/", false), "kept=in memory");
        // Cleared so the next case starts empty. setFilePath on an unreadable path loads nothing,
        // and a cookie left over would otherwise remain.
        store().clear();
        // symlink_status does not follow links, so this shows that the store left the thing itself
        // in place rather than replacing it with a regular file.
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), c.type);
    }
}

// The store holds mine, shared=old and dropped. Meanwhile another process kept mine, changed
// shared to theirs, added theirs and deleted dropped. The next save has to merge: take the other
// process's changes to cookies the store did not touch, and add "later".
TEST_F(CookieStoreTest, ASaveMergesWhatAnotherProcessWroteMeanwhile)
{
    ASSERT_TRUE(store().set(makeCookie("mine", "1", inOneDay())));
    ASSERT_TRUE(store().set(makeCookie("shared", "old", inOneDay())));
    ASSERT_TRUE(store().set(makeCookie("dropped", "1", inOneDay())));
    // The other process has added one, changed one and deleted one.
    writeFileAsAnotherProcess(fileLine("mine", "1") + fileLine("shared", "theirs") +
                              fileLine("theirs", "2"));

    // This set triggers the save that reads the other process's file and merges it.
    ASSERT_TRUE(store().set(makeCookie("later", "3", inOneDay())));

    // Reloading reads what that save wrote, so the map below describes the file.
    store().setFilePath(m_file);
    std::map<std::string, std::string> saved;
    for (const Cookie &cookie : store().list()) {
        saved[cookie.name] = cookie.value;
    }
    // dropped is gone, deleted by the other process. shared is theirs, because the store did not
    // change it since its own save.
    EXPECT_EQ(saved, (std::map<std::string, std::string>{
                         {"mine", "1"}, {"shared", "theirs"}, {"theirs", "2"}, {"later", "3"}}));
}

// After the other process changes "shared", the store sets it again. The store's newer change
// wins, and "theirs" is learned from the file without a reload.
TEST_F(CookieStoreTest, AChangeMadeHereWinsOverTheFileAndTheStoreLearnsTheRest)
{
    ASSERT_TRUE(store().set(makeCookie("shared", "old", inOneDay())));
    writeFileAsAnotherProcess(fileLine("shared", "theirs") + fileLine("theirs", "2"));

    ASSERT_TRUE(store().set(makeCookie("shared", "mine", inOneDay())));

    // Checked in memory, not after a reload: the save's merge updates the store itself.
    EXPECT_EQ(find("example.test", "shared")->value, "mine");
    ASSERT_TRUE(find("example.test", "theirs").has_value());
    EXPECT_NE(fileContent().find("\tshared\tmine\n"), std::string::npos);
    EXPECT_NE(fileContent().find("\ttheirs\t2\n"), std::string::npos);

    // A cookie learned from the merge can be removed like any other, and the removal reaches the
    // file.
    ASSERT_TRUE(store().remove("example.test", "/", "theirs"));
    EXPECT_EQ(fileContent().find("theirs"), std::string::npos);
}

// Whether the system lists a request that waits for the flock() of `file` (the lines of
// /proc/locks that begin with "->"; the file is named by device and inode).
bool aLockRequestWaitsFor(const std::filesystem::path &file)
{
    // stat() finds the device and inode that name the lock file in /proc/locks.
    struct stat info
    {
    };
    // No file means nobody can be waiting for a lock on it.
    if (::stat(file.c_str(), &info) != 0) {
        return false;
    }
    // Formatted as " MM:mm:inode ", with major and minor in two-digit hex and the inode in
    // decimal. The surrounding spaces keep a longer inode that merely contains this one from
    // matching.
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%llu ", ::major(info.st_dev), ::minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    // Each waiting request appears on a line holding "-> FLOCK" and the id of the file it waits
    // for.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find(" -> FLOCK ") != std::string::npos && line.find(id) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Another process holding the lock keeps a save waiting until it lets go.
TEST_F(CookieStoreTest, ASaveWaitsForTheFileLock)
{
    // A first save creates the cookie file before the lock is taken.
    ASSERT_TRUE(store().set(makeCookie("first", "1", inOneDay())));
    // The test takes it that saves lock this file beside cookies.txt, not cookies.txt itself.
    const std::filesystem::path lockPath = m_file.string() + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    // Held by this thread through its own descriptor. flock locks on separate open files conflict
    // even within one process, so the saver thread below has to wait.
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

    // Set by the saver thread and read here, so it is atomic.
    std::atomic<bool> saved{false};
    // The set() below saves, and the save cannot finish until this thread lets go of the lock.
    std::thread saver([&saved] {
        store().set(makeCookie("second", "2", inOneDay()));
        saved.store(true);
    });
    // Looked at once the saver is seen waiting for the lock (or, were the lock not
    // honoured, once it has saved); the bound only keeps a broken build from hanging.
    bool waiting = false;
    // Only a bound against hanging forever. A working build leaves the loop as soon as the waiting
    // request shows up.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Stops when the saver is seen waiting, or has saved (the lock was not honoured), or the bound
    // runs out. Polling every millisecond keeps the wait short.
    while (!waiting && !saved.load() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waiting = aLockRequestWaitsFor(lockPath);
    }
    // Read before unlocking: after the unlock the saver is free to finish, and the snapshot would
    // no longer show whether it saved too early.
    const bool savedWhileLocked = saved.load();
    // The file as it stood while the lock was held. It must not yet hold "second".
    const std::string contentWhileLocked = fileContent();
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    // Joined only after unlocking. Joining while still holding the lock would deadlock.
    saver.join();

    // Without a request seen waiting, the checks below could pass only because the saver had not
    // run yet.
    EXPECT_TRUE(waiting) << "the saver never waited for the lock";
    EXPECT_FALSE(savedWhileLocked);
    EXPECT_EQ(contentWhileLocked.find("second"), std::string::npos);
    // Once the lock is released, the waiting save completes and writes its cookie.
    EXPECT_NE(fileContent().find("\tsecond\t2\n"), std::string::npos);
}

// A save that cannot write the file (full disk, I/O error; here its temporary file cannot
// be made) keeps its change for the next save: dropped, the next save would read its
// absence from the file as another process deleting it, and the member would be logged
// out.
TEST_F(CookieStoreTest, AFailedSaveKeepsItsChangeUntilASaveWorks)
{
    // A first save, so the file exists with "a" before saves start to fail.
    ASSERT_TRUE(store().set(makeCookie("a", "1", inOneDay())));
    // The test takes it that a save writes through this temporary name. A folder standing there
    // makes creating the temporary file fail.
    const std::filesystem::path temporary = m_file.string() + ".tmp";
    ASSERT_TRUE(std::filesystem::create_directory(temporary));
    std::vector<LogCapture::Message> messages;
    {
        // Captures only the failing save, so the count of warnings below belongs to that save
        // alone.
        const LogCapture log;
        // set() still succeeds: the change is kept in memory even though its save failed.
        ASSERT_TRUE(store().set(makeCookie("LOGIN", "member-token", inOneDay())));
        // Copied while the capture is alive, because the next LogCapture clears the shared list.
        messages = log.messages();
    }
    // If LOGIN were in the file, the save did not fail and the test would prove nothing.
    EXPECT_EQ(fileContent().find("LOGIN"), std::string::npos) << "the save did not fail";
    ASSERT_TRUE(std::filesystem::remove(temporary));
    // This save succeeds. It has to write the earlier change too; otherwise LOGIN's absence from
    // the file would look like a deletion by another process, and the merge would drop it.
    ASSERT_TRUE(store().set(makeCookie("c", "3", inOneDay())));

    // The set of cookie names currently in the store. Called once before the reload and once
    // after.
    const auto names = [] {
        std::set<std::string> found;
        for (const Cookie &cookie : store().list()) {
            found.insert(cookie.name);
        }
        return found;
    };
    const std::set<std::string> all{"a", "LOGIN", "c"};
    EXPECT_EQ(names(), all) << "in memory";
    // Reloading shows the file also holds all three cookies, so the failed change reached disk on
    // the later save.
    store().setFilePath(m_file);
    EXPECT_EQ(names(), all) << "in the file";

    // Counts warnings of the cookies category only. Other categories, or debug output, would not
    // count as the save reporting its failure.
    const auto warnings = std::count_if(messages.begin(), messages.end(), [](const auto &m) {
        return m.type == QtWarningMsg && m.category == QStringLiteral("tessarine.cookies");
    });
    EXPECT_EQ(warnings, 1) << "a failed save is a warning";
    // Neither the cookie's name nor its value may appear in any message, not just in the warnings.
    for (const LogCapture::Message &message : messages) {
        EXPECT_FALSE(message.text.contains(QStringLiteral("LOGIN"))) << message.text.toStdString();
        EXPECT_FALSE(message.text.contains(QStringLiteral("member-token")))
            << message.text.toStdString();
    }
}

// Over a megabyte, as many cookies as the store keeps.
TEST_F(CookieStoreTest, ALargeFileLoadsWhole)
{
    // 20 domains × 150 cookies = 3000, which is exactly the store's overall limit, and under the
    // 180 per domain. Nothing is cut.
    std::string lines;
    constexpr int Domains = 20;
    constexpr int PerDomain = 150;
    // 3000 values of 400 bytes each make about 1.2 MB on their own, so the file is over a
    // mebibyte.
    const std::string value(400, 'v');
    for (int d = 0; d < Domains; ++d) {
        for (int i = 0; i < PerDomain; ++i) {
            // Names run c0 to c2999 across all domains. For example, d=1, i=0 gives c150.
            lines += "d" + std::to_string(d) + ".example.test\tFALSE\t/\tFALSE\t" +
                     std::to_string(inOneDay()) + "\tc" + std::to_string(d * PerDomain + i) + "\t" +
                     value + "\n";
        }
    }
    // Guards the premise that the file really is over 2^20 bytes.
    ASSERT_GT(lines.size(), std::size_t{1} << 20);
    writeFileAsAnotherProcess(lines);
    store().setFilePath(m_file);
    EXPECT_EQ(store().list().size(), static_cast<std::size_t>(Domains * PerDomain));
    // list() keeps the file's order. The last line, d19 at i=149, is c(19×150+149) = c2999.
    EXPECT_EQ(store().list().back().name, "c2999");
    EXPECT_EQ(store().list().back().value, value);
}

TEST_F(CookieStoreTest, NothingSecretIsLoggedAndLoggingIsOffByDefault)
{
    // The cookies category writes no debug messages unless a filter rule turns it on.
    EXPECT_FALSE(lcCookies().isDebugEnabled());

    QStringList messages;
    // Turns debug on for the cookies category only, so its detailed messages can be checked for
    // secrets.
    QLoggingCategory::setFilterRules(QStringLiteral("tessarine.cookies.debug=true"));
    {
        const LogCapture log;
        // A lasting cookie set directly, whose name and value must not be logged.
        store().set(makeCookie("sessionid", "s3cr3t-token", inOneDay()));
        // A nameless line with an empty name, which is refused. Its value must not appear in the
        // refusal message either.
        store().setFromHeader("example.test", "", "=hidden-value; Path=/");
        std::filesystem::create_directory(m_file.parent_path() / "folder");
        // A folder as the cookie file gives the "cannot be read" diagnosis checked below.
        store().setFilePath(m_file.parent_path() / "folder");
        for (const LogCapture::Message &message : log.messages()) {
            messages << message.text;
        }
    }
    // Resets the filter rules so debug output does not spill into later tests.
    QLoggingCategory::setFilterRules(QString());

    // Proves that logging really happened. Without it, the checks for secrets below could pass on
    // an empty list.
    EXPECT_FALSE(messages.filter(QStringLiteral("cannot be read")).isEmpty()) << "no diagnosis";
    for (const QString &message : messages) {
        EXPECT_FALSE(message.contains(QStringLiteral("s3cr3t"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("sessionid"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("hidden-value"))) << message.toStdString();
    }
}

// 4 threads × 25 distinct names = 100 cookies, below both limits. Each thread also calls list()
// between sets, so reads and writes overlap.
TEST_F(CookieStoreTest, ConcurrentChangesAreAllKept)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i) {
                // Every set saves. Concurrent saves must not overwrite each other's cookies in the
                // file.
                store().set(
                    makeCookie("c" + std::to_string(t) + "_" + std::to_string(i), "v", inOneDay()));
                store().list();
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    // All 100 cookies are in memory.
    EXPECT_EQ(store().list().size(), static_cast<std::size_t>(Threads * PerThread));
    store().setFilePath(m_file);
    // After a reload, all 100 are in the file too: no save lost another's cookies.
    EXPECT_EQ(store().list().size(), static_cast<std::size_t>(Threads * PerThread));
}

// A damaged cookie file must not keep the program from starting: it starts with an empty
// store, and a new login is kept in memory (and saved when the file can be replaced).
struct BadFileCase
{
    // name is the test instance's name, and kind says whether content is written into a file or a
    // folder is made.
    const char *name;
    // Content writes the bytes of content to the cookie file, and Directory puts a non-empty
    // folder at the path.
    enum Kind { Content, Directory } kind;
    // Unused for Directory. OneHugeLine puts one megabyte here.
    std::string content;
};

// Prints only the name, so gtest does not dump up to a megabyte of content into its output.
void PrintTo(const BadFileCase &c, std::ostream *out)
{
    *out << c.name;
}

// Each instance loads one kind of damaged file, from the list in INSTANTIATE_TEST_SUITE_P below.
class BadCookieFileTest : public CookieStoreTest, public ::testing::WithParamInterface<BadFileCase>
{
};

// Whatever the damage, loading yields an empty store and new cookies still work. A damaged file is
// replaced by the next save, but a folder is left alone.
TEST_P(BadCookieFileTest, StartsEmptyAndKeepsWorking)
{
    const BadFileCase &c = GetParam();
    std::filesystem::path path = m_file;
    // A folder with a file inside, so deleting the folder would also take its contents.
    if (c.kind == BadFileCase::Directory) {
        path = m_file.string() + ".folder";
        std::filesystem::create_directory(path);
        std::FILE *inside = std::fopen((path / "x").c_str(), "w");
        ASSERT_NE(inside, nullptr);
        std::fclose(inside);
    } else {
        // Binary mode writes the bytes exactly, including NULs and lone tabs.
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.content.data(), 1, c.content.size(), file);
        std::fclose(file);
    }
    // Loading the damaged file must neither crash nor block.
    store().setFilePath(path);
    EXPECT_TRUE(store().list().empty());

    // A lasting cookie, so a save is attempted against the damaged path.
    EXPECT_TRUE(store().set(makeCookie("login", "fresh", inOneDay())));
    ASSERT_TRUE(find("example.test", "login").has_value());
    EXPECT_EQ(find("example.test", "login")->value, "fresh");
    // The folder and the file "x" in it must survive the save, which could not rename over them.
    if (c.kind == BadFileCase::Directory) {
        // The folder in its place and what it holds stay as they were.
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(std::filesystem::exists(path / "x"));
    } else {
        // The damaged file has been replaced by a good one, so the reload finds the one new
        // cookie.
        store().setFilePath(path);
        EXPECT_EQ(store().list().size(), 1u);
    }
}

// 4096 bytes from a fixed arithmetic pattern, so every run loads the same non-text input.
std::string binaryGarbage()
{
    // Sized first and filled in place, since the pattern is computed for each index.
    std::string bytes(4096, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 131 + 7) % 256);
    }
    return bytes;
}

// TooManyFields has nine fields where seven are expected. EmptyDomain starts its line with a tab.
// OneHugeLine has one 1 MiB line with no newline. TabsOnly has lines of nothing but tabs.
INSTANTIATE_TEST_SUITE_P(
    Files, BadCookieFileTest,
    ::testing::Values(
        BadFileCase{"BinaryGarbage", BadFileCase::Content, binaryGarbage()},
        BadFileCase{"DirectoryInItsPlace", BadFileCase::Directory, {}},
        BadFileCase{"TabsOnly", BadFileCase::Content, std::string(64, '\t') + "\n\t\t\t\t\t\t\n"},
        BadFileCase{"TooManyFields", BadFileCase::Content,
                    "example.test\tFALSE\t/\tFALSE\t0\ta\tb\tc\td\n"},
        BadFileCase{"EmptyDomain", BadFileCase::Content, "\tFALSE\t/\tFALSE\t0\ta\tb\n"},
        BadFileCase{"OneHugeLine", BadFileCase::Content, std::string(1 << 20, 'x')}),
    [](const ::testing::TestParamInfo<BadFileCase> &info) { return std::string(info.param.name); });

// How a Set-Cookie line's Max-Age and Expires end up as the cookie's expiry. An attribute
// that cannot be read is ignored alone, never taken as zero: an answer must not be able to
// log the member out with "Max-Age=abc".
struct ExpiryCase
{
    // name is the instance's name, and attributes follows "login=new; " in the Set-Cookie line.
    const char *name;
    std::string attributes;
    // Session means expiry 0. Deleted means the old cookie is gone. Exactly means expires must be
    // met to the second. InOneHour means now plus 3600.
    enum Outcome { Session, Deleted, Exactly, InOneHour } outcome;
    // Read only when the outcome is Exactly.
    std::int64_t expires = 0;
};

// Prints only the name, so failure messages stay short.
void PrintTo(const ExpiryCase &c, std::ostream *out)
{
    *out << c.name;
}

// Each instance sends one Set-Cookie line whose expiry attributes are in question.
class CookieExpiryTest : public CookieStoreTest, public ::testing::WithParamInterface<ExpiryCase>
{
};

// A lasting "login" exists first. If an unreadable attribute were taken as 0, it would delete that
// cookie, and the test would see Deleted instead of Session.
TEST_P(CookieExpiryTest, FollowsTheAttributesThatCanBeRead)
{
    const ExpiryCase &c = GetParam();
    ASSERT_EQ(store().setFromAnswer("example.test", {"login=old; Max-Age=3600"}), 1);
    // Max-Age is counted from the moment of the set, so the set is bracketed by two clock
    // readings.
    const std::int64_t before = std::time(nullptr);
    // Returns 1 even when the line deletes, as the Deleted branch relies on.
    ASSERT_EQ(store().setFromAnswer("example.test", {"login=new; " + c.attributes}), 1);
    const std::int64_t after = std::time(nullptr);
    const auto cookie = find("example.test", "login");
    // A deleting line removes the old "login" as well, so neither the store nor a Cookie header
    // has it.
    if (c.outcome == ExpiryCase::Deleted) {
        EXPECT_FALSE(cookie.has_value());
        EXPECT_EQ(store().cookieHeaderFor("example.test", "/", false), "");
        return;
    }
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->value, "new");
    switch (c.outcome) {
    case ExpiryCase::Session:
        // A session cookie: the old lasting expiry does not carry over to the new value.
        EXPECT_EQ(cookie->expires, 0);
        break;
    case ExpiryCase::Exactly:
        EXPECT_EQ(cookie->expires, c.expires);
        break;
    case ExpiryCase::InOneHour:
        // With the set between before and after, its expiry lies between before+3600 and
        // after+3600.
        EXPECT_GE(cookie->expires, before + 3600);
        EXPECT_LE(cookie->expires, after + 3600);
        break;
    case ExpiryCase::Deleted:
        break;
    }
    // Every outcome except deletion leaves the new value live and sent.
    EXPECT_EQ(store().cookieHeaderFor("example.test", "/", false), "login=new");
}

// These constants are Unix seconds (UTC) compared with Cookie::expires, and each is named by its
// date. EndOf9999 is the latest expiry the store keeps.
constexpr std::int64_t EndOf9999 = 253402300799;
constexpr std::int64_t Start2100 = 4102444800;
constexpr std::int64_t Start2069 = 3124224000;
constexpr std::int64_t Start2031 = 1924992000;
constexpr std::int64_t LeapDay2028 = 1835395200;
// 2030-01-15 12:30:45 and 2030-06-01 01:02:03 (UTC).
constexpr std::int64_t Mid15January2030 = 1894710645;
constexpr std::int64_t Early1June2030 = 1906506123;

// For example, in "Max-Age=0; Max-Age=3600; Max-Age=x" the unreadable x is ignored, 3600 is the
// last readable value, and the cookie lives an hour. A Max-Age that would overflow or pass the
// latest date stops at EndOf9999. Two-digit year 69 means 2069, while 70 and 99 fall in the past.
// 29 February exists in 2000 but not in 2100.
INSTANTIATE_TEST_SUITE_P(
    Attributes, CookieExpiryTest,
    ::testing::Values(
        ExpiryCase{"MaxAgeOfLetters", "Max-Age=abc", ExpiryCase::Session},
        ExpiryCase{"MaxAgeEmpty", "Max-Age=", ExpiryCase::Session},
        ExpiryCase{"MaxAgeWithoutValue", "Max-Age", ExpiryCase::Session},
        ExpiryCase{"MaxAgeWithAnExponent", "Max-Age=1e3", ExpiryCase::Session},
        ExpiryCase{"MaxAgeWithAFraction", "Max-Age=1.5", ExpiryCase::Session},
        ExpiryCase{"MaxAgeWithAPlusSign", "Max-Age=+3600", ExpiryCase::Session},
        ExpiryCase{"MaxAgeWithTrailingLetters", "Max-Age=3600s", ExpiryCase::Session},
        ExpiryCase{"AnUnreadableMaxAgeLeavesExpires",
                   "Expires=Fri, 01 Jan 2100 00:00:00 GMT; Max-Age=abc", ExpiryCase::Exactly,
                   Start2100},
        ExpiryCase{"AnUnreadableMaxAgeBeforeExpires",
                   "Max-Age=1e3; Expires=Fri, 01 Jan 2100 00:00:00 GMT", ExpiryCase::Exactly,
                   Start2100},
        ExpiryCase{"MaxAgeWinsOverExpires", "Expires=Fri, 01 Jan 2100 00:00:00 GMT; Max-Age=3600",
                   ExpiryCase::InOneHour},
        ExpiryCase{"TheLastReadableMaxAgeCounts", "Max-Age=0; Max-Age=3600; Max-Age=x",
                   ExpiryCase::InOneHour},
        ExpiryCase{"MaxAgeOfTheLargestInteger", "Max-Age=9223372036854775807", ExpiryCase::Exactly,
                   EndOf9999},
        ExpiryCase{"MaxAgeBeyondTheLargestInteger", "Max-Age=99999999999999999999999999",
                   ExpiryCase::Exactly, EndOf9999},
        ExpiryCase{"MaxAgeBeyondTheLatestDate", "Max-Age=300000000000", ExpiryCase::Exactly,
                   EndOf9999},
        ExpiryCase{"MaxAgeZero", "Max-Age=0", ExpiryCase::Deleted},
        ExpiryCase{"MaxAgeNegative", "Max-Age=-1", ExpiryCase::Deleted},
        ExpiryCase{"MaxAgeHugelyNegative", "Max-Age=-99999999999999999999999", ExpiryCase::Deleted},
        ExpiryCase{"ExpiresUnreadable", "Expires=abc", ExpiryCase::Session},
        ExpiryCase{"ExpiresEmpty", "Expires=", ExpiryCase::Session},
        ExpiryCase{"ExpiresWithAnHourPastTheDay", "Expires=Wed, 01 Jan 2031 25:00:00 GMT",
                   ExpiryCase::Session},
        ExpiryCase{"ExpiresIn1970", "Expires=Thu, 01 Jan 1970 00:00:00 GMT", ExpiryCase::Deleted},
        ExpiryCase{"ExpiresBefore1970", "Expires=Mon, 01 Jan 1900 00:00:00 GMT",
                   ExpiryCase::Deleted},
        ExpiryCase{"ExpiresOnTheLatestDate", "Expires=Fri, 31 Dec 9999 23:59:59 GMT",
                   ExpiryCase::Exactly, EndOf9999},
        ExpiryCase{"ExpiresWithAYearOfFiveDigits", "Expires=Sat, 01 Jan 99999 00:00:00 GMT",
                   ExpiryCase::Session},
        // Dates as browsers read them: two-digit years, the parts in any order, the first
        // token that reads as a part, and no date that does not exist.
        ExpiryCase{"ExpiresOnTheClassicDeletingDate", "Expires=Thu, 01-Jan-70 00:00:01 GMT",
                   ExpiryCase::Deleted},
        ExpiryCase{"ExpiresInTheTwoDigitYear99", "Expires=Fri, 01-Jan-99 00:00:00 GMT",
                   ExpiryCase::Deleted},
        ExpiryCase{"ExpiresInTheTwoDigitYear69", "Expires=Tue, 01-Jan-69 00:00:00 GMT",
                   ExpiryCase::Exactly, Start2069},
        ExpiryCase{"ExpiresIn1601", "Expires=Mon, 01 Jan 1601 00:00:00 GMT", ExpiryCase::Deleted},
        ExpiryCase{"ExpiresBefore1601", "Expires=Sat, 01 Jan 1600 00:00:00 GMT",
                   ExpiryCase::Session},
        ExpiryCase{"ExpiresOn31February", "Expires=Sat, 31 Feb 2030 00:00:00 GMT",
                   ExpiryCase::Session},
        ExpiryCase{"ExpiresOn31April", "Expires=31 Apr 2030 00:00:00", ExpiryCase::Session},
        ExpiryCase{"ExpiresOnALeapDay", "Expires=Tue, 29 Feb 2028 00:00:00 GMT",
                   ExpiryCase::Exactly, LeapDay2028},
        ExpiryCase{"ExpiresOn29FebruaryOfACommonYear", "Expires=Fri, 29 Feb 2030 00:00:00 GMT",
                   ExpiryCase::Session},
        ExpiryCase{"ExpiresOn29FebruaryOfACenturyYear", "Expires=29 Feb 2100 00:00:00 GMT",
                   ExpiryCase::Session},
        ExpiryCase{"ExpiresOn29FebruaryOf2000", "Expires=Tue, 29 Feb 2000 00:00:00 GMT",
                   ExpiryCase::Deleted},
        ExpiryCase{"ExpiresOnDay0", "Expires=Wed, 00 Jan 2031 00:00:00 GMT", ExpiryCase::Session},
        ExpiryCase{"ExpiresOnDay32", "Expires=Wed, 32 Jan 2031 00:00:00 GMT", ExpiryCase::Session},
        ExpiryCase{"ExpiresAtHour24", "Expires=Wed, 01 Jan 2031 24:00:00 GMT", ExpiryCase::Session},
        ExpiryCase{"ExpiresAtMinute60", "Expires=Wed, 01 Jan 2031 23:60:00 GMT",
                   ExpiryCase::Session},
        ExpiryCase{"ExpiresAtSecond60", "Expires=Wed, 01 Jan 2031 23:59:60 GMT",
                   ExpiryCase::Session},
        ExpiryCase{"ExpiresWithoutATime", "Expires=Wed, 01 Jan 2031", ExpiryCase::Session},
        ExpiryCase{"ExpiresWithoutAYear", "Expires=Wed, 01 Jan 00:00:00 GMT", ExpiryCase::Session},
        ExpiryCase{"ExpiresWithoutAMonth", "Expires=Wed, 01 2031 00:00:00 GMT",
                   ExpiryCase::Session},
        ExpiryCase{"ExpiresWithATimeFieldOfThreeDigits", "Expires=Wed, 01 Jan 2031 000:00:00 GMT",
                   ExpiryCase::Session},
        ExpiryCase{"ExpiresWithThePartsInAnyOrder", "Expires=2030 12:30:45 jANuary 15",
                   ExpiryCase::Exactly, Mid15January2030},
        ExpiryCase{"ExpiresWithAnyDelimiters", "Expires=Sat/01+jun@2030 1:2:3GMT",
                   ExpiryCase::Exactly, Early1June2030},
        ExpiryCase{"ExpiresWithTheFirstReadingOfEachPart",
                   "Expires=Wed, 01 Jan 2031 00:00:00 GMT, 02 Feb 2032 12:00:00",
                   ExpiryCase::Exactly, Start2031}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CookieStoreTest, TheLatestExpirySurvivesTheFile)
{
    // now plus the largest int64 would overflow. The expiry has to come out as EndOf9999.
    ASSERT_EQ(store().setFromAnswer("example.test", {"login=v; Max-Age=9223372036854775807"}), 1);
    // Reloading shows that the largest expiry can be written to the file and read back unchanged.
    store().setFilePath(m_file);
    ASSERT_TRUE(find("example.test", "login").has_value());
    EXPECT_EQ(find("example.test", "login")->expires, EndOf9999);
}

// An expired cookie that is still held (its time ran out after it was set) is never sent.
TEST_F(CookieStoreTest, AnExpiredCookieIsLeftOutOfTheCookieLine)
{
    // Both lines are stored, so the call returns 2. "brief" lives one second.
    ASSERT_EQ(store().setFromAnswer("example.test", {"kept=1; Max-Age=3600", "brief=2; Max-Age=1"}),
              2);
    // Same path, so the order is the order in which the cookies were set.
    ASSERT_EQ(store().cookieHeaderFor("example.test", "/", false), "kept=1; brief=2");
    // Used as a deadline, because expiries count whole seconds.
    const std::int64_t expires = find("example.test", "brief")->expires;
    // At most a second and a bit: the expiry is counted in whole seconds.
    while (static_cast<std::int64_t>(std::time(nullptr)) < expires) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Once the clock reaches its expiry, "brief" is left out of the header even though nothing
    // removed it.
    EXPECT_EQ(store().cookieHeaderFor("example.test", "/", false), "kept=1");
    // Looking at the domain for the header dropped the expired cookie from the store as well.
    EXPECT_FALSE(find("example.test", "brief").has_value());
}

// A name and value of 4096 bytes together is the largest cookie taken, whichever way it
// comes in.
TEST_F(CookieStoreTest, ACookieOfMoreThan4096BytesIsRefused)
{
    // "name" has 4 bytes, and 4 + 4092 = 4096 is accepted. "nam2" with 4093 bytes comes to 4097,
    // which is refused. The "ans1"/"ans2" and "hdr2" names are also 4 bytes, so the same sums
    // apply.
    const std::string largest(4096 - 4, 'x');
    const std::string tooLarge(4096 - 3, 'x');
    EXPECT_TRUE(store().set(makeCookie("name", largest, inOneDay())));
    EXPECT_FALSE(store().set(makeCookie("nam2", tooLarge, inOneDay())));
    // One answer can hold both: only the line within the limit is stored, so the count is 1.
    EXPECT_EQ(store().setFromAnswer("example.test", {"ans1=" + largest, "ans2=" + tooLarge}), 1);
    EXPECT_FALSE(store().setFromHeader("example.test", "hdr2", tooLarge));
    EXPECT_TRUE(find("example.test", "name").has_value());
    EXPECT_TRUE(find("example.test", "ans1").has_value());
    EXPECT_FALSE(find("example.test", "nam2").has_value());
    EXPECT_FALSE(find("example.test", "ans2").has_value());
    EXPECT_FALSE(find("example.test", "hdr2").has_value());
}

// Set-Cookie lines "c<i>=<i>" plus the same attributes on each. For example, i=7 with ";
// Max-Age=3600" gives "c7=7; Max-Age=3600".
std::vector<Text> manySetCookieLines(int count, std::string_view attributes = {})
{
    std::vector<Text> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back("c" + std::to_string(i) + "=" + std::to_string(i) +
                        std::string(attributes));
    }
    return lines;
}

// Cookies in a Cookie header, counted as "; " separators plus one: "a=1; b=2" gives 2, and ""
// gives 0.
std::size_t cookiesInLine(const std::string &line)
{
    return line.empty() ? 0
                        : static_cast<std::size_t>(std::count(line.begin(), line.end(), ';')) + 1;
}

// One answer with 5000 Set-Cookie lines keeps the last 180 of them: the next Cookie line to
// the host carries 180 at most, and so does the file.
TEST_F(CookieStoreTest, ADomainKeepsAt180CookiesTheMostRecentlySet)
{
    // All 5000 lines are accepted, so the call returns 5000. The per-domain cut happens after they
    // are set.
    ASSERT_EQ(store().setFromAnswer("example.test", manySetCookieLines(5000, "; Max-Age=3600")),
              5000);
    // The last 180 survive: c4820 to c4999, since 4999 − 4820 + 1 = 180.
    EXPECT_EQ(store().list().size(), 180u);
    EXPECT_TRUE(find("example.test", "c4999").has_value());
    EXPECT_TRUE(find("example.test", "c4820").has_value());
    EXPECT_FALSE(find("example.test", "c4819").has_value());
    const std::string line = store().cookieHeaderFor("example.test", "/", false);
    EXPECT_EQ(cookiesInLine(line), 180u);
    // 180 short cookies fit in a header of under 4096 bytes.
    EXPECT_LT(line.size(), 4096u);

    // A reload shows the file was cut to 180 too.
    store().setFilePath(m_file);
    EXPECT_EQ(store().list().size(), 180u) << "in the file";
}

// What counts as used is set or sent: a cookie the requests keep sending outlives cookies
// set after it but never sent.
TEST_F(CookieStoreTest, TheLeastRecentlySetOrSentCookieGoesFirst)
{
    // Set first, under /sent, so only a request to /sent sends it.
    ASSERT_EQ(store().setFromAnswer("example.test", {"sent=1; Path=/sent"}), 1);
    ASSERT_EQ(store().setFromAnswer("example.test", manySetCookieLines(179, "; Path=/other")), 179);
    // Sending counts as use: "sent" is now the most recently used cookie, although it was set
    // first.
    ASSERT_EQ(store().cookieHeaderFor("example.test", "/sent", false), "sent=1");
    ASSERT_EQ(store().list().size(), 180u);

    // The 181st cookie forces one out: the least recently set or sent.
    ASSERT_EQ(store().setFromAnswer("example.test", {"newest=1"}), 1);
    EXPECT_EQ(store().list().size(), 180u);
    EXPECT_TRUE(find("example.test", "sent").has_value());
    EXPECT_TRUE(find("example.test", "newest").has_value());
    // c0 was set earliest among those never sent, so it goes, while "sent" stays.
    EXPECT_FALSE(find("example.test", "c0").has_value()) << "set earliest, never sent";
    EXPECT_TRUE(find("example.test", "c1").has_value());
}

// A cookie whose time has run out is held until it is looked at again; when its domain is
// full, it goes before any live cookie, however recently it was set.
TEST_F(CookieStoreTest, AnExpiredCookieGoesFirstWhenADomainIsFull)
{
    // 179 lasting cookies and then "brief", which lives a second, fill the domain to 180.
    ASSERT_EQ(store().setFromAnswer("example.test", manySetCookieLines(179, "; Max-Age=3600")),
              179);
    ASSERT_EQ(store().setFromAnswer("example.test", {"brief=1; Max-Age=1"}), 1);
    const std::int64_t expires = find("example.test", "brief")->expires;
    // Waits for the wall clock to pass brief's expiry, which is counted in whole seconds.
    while (static_cast<std::int64_t>(std::time(nullptr)) < expires) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Cutting back to 180 removes the expired "brief" first, even though it was set after c0.
    ASSERT_EQ(store().setFromAnswer("example.test", {"newest=1; Max-Age=3600"}), 1);
    EXPECT_EQ(store().list().size(), 180u);
    EXPECT_TRUE(find("example.test", "c0").has_value()) << "a live cookie went for an expired one";
    EXPECT_TRUE(find("example.test", "newest").has_value());
}

// When a request sent every cookie of a full domain, they were used at the same moment: the
// one set longest ago goes first.
TEST_F(CookieStoreTest, OfCookiesSentTogetherTheOldestGoesFirst)
{
    // 180 lasting cookies fill the domain.
    ASSERT_EQ(store().setFromAnswer("example.test", manySetCookieLines(180, "; Max-Age=3600")),
              180);
    // One header sends all 180, so they share one use time.
    ASSERT_EQ(cookiesInLine(store().cookieHeaderFor("example.test", "/", false)), 180u);

    // Among equal use times, the one set earliest, c0, goes.
    ASSERT_EQ(store().setFromAnswer("example.test", {"newest=1; Max-Age=3600"}), 1);
    EXPECT_EQ(store().list().size(), 180u);
    EXPECT_FALSE(find("example.test", "c0").has_value());
    // Every other cookie, c1 to c179, survives.
    for (int i = 1; i < 180; ++i) {
        EXPECT_TRUE(find("example.test", "c" + std::to_string(i)).has_value()) << i;
    }
}

// Another program's file, taken over by a save's merge, is cut to the limits too, in the
// store and in the file the save writes.
TEST_F(CookieStoreTest, ASavesMergeIsCutToTheLimits)
{
    // 5000 lines of one domain, written by another process.
    writeFileAsAnotherProcess(manyFileLines(5000));
    // This save merges the file into the store. The merge is cut to 180 as well.
    ASSERT_TRUE(store().set(makeCookie("new", "1", inOneDay())));
    EXPECT_EQ(store().list().size(), 180u);
    EXPECT_EQ(cookiesInLine(store().cookieHeaderFor("example.test", "/", false)), 180u);
    const std::string file = fileContent();
    // 181 newlines: the header line and 180 cookie lines.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 181) << "the header and 180 cookies";
}

// Over many domains the store keeps 3000 in all, losing the domains set longest ago.
TEST_F(CookieStoreTest, TheStoreKeepsAt3000CookiesInAll)
{
    // 20 domains × 180 = 3600 cookies, 600 over the overall limit of 3000.
    for (int d = 0; d < 20; ++d) {
        ASSERT_EQ(store().setFromAnswer("d" + std::to_string(d) + ".example.test",
                                        manySetCookieLines(180, "; Max-Age=3600")),
                  180);
    }
    // The overall limit holds.
    EXPECT_EQ(store().list().size(), 3000u);
    // d0, set longest ago, has lost all its cookies.
    EXPECT_EQ(store().cookieHeaderFor("d0.example.test", "/", false), "");
    // d19, set last, keeps all 180.
    EXPECT_EQ(cookiesInLine(store().cookieHeaderFor("d19.example.test", "/", false)), 180u);

    // Reloading shows the file obeys the limit too.
    store().setFilePath(m_file);
    EXPECT_EQ(store().list().size(), 3000u) << "in the file";
}

// A file from before the limits is cut to them when loaded, and the next save cuts the
// file too.
TEST_F(CookieStoreTest, AFileBeyondTheLimitsIsCutToThem)
{
    // A file of 5000 cookies in one domain, beyond the per-domain limit.
    writeFileAsAnotherProcess(manyFileLines(5000));
    store().setFilePath(m_file);
    EXPECT_EQ(store().list().size(), 180u);
    // The load keeps the last lines of the file, which include c4999.
    EXPECT_TRUE(find("example.test", "c4999").has_value());
    EXPECT_EQ(cookiesInLine(store().cookieHeaderFor("example.test", "/", false)), 180u);

    // This save writes the cut store, with the new cookie, over the oversized file.
    ASSERT_TRUE(store().set(makeCookie("new", "1", inOneDay())));
    store().setFilePath(m_file);
    EXPECT_EQ(store().list().size(), 180u);
    EXPECT_TRUE(find("example.test", "new").has_value());
}

// Whatever stands at the temporary file's name is never written through: a save makes a
// new file there and renames that one into place.
TEST_F(CookieStoreTest, ASaveNeverWritesThroughWhatStandsAtTheTemporaryName)
{
    // The temporary name, beside the cookie file with ".tmp" added.
    const std::filesystem::path temporary = m_file.string() + ".tmp";
    // Writing through a link at the temporary name would change this file, so its content and mode
    // are checked after each save.
    const std::filesystem::path outside = m_file.parent_path() / "outside.txt";
    struct Case
    {
        const char *name;
        std::function<void()> make;
    };
    // Resets the outside file before each case, with mode 0644. Any chmod to 0600 through a link
    // would then show.
    const auto makeOutsideFile = [&] {
        std::ofstream(outside, std::ios::binary | std::ios::trunc) << "outside content\n";
        std::filesystem::permissions(outside, std::filesystem::perms(0644));
    };
    // A link to an existing file, a link to a missing file (which opening would create), and a
    // plain leftover file.
    const Case cases[] = {
        {"a link to a file outside", [&] { std::filesystem::create_symlink(outside, temporary); }},
        {"a link to nothing yet",
         [&] {
             std::filesystem::remove(outside);
             std::filesystem::create_symlink(outside, temporary);
         }},
        {"a stale file of a killed save",
         [&] { std::ofstream(temporary, std::ios::binary) << "half a file"; }},
    };
    // A new cookie name each round changes the content, so each set really saves. An unchanged set
    // would skip the save.
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeOutsideFile();
        c.make();
        // Whether the outside file should still exist afterwards. In the dangling-link case it
        // must not be created.
        const bool outsideExisted = std::filesystem::exists(outside);
        const std::string name = "login" + std::to_string(round++);
        // The save must succeed despite what stands at the temporary name.
        ASSERT_TRUE(store().set(makeCookie(name, "token", inOneDay())));

        // The saved file is a regular file, not a link renamed into place.
        EXPECT_EQ(std::filesystem::symlink_status(m_file).type(),
                  std::filesystem::file_type::regular);
        EXPECT_NE(fileContent().find("\t" + name + "\ttoken\n"), std::string::npos);
        // symlink_status also sees a dangling link, so any leftover link counts as present.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
        EXPECT_EQ(std::filesystem::exists(outside), outsideExisted);
        if (outsideExisted) {
            EXPECT_EQ(text::readFileBytes(outside), "outside content\n");
            // Unchanged mode: no chmod to 0600 reached the outside file through the link.
            EXPECT_EQ(std::filesystem::status(outside).permissions(), std::filesystem::perms(0644));
        }
    }
}

// A cookie file in a folder that cannot be one (its "folder" is a plain file; no write
// works there, not even as root): every save that fails says so as a warning, without a
// cookie's name or value, and the store goes on in memory.
TEST_F(CookieStoreTest, EverySaveThatFailsIsAWarning)
{
    // A regular file used as a folder: any path under it fails to open with ENOTDIR.
    const std::filesystem::path plainFile = m_file.parent_path() / "plain";
    std::ofstream(plainFile) << "not a folder";
    // The file path lies under a plain file, so every save fails.
    store().setFilePath(plainFile / "cookies.txt");
    std::vector<LogCapture::Message> messages;
    {
        const LogCapture log;
        // Each set is kept in memory, even though its save fails.
        ASSERT_TRUE(store().set(makeCookie("LOGIN", "member-token", inOneDay())));
        ASSERT_TRUE(store().set(makeCookie("OTHER", "second-token", inOneDay())));
        messages = log.messages();
    }
    // Both cookies are in memory, in the order they were set.
    EXPECT_EQ(store().cookieHeaderFor("example.test", "/", false),
              "LOGIN=member-token; OTHER=second-token");
    const auto warnings = std::count_if(messages.begin(), messages.end(), [](const auto &m) {
        return m.type == QtWarningMsg && m.category == QStringLiteral("tessarine.cookies");
    });
    // One warning for each failed save, 2 for two sets: a failure is reported every time, not just
    // the first.
    EXPECT_EQ(warnings, 2);
    for (const LogCapture::Message &message : messages) {
        // Neither names nor values of either cookie may appear in any message.
        for (const char *secret : {"LOGIN", "member-token", "OTHER", "second-token"}) {
            EXPECT_FALSE(message.text.contains(QLatin1String(secret)))
                << message.text.toStdString();
        }
    }
}

} // namespace
} // namespace tess::cookies
