#include "runner/command_line.h"

#include "app/core/text_units.h"
#include "embedding/common/strict_utf8.h"

#include <string_view>

namespace tramelo
{

std::vector<std::string> commandLineArgumentsUtf8(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int index = 1; index < argc && argv != nullptr; ++index)
    {
        // Strictly: overlong forms and surrogates are not UTF-8 either, and
        // a lax decoder reads an overlong "/" as a real one.
        const char* argument = argv[index];
        arguments.emplace_back(argument != nullptr && isStrictUtf8(argument) ? argument : "");
    }
    return arguments;
}

namespace
{
bool isTrameloLink(std::string_view argument)
{
    constexpr std::string_view scheme = "tramelo:";
    return lowerAscii(argument.substr(0, scheme.size())) == scheme;
}
} // namespace

std::string initialProjectPath(const std::vector<std::string>& arguments)
{
    constexpr std::string_view extension = ".tramelo";
    for (const auto& argument : arguments)
    {
        // A link whose last segment ends so is still a link, never a file to import.
        if (argument.size() < extension.size() || isTrameloLink(argument))
            continue;
        // Byte-wise ASCII folding: only A to Z change, as the bundle test expects.
        if (lowerAscii(std::string_view(argument).substr(argument.size() - extension.size())) == extension)
            return argument;
    }
    return {};
}

std::string initialTrameloUrl(const std::vector<std::string>& arguments)
{
    for (const auto& argument : arguments)
        if (isTrameloLink(argument))
            return argument;
    return {};
}

} // namespace tramelo
