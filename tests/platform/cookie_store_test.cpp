#include "platform/cookie_store.h"

#include <QTemporaryDir>
#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace tess::cookies {
namespace {

std::int64_t inOneDay()
{
    return static_cast<std::int64_t>(std::time(nullptr)) + 86400;
}

Cookie makeCookie(std::string name, std::string value, std::int64_t expires = 0)
{
    Cookie cookie;
    cookie.domain = "example.test";
    cookie.name = std::move(name);
    cookie.value = std::move(value);
    cookie.expires = expires;
    return cookie;
}

class CookieStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_file = std::filesystem::path(m_folder.path().toStdString()) / "cookies.txt";
        store().setFilePath(m_file);
    }

    static CookieStore &store() { return *CookieStore::instance(); }

    static std::optional<Cookie> find(std::string_view domain, std::string_view name)
    {
        for (const Cookie &cookie : store().list()) {
            if (cookie.domain == domain && cookie.name == name) {
                return cookie;
            }
        }
        return std::nullopt;
    }

    QTemporaryDir m_folder;
    std::filesystem::path m_file;
};

TEST_F(CookieStoreTest, TheFileIsPrivateWhateverTheUmask)
{
    const mode_t previous = ::umask(0);
    const bool stored = store().set(makeCookie("login", "token", inOneDay()));
    ::umask(previous);
    ASSERT_TRUE(stored);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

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

    store().setFilePath(m_file);
    const auto reloaded = find("example.test", "lasting");
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_TRUE(*reloaded == lasting);
    EXPECT_FALSE(find("example.test", "session").has_value());
}

TEST_F(CookieStoreTest, AnExpiredOrUnreadableLineInTheFileIsSkipped)
{
    {
        std::FILE *file = std::fopen(m_file.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fprintf(file,
                     "# Netscape HTTP Cookie File\n"
                     "old.test\tFALSE\t/\tFALSE\t1000\told\tv\n"
                     "broken line\n"
                     ".new.test\tTRUE\t/\tFALSE\t%lld\tnew\tv\r\n",
                     static_cast<long long>(inOneDay()));
        std::fclose(file);
    }
    store().setFilePath(m_file);
    const auto all = store().list();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].domain, "new.test");
    EXPECT_TRUE(all[0].includeSubdomains);
}

TEST_F(CookieStoreTest, SetReplacesTheCookieOfTheSameNameAndRemoveDeletesOnlyIt)
{
    ASSERT_TRUE(store().set(makeCookie("a", "1")));
    ASSERT_TRUE(store().set(makeCookie("a", "2")));
    ASSERT_TRUE(store().set(makeCookie("b", "3")));
    ASSERT_EQ(store().list().size(), 2u);
    EXPECT_TRUE(find("example.test", "a")->value == "2");

    EXPECT_TRUE(store().remove("example.test", "/", "a"));
    EXPECT_FALSE(find("example.test", "a").has_value());
    EXPECT_TRUE(find("example.test", "b").has_value());
    EXPECT_FALSE(store().remove("example.test", "/", "a"));
}

// A rewrite renames a new file over the old one; a hard link to the old one tells whether
// that happened.
TEST_F(CookieStoreTest, TheFileIsRewrittenOnlyWhenItsContentChanges)
{
    const Cookie lasting = makeCookie("lasting", "v1", inOneDay());
    ASSERT_TRUE(store().set(lasting));
    const std::filesystem::path link = m_file.string() + ".link";
    auto linkToFile = [&] {
        std::filesystem::remove(link);
        std::filesystem::create_hard_link(m_file, link);
    };
    auto rewritten = [&] { return !std::filesystem::equivalent(m_file, link); };

    linkToFile();
    ASSERT_TRUE(store().set(lasting));
    EXPECT_FALSE(rewritten()) << "the same lasting cookie again";
    ASSERT_TRUE(store().set(makeCookie("session", "s")));
    EXPECT_FALSE(rewritten()) << "a session cookie, which the file never holds";

    linkToFile();
    ASSERT_TRUE(store().set(makeCookie("lasting", "v2", inOneDay())));
    EXPECT_TRUE(rewritten()) << "a changed value";

    std::filesystem::remove(m_file);
    ASSERT_TRUE(store().set(makeCookie("session", "s2")));
    EXPECT_TRUE(std::filesystem::exists(m_file)) << "a deleted file is written again";
    store().setFilePath(m_file);
    EXPECT_EQ(find("example.test", "lasting")->value, "v2");
}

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

TEST_F(CookieStoreTest, SetFromHeaderReadsTheAttributes)
{
    ASSERT_TRUE(store().setFromHeader("WWW.Example.Test", "id",
                                      "abc; Path=/m; Domain=.example.test; Secure; HttpOnly; "
                                      "Expires=Wed, 01 Jan 2031 00:00:00 GMT"));
    auto cookie = find("example.test", "id");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_TRUE(cookie->value == "abc");
    EXPECT_EQ(cookie->path, "/m");
    EXPECT_TRUE(cookie->includeSubdomains);
    EXPECT_TRUE(cookie->secure);
    EXPECT_TRUE(cookie->httpOnly);

    ASSERT_TRUE(store().setFromHeader("www.example.test", "later",
                                      "x; expires=Fri, 01 Jan 2100 00:00:00 GMT"));
    cookie = find("www.example.test", "later");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->expires, 4102444800);
    EXPECT_FALSE(cookie->includeSubdomains);

    ASSERT_TRUE(store().setFromHeader("www.example.test", "aged", "y; Max-Age=3600"));
    cookie = find("www.example.test", "aged");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_GT(cookie->expires, static_cast<std::int64_t>(std::time(nullptr)));
}

TEST_F(CookieStoreTest, SetFromHeaderDeletesWithAPastDateAndRefusesAForeignDomain)
{
    ASSERT_TRUE(store().setFromHeader("example.test", "gone", "v"));
    ASSERT_TRUE(store().setFromHeader("example.test", "gone", "v; Max-Age=0"));
    EXPECT_FALSE(find("example.test", "gone").has_value());
    EXPECT_FALSE(store().setFromHeader("example.test", "x", "v; Domain=other.test"));
    EXPECT_FALSE(store().setFromHeader("example.test", "x", "v; Domain=ample.test"));
    EXPECT_TRUE(store().list().empty());
}

TEST_F(CookieStoreTest, ANamelessCookieTakesItsNameFromTheValue)
{
    ASSERT_TRUE(store().setFromHeader("example.test", "", "k=v; path=/"));
    const auto cookie = find("example.test", "k");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_TRUE(cookie->value == "v");
}

TEST_F(CookieStoreTest, ListenersHearEveryChangeUntilRemoved)
{
    int calls = 0;
    const int id = store().addChangeListener([&calls] { ++calls; });
    store().set(makeCookie("a", "1"));
    store().remove("example.test", "/", "a");
    store().clear();
    store().removeChangeListener(id);
    store().set(makeCookie("b", "1"));
    EXPECT_EQ(calls, 3);
}

TEST_F(CookieStoreTest, ConcurrentChangesAreAllKept)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i) {
                store().set(
                    makeCookie("c" + std::to_string(t) + "_" + std::to_string(i), "v", inOneDay()));
                store().list();
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(store().list().size(), static_cast<std::size_t>(Threads * PerThread));
    store().setFilePath(m_file);
    EXPECT_EQ(store().list().size(), static_cast<std::size_t>(Threads * PerThread));
}

// A damaged cookie file must not keep the program from starting: it starts with an empty
// store, and a new login is kept in memory (and saved when the file can be replaced).
struct BadFileCase
{
    const char *name;
    enum Kind { Content, Directory } kind;
    std::string content;
};

void PrintTo(const BadFileCase &c, std::ostream *out)
{
    *out << c.name;
}

class BadCookieFileTest : public CookieStoreTest, public ::testing::WithParamInterface<BadFileCase>
{
};

TEST_P(BadCookieFileTest, StartsEmptyAndKeepsWorking)
{
    const BadFileCase &c = GetParam();
    std::filesystem::path path = m_file;
    if (c.kind == BadFileCase::Directory) {
        path = m_file.string() + ".folder";
        std::filesystem::create_directory(path);
        std::FILE *inside = std::fopen((path / "x").c_str(), "w");
        ASSERT_NE(inside, nullptr);
        std::fclose(inside);
    } else {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.content.data(), 1, c.content.size(), file);
        std::fclose(file);
    }
    store().setFilePath(path);
    EXPECT_TRUE(store().list().empty());

    EXPECT_TRUE(store().set(makeCookie("login", "fresh", inOneDay())));
    ASSERT_TRUE(find("example.test", "login").has_value());
    EXPECT_EQ(find("example.test", "login")->value, "fresh");
    if (c.kind == BadFileCase::Directory) {
        // The folder in its place and what it holds stay as they were.
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(std::filesystem::exists(path / "x"));
    } else {
        store().setFilePath(path);
        EXPECT_EQ(store().list().size(), 1u);
    }
}

std::string binaryGarbage()
{
    std::string bytes(4096, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 131 + 7) % 256);
    }
    return bytes;
}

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

} // namespace
} // namespace tess::cookies
