/*
 * Derives a path under the system's temporary folder from the running test and process id, and
 * ties that folder's life to the object's.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace tramelo::testing
{

// A fresh folder for one test, named after it and removed with everything in
// it when the test ends.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Outside a running test, process 42 gets "tramelo-test--42". Two objects alive in one
        // test would share a path, the second emptying the first's folder.
        folder = std::filesystem::temp_directory_path()
                 / ("tramelo-" + std::string(test != nullptr ? test->test_suite_name() : "test") + "-"
                    + std::string(test != nullptr ? test->name() : "") + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    ~TemporaryFolder()
    {
        // Without the error_code a failed removal could throw, and leaving a destructor that way
        // ends the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }
    // An absolute argument replaces the folder instead of extending it.
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return folder / relative; }

private:
    std::filesystem::path folder;
};

} // namespace tramelo::testing
