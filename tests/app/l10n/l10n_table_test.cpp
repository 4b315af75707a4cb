#include "app/l10n/l10n_table.h"

#include "tests/support/build_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{
std::multiset<std::string> placeholdersOf(std::string_view text)
{
    std::multiset<std::string> names;
    for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1))
        if (const auto close = text.find('}', open); close != std::string_view::npos)
            names.emplace(text.substr(open, close - open + 1));
    return names;
}

// Guards the tables as every area adds to them: a translation that loses or
// misspells a placeholder would show "{count}" or drop the value.
TEST(L10nTableTest, TranslationsKeepTheirPlaceholdersAndKeysAreUnique)
{
    for (const L10nTable* table : { &L10nTable::general(), &L10nTable::supplementary() })
    {
        EXPECT_TRUE(table->repeatedKeys().empty()) << "first repeated key: " << table->repeatedKeys().front();
        for (const auto& entry : table->entries())
        {
            const auto expected = placeholdersOf(entry.english);
            if (! entry.korean.empty())
            {
                EXPECT_EQ(placeholdersOf(entry.korean), expected) << entry.english;
            }
            if (! entry.japanese.empty())
            {
                EXPECT_EQ(placeholdersOf(entry.japanese), expected) << entry.english;
            }
        }
    }
}

// Whoever adds a text adds its Korean and Japanese at the same time; an empty
// translation, or the English pasted in its place, would show English in the
// middle of a translated screen.
TEST(L10nTableTest, EveryTextHasKoreanAndJapanese)
{
    // Names, units and abbreviations that each language writes as English does.
    const std::set<std::string_view> sameInEveryLanguage = { "BPM", "CPU", "EQ", "FX", "MIDI", "Virud Izi", "name@example.com" };
    const std::set<std::string_view> sameInJapanese = { "OK" };
    const std::set<std::string_view> sameInKorean = { "." };
    for (const L10nTable* table : { &L10nTable::general(), &L10nTable::supplementary() })
        for (const auto& entry : table->entries())
        {
            EXPECT_FALSE(entry.korean.empty()) << "no Korean for: " << entry.english;
            EXPECT_FALSE(entry.japanese.empty()) << "no Japanese for: " << entry.english;
            const bool kept = sameInEveryLanguage.contains(entry.english);
            if (! kept && ! sameInKorean.contains(entry.english))
            {
                EXPECT_NE(entry.korean, entry.english) << "Korean reads as English: " << entry.english;
            }
            if (! kept && ! sameInJapanese.contains(entry.english))
            {
                EXPECT_NE(entry.japanese, entry.english) << "Japanese reads as English: " << entry.english;
            }
        }
}

// What the check below needs of our C++ sources: string literals (adjacent
// ones joined, escapes decoded), names and single marks, with comments and
// preprocessor lines left out.
struct SourceToken
{
    enum class Kind
    {
        text,
        name,
        mark
    };
    Kind kind;
    std::string value;
    int line;
};

std::vector<SourceToken> readTokens(const std::string& source)
{
    std::vector<SourceToken> tokens;
    int line = 1;
    const auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    const auto add = [&](SourceToken::Kind kind, std::string value) {
        if (kind == SourceToken::Kind::text && ! tokens.empty() && tokens.back().kind == SourceToken::Kind::text)
            tokens.back().value += value;
        else
            tokens.push_back({ kind, std::move(value), line });
    };
    bool lineStart = true;
    for (size_t i = 0; i < source.size();)
    {
        const char c = source[i];
        if (c == '\n' || c == ' ' || c == '\t' || c == '\r')
        {
            if (c == '\n')
            {
                ++line;
                lineStart = true;
            }
            ++i;
            continue;
        }
        if (source.compare(i, 2, "//") == 0 || (lineStart && c == '#'))
        {
            // A preprocessor line may go on after a backslash.
            while (i < source.size() && (source[i] != '\n' || (c == '#' && source[i - 1] == '\\')))
                line += source[i++] == '\n' ? 1 : 0;
            continue;
        }
        lineStart = false;
        if (source.compare(i, 2, "/*") == 0)
        {
            const auto end = source.find("*/", i + 2);
            const auto stop = end == std::string::npos ? source.size() : end + 2;
            line += static_cast<int>(std::count(source.begin() + static_cast<std::ptrdiff_t>(i), source.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
            i = stop;
            continue;
        }
        if (isNameChar(c))
        {
            const auto start = i;
            // A number may group its digits with quotes (86'400'000).
            const bool number = std::isdigit(static_cast<unsigned char>(c)) != 0;
            while (i < source.size() && (isNameChar(source[i]) || (number && source[i] == '\'')))
                ++i;
            auto word = source.substr(start, i - start);
            const bool prefix = word == "u8" || word == "R" || word == "u8R" || word == "L" || word == "u" || word == "U";
            if (! (prefix && i < source.size() && source[i] == '"'))
            {
                add(std::isdigit(static_cast<unsigned char>(word[0])) != 0 ? SourceToken::Kind::mark : SourceToken::Kind::name, word);
                continue;
            }
            if (word.back() == 'R')
            {
                const auto open = source.find('(', i);
                const auto closing = ")" + source.substr(i + 1, open - i - 1) + "\"";
                const auto end = source.find(closing, open);
                auto body = source.substr(open + 1, end - open - 1);
                line += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
                add(SourceToken::Kind::text, std::move(body));
                i = end + closing.size();
                continue;
            }
        }
        if (source[i] == '"' || source[i] == '\'')
        {
            const char quote = source[i++];
            std::string value;
            while (i < source.size() && source[i] != quote)
            {
                if (source[i] != '\\')
                {
                    value += source[i++];
                    continue;
                }
                const char e = source[i + 1];
                i += 2;
                if (e == 'n')
                    value += '\n';
                else if (e == 't')
                    value += '\t';
                else if (e == 'x')
                {
                    size_t used = 0;
                    value += static_cast<char>(std::stoi(source.substr(i, 2), &used, 16));
                    i += used;
                }
                else
                    value += e;
            }
            ++i;
            add(quote == '"' ? SourceToken::Kind::text : SourceToken::Kind::mark, std::move(value));
            continue;
        }
        add(SourceToken::Kind::mark, std::string(1, source[i++]));
    }
    return tokens;
}

// A call that hands a literal English text to L10n, as the sources write it.
struct TranslatedLiteral
{
    std::string key;
    std::string where;
    // The placeholder names of a literal parameter list; none when the
    // parameters are not written out at the call.
    std::optional<std::vector<std::string>> params;
};

bool isMark(const SourceToken& token, std::string_view mark)
{
    return token.kind == SourceToken::Kind::mark && token.value == mark;
}

// The arguments of the call whose "(" is at open, each as its token range.
std::vector<std::pair<size_t, size_t>> callArguments(const std::vector<SourceToken>& tokens, size_t open)
{
    std::vector<std::pair<size_t, size_t>> arguments;
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open; i < tokens.size(); ++i)
    {
        if (isMark(tokens[i], "(") || isMark(tokens[i], "{") || isMark(tokens[i], "["))
            ++depth;
        else if (isMark(tokens[i], ")") || isMark(tokens[i], "}") || isMark(tokens[i], "]"))
        {
            if (--depth == 0)
            {
                arguments.emplace_back(start, i);
                break;
            }
        }
        else if (depth == 1 && isMark(tokens[i], ","))
        {
            arguments.emplace_back(start, i);
            start = i + 1;
        }
    }
    return arguments;
}

// The literals an argument may evaluate to: a literal alone, or the branches
// of a choice between literals.
std::vector<std::string> literalsOf(const std::vector<SourceToken>& tokens, std::pair<size_t, size_t> argument)
{
    std::vector<std::string> literals;
    for (size_t i = argument.first; i < argument.second; ++i)
    {
        const bool before = i == argument.first || isMark(tokens[i - 1], "?") || isMark(tokens[i - 1], ":");
        const bool after = i + 1 == argument.second || isMark(tokens[i + 1], "?") || isMark(tokens[i + 1], ":");
        if (tokens[i].kind == SourceToken::Kind::text && before && after)
            literals.push_back(tokens[i].value);
    }
    return literals;
}

std::optional<std::vector<std::string>> literalParameterNames(const std::vector<SourceToken>& tokens, std::pair<size_t, size_t> argument)
{
    if (argument.first >= argument.second || ! isMark(tokens[argument.first], "{"))
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& [start, end] : callArguments(tokens, argument.first))
    {
        if (start == end)
            continue;
        if (! isMark(tokens[start], "{") || tokens[start + 1].kind != SourceToken::Kind::text)
            return std::nullopt;
        names.push_back(tokens[start + 1].value);
    }
    return names;
}

const std::set<std::string_view> translatingCalls = { "tr", "translate", "translateWithParams", "translateInContext" };

// The functions and lambdas of one source that hand a parameter of theirs on
// as the text of a translating call ("const auto text = [&](const char*
// english) { return L10n::translate(context, english); };"): their literal
// arguments are translated too.
std::set<std::string> localTranslators(const std::vector<SourceToken>& tokens)
{
    const std::set<std::string_view> notFunctions = { "if", "for", "while", "switch", "catch", "return" };
    std::set<std::string> names;
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
    {
        if (tokens[i].kind != SourceToken::Kind::name || ! translatingCalls.contains(tokens[i].value) || ! isMark(tokens[i + 1], "("))
            continue;
        const auto arguments = callArguments(tokens, i + 1);
        // tr() takes the text last, after an optional context; L10n takes it second.
        const size_t textIndex = tokens[i].value == "tr" ? arguments.size() - 1 : 1;
        if (arguments.empty() || tokens[i].value == "translateInContext" || textIndex >= arguments.size())
            continue;
        const auto [start, end] = arguments[textIndex];
        if (end != start + 1 || tokens[start].kind != SourceToken::Kind::name)
            continue;
        const auto& parameter = tokens[start].value;
        // The nearest declaration of that name as a parameter, then the name of what declares it.
        for (size_t j = i; j > 1 && j + 80 > i; --j)
        {
            const bool declared = tokens[j].value == parameter && (isMark(tokens[j + 1], ")") || isMark(tokens[j + 1], ","))
                                  && ((tokens[j - 1].kind == SourceToken::Kind::name && ! notFunctions.contains(tokens[j - 1].value))
                                      || isMark(tokens[j - 1], "*") || isMark(tokens[j - 1], "&"));
            if (! declared)
                continue;
            size_t open = j;
            for (int depth = 0; open > 0; --open)
                if (isMark(tokens[open], ")"))
                    ++depth;
                else if (isMark(tokens[open], "(") && depth-- == 0)
                    break;
            if (open > 0 && isMark(tokens[open - 1], "]"))
            {
                size_t capture = open - 1;
                while (capture > 0 && ! isMark(tokens[capture], "["))
                    --capture;
                if (capture > 1 && isMark(tokens[capture - 1], "=") && tokens[capture - 2].kind == SourceToken::Kind::name)
                    names.insert(tokens[capture - 2].value);
            }
            else if (open > 0 && tokens[open - 1].kind == SourceToken::Kind::name && ! notFunctions.contains(tokens[open - 1].value))
                names.insert(tokens[open - 1].value);
            break;
        }
    }
    return names;
}

// Every literal text the application's sources hand to L10n directly, to the
// kit's tr() or to a local function that translates it: a text the sources
// translate and the tables lack shows in English in the middle of a Korean or
// Japanese screen.
std::vector<TranslatedLiteral> readTranslatedLiterals()
{
    std::vector<TranslatedLiteral> found;
    const auto root = std::filesystem::path(testing::sourceTreePath());
    for (const auto& file : std::filesystem::recursive_directory_iterator(root / "app"))
    {
        const auto extension = file.path().extension();
        if (! file.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        const auto tokens = readTokens(source.str());
        const auto local = localTranslators(tokens);
        for (size_t i = 0; i + 1 < tokens.size(); ++i)
        {
            const bool translating = translatingCalls.contains(tokens[i].value) || local.contains(tokens[i].value);
            if (tokens[i].kind != SourceToken::Kind::name || ! translating || ! isMark(tokens[i + 1], "("))
                continue;
            const auto arguments = callArguments(tokens, i + 1);
            const auto where = std::filesystem::relative(file.path(), root).string() + ":" + std::to_string(tokens[i].line);
            if (tokens[i].value == "translateInContext")
            {
                // The meaning and the text make one key.
                if (arguments.size() == 3)
                    for (const auto& text : literalsOf(tokens, arguments[2]))
                        for (const auto& meaning : literalsOf(tokens, arguments[1]))
                            found.push_back({ meaning + '\x04' + text, where, std::nullopt });
                continue;
            }
            const bool withParams = tokens[i].value == "translateWithParams";
            for (size_t a = 0; a < arguments.size(); ++a)
                for (const auto& text : literalsOf(tokens, arguments[a]))
                    found.push_back({ text, where,
                                      withParams && a + 1 < arguments.size() ? literalParameterNames(tokens, arguments[a + 1]) : std::nullopt });
        }
    }
    return found;
}

// Read once: both checks below walk the same sources.
const std::vector<TranslatedLiteral>& translatedLiterals()
{
    static const auto literals = readTranslatedLiterals();
    return literals;
}

TEST(L10nTableTest, EveryTextTheSourcesTranslateHasKoreanAndJapanese)
{
    const auto& literals = translatedLiterals();
    // The reader must see the calls at all, direct ones and through a local
    // translating lambda: without them this would pass on nothing.
    for (const auto* seen : { "Close", "All channels" })
    {
        ASSERT_TRUE(std::any_of(literals.begin(), literals.end(), [seen](const auto& l) { return l.key == seen; })) << seen;
    }
    for (const auto& literal : literals)
        for (const auto* language : { "ko", "ja" })
        {
            const bool known = L10nTable::supplementary().find(language, literal.key).has_value()
                               || L10nTable::general().find(language, literal.key).has_value();
            EXPECT_TRUE(known) << "no " << language << " for \"" << literal.key << "\" (" << literal.where << ")";
        }
}

// A placeholder the call gives no value for stays visible as "{name}".
TEST(L10nTableTest, EveryPlaceholderOfATranslatedTemplateGetsAValue)
{
    for (const auto& literal : translatedLiterals())
    {
        if (! literal.params.has_value())
            continue;
        for (const auto& placeholder : placeholdersOf(literal.key))
        {
            const auto name = placeholder.substr(1, placeholder.size() - 2);
            EXPECT_NE(std::find(literal.params->begin(), literal.params->end(), name), literal.params->end())
                << placeholder << " gets no value in " << literal.where;
        }
    }
}

// The supplementary table answers first, so a text in both tables with other
// translations would read differently from what the general table says.
TEST(L10nTableTest, ATextInBothTablesHasTheSameTranslations)
{
    for (const auto& entry : L10nTable::supplementary().entries())
        for (const auto* language : { "ko", "ja" })
            if (const auto general = L10nTable::general().find(language, entry.english))
            {
                EXPECT_EQ(L10nTable::supplementary().find(language, entry.english), general) << language << ": " << entry.english;
            }
}

TEST(L10nTableTest, RepeatedKeyKeepsTheFirstRow)
{
    const L10nEntry rows[] = { { "Save", "저장", "保存" }, { "Save", "다른", "別" } };
    const L10nTable table { rows };
    EXPECT_EQ(table.find("ko", "Save"), "저장");
    ASSERT_EQ(table.repeatedKeys().size(), 1u);
    EXPECT_EQ(table.find("fr", "Save"), std::nullopt);
}

} // namespace
} // namespace tramelo
