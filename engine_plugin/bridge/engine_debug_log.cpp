#include "engine_plugin/bridge/engine_debug_log.h"

#include "embedding/debug_output.h"

#include <cstring>
#include <string>

namespace tramelo_engine
{

void engineDebugLog(const char* text) noexcept
{
    if (text == nullptr)
        return;

    static constexpr char prefix[] = "[JUCE] ";
    constexpr size_t prefixLength = sizeof(prefix) - 1;
    const size_t textLength = std::strlen(text);
    const size_t total = prefixLength + textLength + 1;

    // One write per line keeps lines from different threads whole; the stack
    // buffer keeps ordinary lines allocation-free.
    char local[1024];
    if (total <= sizeof(local))
    {
        std::memcpy(local, prefix, prefixLength);
        std::memcpy(local + prefixLength, text, textLength);
        local[total - 1] = '\n';
        tramelo::writeDebugOutput(std::string_view(local, total));
        return;
    }

    try
    {
        std::string line;
        line.reserve(total);
        line.append(prefix, prefixLength).append(text, textLength).push_back('\n');
        tramelo::writeDebugOutput(line);
    }
    catch (...)
    {
        // Out of memory: the line is lost, the caller goes on.
    }
}

} // namespace tramelo_engine
