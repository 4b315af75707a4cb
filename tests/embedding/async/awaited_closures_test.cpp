// GCC 12 destroys a lambda's closure twice when the lambda is made inside a
// co_await expression (`co_await runOnWorker("job", [p] { ... })`): each
// non-trivial capture is released once too often. A shared_ptr captured
// that way freed the desktop sign-in listener while its flow still held it,
// and the heap broke later at random. The safe shape makes the task first:
//     auto job = runOnWorker("job", [p] { ... });
//     co_await job;
// This scan keeps the faulty shape out of the tree.

#include "tests/support/build_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string withoutLineComments(const std::string& text)
{
    static const std::regex comment(R"(//[^\n]*)");
    return std::regex_replace(text, comment, "");
}

// The rest of the statement a co_await starts in: up to its ';' or the
// bracket that closes around it.
std::string statementFrom(const std::string& text, std::size_t at)
{
    int depth = 0;
    std::size_t end = at;
    for (; end < text.size(); ++end)
    {
        const char c = text[end];
        if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}')
        {
            if (--depth < 0)
                break;
        }
        else if (c == ';' && depth == 0)
            break;
    }
    return text.substr(at, end - at);
}

// Lambdas whose captures have a destructor to run (anything but this and
// the default captures).
std::vector<std::string> capturingLambdasIn(const std::string& statement)
{
    static const std::regex lambda(R"(\[([^\[\]]*)\]\s*(\([^()]*\))?\s*(mutable\s*)?(->[^{;]*)?\{)");
    std::vector<std::string> found;
    for (std::sregex_iterator it(statement.begin(), statement.end(), lambda), end; it != end; ++it)
    {
        std::string captures = (*it)[1].str();
        captures.erase(std::remove_if(captures.begin(), captures.end(), [](unsigned char c) { return std::isspace(c) != 0; }), captures.end());
        std::stringstream list(captures);
        for (std::string capture; std::getline(list, capture, ',');)
            if (! capture.empty() && capture != "this" && capture != "&" && capture != "=" && capture.front() != '&')
                found.push_back(capture);
    }
    return found;
}

std::vector<std::string> faultyAwaitsIn(const std::string& source)
{
    const auto text = withoutLineComments(source);
    std::vector<std::string> faults;
    for (auto at = text.find("co_await"); at != std::string::npos; at = text.find("co_await", at + 8))
        for (const auto& capture : capturingLambdasIn(statementFrom(text, at)))
            faults.push_back("line " + std::to_string(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n') + 1) + " captures " + capture);
    return faults;
}

TEST(AwaitedClosuresTest, TheScanFindsTheFaultyShapeAndPassesTheSafeOnes)
{
    const struct
    {
        const char* source;
        std::size_t faults;
    } cases[] = {
        { "co_await async::runOnWorker(\"stop\", [listener] { listener->stop(); });", 1 },
        { "const auto reply = co_await call(x,\n    [name = std::string(n)](int v) mutable -> int { return v; });", 1 },
        { "auto job = async::runOnWorker(\"stop\", [listener] { listener->stop(); });\nco_await job;", 0 },
        { "co_await runBusyTask([this] { return signOut(); });", 0 },
        { "co_await submit([](AuthService& a) { return a.go(); });", 0 },
        { "co_await all([&] { return 1; }, [&x] { return x; });", 0 },
        { "// co_await run([p] { p->go(); });\nco_await other;", 0 },
        { "co_await first;\nitems[index] = value;", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(faultyAwaitsIn(c.source).size(), c.faults) << c.source;
}

TEST(AwaitedClosuresTest, NoCapturingLambdaIsMadeInsideACoAwaitExpression)
{
    const std::filesystem::path root(tramelo::testing::sourceTreePath());
    std::size_t scanned = 0;
    for (const auto* folder : { "app", "embedding", "tramelo_engine", "runner", "local_backend" })
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder))
        {
            const auto extension = entry.path().extension();
            if (! entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::ifstream in(entry.path());
            const std::string source((std::istreambuf_iterator<char>(in)), {});
            if (source.find("co_await") == std::string::npos)
                continue;
            ++scanned;
            for (const auto& fault : faultyAwaitsIn(source))
                ADD_FAILURE() << entry.path().lexically_relative(root).string() << ": " << fault;
        }
    EXPECT_GT(scanned, 0u) << "the scan found no coroutine sources";
}

} // namespace
