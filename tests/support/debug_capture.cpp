/*
 * Collects debug output by registering a static callback with this object as its context. Writers
 * and readers share one mutex, and readers get copies, so a result stays valid while more writes
 * arrive.
 */
#include "tests/support/debug_capture.h"

namespace tramelo::testing
{

// The target goes live inside this initialiser, so the mutex and the list must be declared before
// previous.
DebugCapture::DebugCapture() noexcept
    : previous(setDebugOutputTarget(DebugOutputTarget { &DebugCapture::receive, this }))
{
}

DebugCapture::~DebugCapture()
{
    setDebugOutputTarget(previous);
}

void DebugCapture::receive(void* context, std::string_view text)
{
    auto* self = static_cast<DebugCapture*>(context);
    const std::lock_guard lock(self->mutex);
    self->received.emplace_back(text);
}

std::vector<std::string> DebugCapture::writes() const
{
    const std::lock_guard lock(mutex);
    return received;
}

std::string DebugCapture::text() const
{
    const std::lock_guard lock(mutex);
    std::string joined;
    for (const auto& write : received)
        joined += write;
    return joined;
}

std::vector<std::string> DebugCapture::lines() const
{
    // text() takes the lock itself; holding it here too would deadlock.
    const std::string joined = text();
    std::vector<std::string> result;
    size_t start = 0;
    while (start < joined.size())
    {
        const size_t end = joined.find('\n', start);
        if (end == std::string::npos)
        {
            result.push_back(joined.substr(start));
            break;
        }
        result.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace tramelo::testing
