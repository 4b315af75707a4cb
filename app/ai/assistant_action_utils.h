#pragma once

// What the assistant reads from a sample's name or a request's text: the
// sample roles it names and the tempos written in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::AssistantActionUtils
{

// The roles the text names, in their listing order, each once.
std::vector<std::string> sampleRoleHintsFromText(std::string_view text);
// The role that counts when several are named; none without hints.
std::optional<std::string> primarySampleRoleFromText(std::string_view text);
// The numbers of two or three digits written in the text (a longer run gives
// its first three) from 60 to 249, ascending, each once.
std::vector<std::int64_t> tempoHintsFromText(std::string_view text);

} // namespace tramelo::AssistantActionUtils
