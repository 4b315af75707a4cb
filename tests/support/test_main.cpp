#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
// A sanitized run names a file of tests that cannot run under its sanitizer
// (one pattern a line, its reason after a '#'); they join the filter's
// negative patterns, whatever filter the entry runs with.
void excludeListedTests()
{
    const char* path = std::getenv("TRAMELO_TEST_EXCLUDE_FILE");
    // A listing names every test, so the ctest entries stay the same; the
    // entries leave the listed ones out when they run.
    if (path == nullptr || *path == '\0' || testing::GTEST_FLAG(list_tests))
        return;
    std::ifstream in(path);
    std::string excluded;
    for (std::string line; std::getline(in, line);)
    {
        line = line.substr(0, line.find('#'));
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        const auto last = line.find_last_not_of(" \t\r");
        excluded += (excluded.empty() ? "" : ":") + line.substr(first, last - first + 1);
    }
    if (excluded.empty())
        return;
    std::string filter = testing::GTEST_FLAG(filter);
    filter += (filter.find('-') == std::string::npos ? "-" : ":") + excluded;
    testing::GTEST_FLAG(filter) = filter;
}
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    excludeListedTests();
    return RUN_ALL_TESTS();
}
