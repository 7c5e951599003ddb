// GoogleTest entry with a QApplication, so that tests of routines that wait while
// dispatching events, or that touch widgets, run on a real user-interface thread.
//
// With --check-row-names it runs nothing and fails when a parameterised test's rows
// carry only their index as name (no name generator): ctest would show such a case as a
// number, and a failing row could not be named or followed.
#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

int checkRowNames()
{
    // Rows by "Prefix/Suite.Test", each with the names of its rows.
    std::map<std::string, std::vector<std::string>> rows;
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite &suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo &test = *suite.GetTestInfo(j);
            const std::string_view name = test.name();
            const auto slash = name.rfind('/');
            if (test.value_param() == nullptr || slash == std::string_view::npos) {
                continue;
            }
            rows[std::string(suite.name()) + "." + std::string(name.substr(0, slash))].emplace_back(
                name.substr(slash + 1));
        }
    }
    int unnamed = 0;
    for (const auto &[test, names] : rows) {
        bool byIndex = true;
        for (std::size_t k = 0; k < names.size() && byIndex; ++k) {
            byIndex = names[k] == std::to_string(k);
        }
        if (byIndex) {
            std::fprintf(stderr,
                         "%s: rows named by their index only; give INSTANTIATE_TEST_SUITE_P "
                         "a name generator\n",
                         test.c_str());
            ++unnamed;
        }
    }
    return unnamed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "--check-row-names") {
        return checkRowNames();
    }
    // Listing the tests (ctest's discovery) runs without the test environment: never
    // need a display for that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
