#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// One successful match: the span of the whole match and each capture group,
// where a group that took no part in the match is absent (not empty).
struct RegexMatch
{
    size_t start = 0;
    size_t end = 0;
    std::vector<std::optional<std::string>> groups; // groups[0] is the whole match

    bool hasGroup(size_t index) const noexcept { return index < groups.size() && groups[index].has_value(); }
    std::string group(size_t index) const { return hasGroup(index) ? *groups[index] : std::string(); }
};

// A pattern in the design's regular-expression syntax, run on PCRE2 rather
// than std::regex, whose recursive matcher can overflow the stack on long
// input. Patterns are UTF-8, case-sensitive, and "$" matches only at the very
// end (not before a final line break); the dot does not match line breaks.
class RegexPattern
{
public:
    // Throws std::invalid_argument when the pattern does not compile.
    explicit RegexPattern(std::string_view pattern);
    ~RegexPattern();

    RegexPattern(RegexPattern&&) noexcept;
    RegexPattern& operator=(RegexPattern&&) noexcept;

    // The first match anywhere in the subject; none also when the subject is
    // not valid UTF-8 or the matcher hits its resource limits.
    std::optional<RegexMatch> find(std::string_view subject) const;
    // The end of a match that starts exactly at byte `at`, none when there is
    // none there. The subject must be valid UTF-8: it is not checked again, so
    // that stepping along a long text does not check all of it at each step.
    std::optional<std::size_t> matchEndAt(std::string_view validUtf8, std::size_t at) const noexcept;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled;
};

} // namespace tramelo
