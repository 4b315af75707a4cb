#pragma once

#include <string_view>

namespace tramelo::engine_client
{

// The engine client's debug line. The client sits below the application, so
// it writes to the shared debug output directly rather than through the
// application's log.
void clientDebugPrint(std::string_view text) noexcept;

} // namespace tramelo::engine_client
