#pragma once

#include <string>
#include <string_view>

namespace tramelo
{

// Canonical lower-case text of a random (version 4) UUID.
std::string uuidV4();

// Name-based (version 5, SHA-1) UUID of name in the namespace given in canonical text.
std::string uuidV5(std::string_view namespaceUuid, std::string_view name);

inline constexpr std::string_view uuidNamespaceUrl = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";

} // namespace tramelo
