#pragma once

#include "app/core/text_units.h"

#include <string_view>

namespace tramelo
{

// Whether a path names a project bundle: it ends in ".tramelo", in any letter case.
inline bool isProjectBundlePath(std::string_view path)
{
    return lowerAscii(path).ends_with(".tramelo");
}

} // namespace tramelo
