#pragma once

#include <string>
#include <string_view>

// File stems the editor names things by: the sampler instrument made from a
// clip, and a source file's name as the editor shows it.
namespace tramelo
{

// "sampler_" + the name cleaned to a-z, 0-9 and single "_" separators
// ("sample" when nothing is left), then "_" + the clip id cleaned the same
// way when that is not empty. Every byte outside a-z and 0-9 after
// lower-casing separates, so non-ASCII letters do too.
std::string safeSamplerStem(std::string_view clipId, std::string_view name);

// The trimmed base name of the path, after the last "/" or "\\" (the trimmed
// path when that is empty), percent-decoded when that decodes to a non-empty text.
std::string displayNameForFilePath(std::string_view path);

// The display name without its extension; a name whose only dot leads it keeps it.
std::string displayStemForFilePath(std::string_view path);

} // namespace tramelo
