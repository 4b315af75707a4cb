#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tramelo::testing
{

// Tests started at once, each in a process of its own (by
// cmake/run_tests_together.sh), meet at named points: each says it has
// reached a point, then waits until every other has reached it too or has
// ended, so one that failed on the way holds no one up. A test run by itself
// meets no one.
class StartedTogether
{
public:
    StartedTogether()
    {
        const char* folderName = std::getenv("TRAMELO_TOGETHER_FOLDER");
        const char* partyNames = std::getenv("TRAMELO_TOGETHER_PARTIES");
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (folderName == nullptr || *folderName == '\0' || partyNames == nullptr || test == nullptr)
            return;
        folder = folderName;
        std::istringstream names(partyNames);
        for (std::string name; std::getline(names, name, ':');)
            parties.push_back(fileNameOf(name));
        self = fileNameOf(std::string(test->test_suite_name()) + "." + test->name());
    }

    ::testing::AssertionResult meet(const std::string& point, std::chrono::milliseconds limit = std::chrono::minutes(5))
    {
        arrive(point);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (! everyoneAt(point))
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return ::testing::AssertionFailure() << "still waiting at \"" << point << "\" for" << awaitedAt(point);
            // A few milliseconds between the parties' starts are nothing against what they measure.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ::testing::AssertionSuccess();
    }

    // The two halves of a meeting, for a test that keeps its own loop
    // running while it waits.
    void arrive(const std::string& point) const
    {
        if (! folder.empty())
            std::ofstream(folder / (self + "." + point)) << point << "\n";
    }
    bool everyoneAt(const std::string& point) const { return awaitedAt(point).empty(); }

private:
    // As the launcher names the files: a parameterised test's '/' would be a folder.
    static std::string fileNameOf(std::string testName)
    {
        std::replace(testName.begin(), testName.end(), '/', '-');
        return testName;
    }

    // The parties that have neither reached the point nor ended, each after a blank.
    std::string awaitedAt(const std::string& point) const
    {
        std::string awaited;
        for (const auto& party : parties)
            if (! std::filesystem::exists(folder / (party + "." + point)) && ! std::filesystem::exists(folder / (party + ".ended")))
                awaited += " " + party;
        return awaited;
    }

    std::filesystem::path folder;
    std::vector<std::string> parties;
    std::string self;
};

} // namespace tramelo::testing
