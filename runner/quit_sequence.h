#pragma once

#include <chrono>
#include <functional>

namespace tramelo
{

// The program's way out, whatever asked for it (the close button, SIGTERM,
// the session ending): the pending writes are flushed first, on the message
// loop, for at most the bound, and only then does the program quit and shut
// its engine down. A request while the flush runs changes nothing. When a
// flush could not keep the open work, and has told the user, the program
// stays open; the flush answers so once per failure it told, so the next
// request with that failure unmended quits whatever is still unwritten.
class QuitSequence
{
public:
    static constexpr std::chrono::milliseconds flushLimit { 5000 };

    explicit QuitSequence(std::function<void()> quit, std::chrono::milliseconds limit = flushLimit);

    void request();
    bool isQuitting() const noexcept { return requested; }

private:
    std::function<void()> quit;
    std::chrono::milliseconds limit;
    bool requested = false;
};

} // namespace tramelo
