#pragma once

#include <string>

namespace tramelo_engine
{

// "Linux " and the kernel release ("Linux 6.1.0-13-amd64"), or "Linux unknown".
std::string platformVersionText();

} // namespace tramelo_engine
