/*
 * Compiles a pattern once with PCRE2 and runs it over UTF-8 text. The constructor either leaves a
 * usable compiled code behind or throws, so the match methods use it unchecked. Each search
 * allocates its own match data and leaves the compiled code unchanged. Failure to allocate that
 * data reads as no match.
 */
#include "app/core/regex_pattern.h"

// Must come before pcre2.h, which it makes map the generic names to the 8-bit library; sizes and
// offsets are therefore bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace tramelo
{

struct RegexPattern::Compiled
{
    pcre2_code* code = nullptr;

    // Also runs when the RegexPattern constructor throws, with code still null then.
    ~Compiled()
    {
        if (code != nullptr)
            pcre2_code_free(code);
    }
};

RegexPattern::RegexPattern(std::string_view pattern)
    : compiled(std::make_unique<Compiled>())
{
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // The length is passed, so the view needs no terminating zero.
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_DOLLAR_ENDONLY, &errorCode, &errorOffset, nullptr);
    if (compiled->code == nullptr)
    {
        PCRE2_UCHAR message[256] = {};
        pcre2_get_error_message(errorCode, message, sizeof(message));
        throw std::invalid_argument("Invalid pattern at " + std::to_string(errorOffset) + ": "
                                    + reinterpret_cast<const char*>(message));
    }
}

// Defaulted here, where Compiled is complete, as unique_ptr's deleter requires. A moved-from
// pattern holds null and may only be destroyed or assigned to.
RegexPattern::~RegexPattern() = default;
RegexPattern::RegexPattern(RegexPattern&&) noexcept = default;
RegexPattern& RegexPattern::operator=(RegexPattern&&) noexcept = default;

std::optional<RegexMatch> RegexPattern::find(std::string_view subject) const
{
    const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> matchData(
        pcre2_match_data_create_from_pattern(compiled->code, nullptr), &pcre2_match_data_free);
    if (matchData == nullptr)
        return std::nullopt;

    const int result = pcre2_match(compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                                   matchData.get(), nullptr);
    // Negative results cover both no match and matcher errors.
    if (result <= 0)
        return std::nullopt;

    uint32_t groupCount = 0;
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &groupCount);

    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(matchData.get());
    RegexMatch match;
    match.start = offsets[0];
    match.end = offsets[1];
    match.groups.reserve(groupCount + 1);
    // For "(a)|(b)" on "a" the result is 2 and groupCount 2: groups 0 and 1 hold "a", group 2 is
    // absent.
    for (uint32_t index = 0; index <= groupCount; ++index)
    {
        const PCRE2_SIZE begin = offsets[2 * index];
        const PCRE2_SIZE end = offsets[2 * index + 1];
        // Groups past the last one that matched are unset, as are groups of
        // alternatives that were not taken.
        if (static_cast<int>(index) >= result || begin == PCRE2_UNSET)
            match.groups.emplace_back(std::nullopt);
        else
            match.groups.emplace_back(std::string(subject.substr(begin, end - begin)));
    }
    return match;
}

std::optional<std::size_t> RegexPattern::matchEndAt(std::string_view validUtf8, std::size_t at) const noexcept
{
    const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> matchData(
        pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
    if (matchData == nullptr)
        return std::nullopt;
    // Passing the whole subject with an offset, not a substring, lets lookbehinds see the text
    // before it.
    if (pcre2_match(compiled->code, reinterpret_cast<PCRE2_SPTR>(validUtf8.data()), validUtf8.size(), at,
                    PCRE2_ANCHORED | PCRE2_NO_UTF_CHECK, matchData.get(), nullptr)
        <= 0)
        return std::nullopt;
    return pcre2_get_ovector_pointer(matchData.get())[1];
}

} // namespace tramelo
