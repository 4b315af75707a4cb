#include "app/core/debug_log.h"

#include "embedding/debug_output.h"

namespace tramelo
{

void debugPrint(std::string_view text) noexcept
{
    writeDebugLine({}, text);
}

} // namespace tramelo
