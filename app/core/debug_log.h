#pragma once

#include <string_view>

namespace tramelo
{

// The application's debug log: writes text + "\n" to the process's debug
// output as one write. Any thread may call it.
void debugPrint(std::string_view text) noexcept;

} // namespace tramelo
