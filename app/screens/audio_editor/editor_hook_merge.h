#pragma once

#include <utility>

namespace tramelo
{

// A hook given from outside replaces the editor's own only when it is set.
template <typename Hook>
void takeIfSet(Hook& own, Hook given)
{
    if (given)
        own = std::move(given);
}

} // namespace tramelo
