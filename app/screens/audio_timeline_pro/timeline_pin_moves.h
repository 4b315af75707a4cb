#pragma once

#include <map>
#include <optional>
#include <string>

namespace tramelo
{

// Comment pins being moved, and moves waiting for the server.
struct TimelinePinMoves
{
    std::optional<std::string> movingThreadId;
    std::map<std::string, double> pendingMovesMs;

    void dropAll()
    {
        movingThreadId.reset();
        pendingMovesMs.clear();
    }
};

} // namespace tramelo
