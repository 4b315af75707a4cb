#pragma once

// The check of the services a class cannot work without: a missing one is a
// construction error, never a call that silently does nothing.

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace tramelo
{

struct RequiredService
{
    bool present;
    const char* name;
};

// Throws std::invalid_argument naming the first service missing ("<owner> needs <name>.").
inline void requireServices(const char* owner, std::initializer_list<RequiredService> services)
{
    for (const auto& service : services)
        if (! service.present)
            throw std::invalid_argument(std::string(owner) + " needs " + service.name + ".");
}

} // namespace tramelo
