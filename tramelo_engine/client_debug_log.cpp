/*
 * Forwards the engine client's debug text as it stands to the shared debug output.
 */
#include "tramelo_engine/client_debug_log.h"

#include "embedding/debug_output.h"

namespace tramelo::engine_client
{

void clientDebugPrint(std::string_view text) noexcept
{
    writeDebugLine({}, text);
}

} // namespace tramelo::engine_client
