#include "app/l10n/l10n_table.h"

#include "app/core/text_units.h"
#include "tests/support/build_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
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

// A row pasted into the wrong column, or a Korean cell finished in Japanese,
// reads as correct to every check above; neither language writes the other's
// script in a label.
TEST(L10nTableTest, KoreanAndJapaneseKeepToTheirOwnScripts)
{
    const auto holds = [](std::string_view text, auto&& inScript) {
        for (std::size_t at = 0; at < text.size();)
        {
            const auto point = decodeUtf8At(text, at);
            if (inScript(point.codePoint))
                return true;
            at += point.byteLength;
        }
        return false;
    };
    const auto hangul = [](char32_t c) { return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F); };
    const auto kana = [](char32_t c) { return c >= 0x3040 && c <= 0x30FF; };
    for (const L10nTable* table : { &L10nTable::general(), &L10nTable::supplementary() })
        for (const auto& entry : table->entries())
        {
            EXPECT_FALSE(holds(entry.korean, kana)) << "kana in the Korean of: " << entry.english;
            EXPECT_FALSE(holds(entry.japanese, hangul)) << "Hangul in the Japanese of: " << entry.english;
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

// The argument of a translating call that holds its text: tr() takes it last,
// after an optional context; L10n takes it second, after the context (a
// local translate() of one argument takes it first).
std::optional<size_t> textArgumentOf(std::string_view call, size_t count)
{
    if (count == 0 || call == "translateInContext")
        return std::nullopt;
    if (call == "tr")
        return count - 1;
    return count >= 2 ? 1 : 0;
}

// Functions and lambdas that hand one of their parameters on as the text of
// a translating call, by name, with the positions of those parameters.
using Translators = std::map<std::string, std::set<size_t>>;

void addAll(Translators& into, const Translators& from)
{
    for (const auto& [name, positions] : from)
        into[name].insert(positions.begin(), positions.end());
}

// One of the application's sources, read for the check below.
struct SourceFile
{
    std::string path; // from the source root: "app/ui/tr.cpp"
    std::vector<SourceToken> tokens;
    std::set<std::string> includes; // the quoted includes, as written
    Translators local; // lambdas, and functions its header does not declare
};

std::string headerOf(const std::string& path)
{
    return path.ends_with(".cpp") ? path.substr(0, path.size() - 4) + ".h" : path;
}

std::vector<SourceFile> readApplicationSources()
{
    std::vector<SourceFile> files;
    const auto root = std::filesystem::path(testing::sourceTreePath());
    for (const auto& file : std::filesystem::recursive_directory_iterator(root / "app"))
    {
        const auto extension = file.path().extension();
        if (! file.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        SourceFile read { std::filesystem::relative(file.path(), root).generic_string(), readTokens(source.str()), {}, {} };
        std::istringstream lines(source.str());
        for (std::string line; std::getline(lines, line);)
            if (const auto at = line.find("#include \""); at != std::string::npos)
                read.includes.insert(line.substr(at + 10, line.find('"', at + 10) - at - 10));
        files.push_back(std::move(read));
    }
    return files;
}

// Names that only carry a text on: std and JUCE conversions.
const std::set<std::string_view> standardConversions = { "juce", "String", "fromUTF8", "std", "string", "string_view", "c_str", "data",
                                                          "size", "static_cast", "int", "toStdString", "toRawUTF8", "CharPointer_UTF8",
                                                          "const", "char" };

// The sources' own one-line helpers that return juce::String::fromUTF8 of
// their argument ("utf8", "panelText").
std::set<std::string> textConversions(const std::vector<SourceFile>& files)
{
    std::set<std::string> names;
    const std::vector<std::string_view> body = { "{", "return", "juce", ":", ":", "String", ":", ":", "fromUTF8", "(" };
    for (const auto& file : files)
    {
        const auto& t = file.tokens;
        for (size_t i = 0; i + body.size() < t.size(); ++i)
        {
            if (! isMark(t[i], ")"))
                continue;
            bool matches = true;
            for (size_t k = 0; k < body.size() && matches; ++k)
                matches = t[i + 1 + k].value == body[k];
            if (! matches)
                continue;
            int depth = 0;
            size_t open = i;
            for (; open > 0; --open)
                if (isMark(t[open], ")"))
                    ++depth;
                else if (isMark(t[open], "(") && --depth == 0)
                    break;
            if (open > 0 && t[open - 1].kind == SourceToken::Kind::name)
                names.insert(t[open - 1].value);
        }
    }
    return names;
}

// The one name an argument hands on, when the rest only converts it ("text",
// "text.c_str()", "juce::String::fromUTF8(text.data(), (int) text.size())").
std::optional<std::string> handedOnName(const std::vector<SourceToken>& tokens, std::pair<size_t, size_t> argument,
                                        const std::set<std::string>& conversions)
{
    const std::set<std::string_view> marks = { "(", ")", ".", ":", "<", ">", ",", "*", "&" };
    std::optional<std::string> name;
    for (size_t i = argument.first; i < argument.second; ++i)
    {
        const auto& token = tokens[i];
        if (token.kind == SourceToken::Kind::text || (token.kind == SourceToken::Kind::mark && ! marks.contains(token.value)))
            return std::nullopt;
        // A helper's name is a conversion only where it is called: "text" may name the text itself.
        const bool called = i + 1 < argument.second && isMark(tokens[i + 1], "(");
        if (token.kind != SourceToken::Kind::name || standardConversions.contains(token.value) || (called && conversions.contains(token.value)))
            continue;
        if (name.has_value() && *name != token.value)
            return std::nullopt;
        name = token.value;
    }
    return name;
}

bool declaresName(const SourceToken& before)
{
    return before.kind == SourceToken::Kind::name || isMark(before, "*") || isMark(before, "&");
}

// The function or lambda whose parameter the name at call is, with the
// parameter's position and whether it is a lambda; none when the name is
// nearer declared as a loop or local variable.
struct Declarer
{
    std::string name;
    size_t position;
    bool lambda;
};

std::optional<Declarer> declarerOf(const std::vector<SourceToken>& tokens, size_t call, const std::string& parameter)
{
    const std::set<std::string_view> notFunctions = { "if", "for", "while", "switch", "catch", "return" };
    for (size_t j = call; j > 1 && j + 400 > call; --j)
    {
        if (tokens[j].kind != SourceToken::Kind::name || tokens[j].value != parameter || ! declaresName(tokens[j - 1]))
            continue;
        const bool loopVariable = isMark(tokens[j + 1], ":") && ! isMark(tokens[j + 2], ":");
        const bool localVariable = isMark(tokens[j + 1], "=") && (tokens[j - 1].value == "auto" || tokens[j - 2].value == "auto");
        if (loopVariable || localVariable)
            return std::nullopt;
        const bool inList = isMark(tokens[j + 1], ")") || isMark(tokens[j + 1], ",") || isMark(tokens[j + 1], "=");
        if (! inList || notFunctions.contains(tokens[j - 1].value))
            continue;
        size_t open = j;
        size_t position = 0;
        for (int depth = 0; open > 0; --open)
            if (isMark(tokens[open], ")") || isMark(tokens[open], ">") || isMark(tokens[open], "}"))
                ++depth;
            else if (isMark(tokens[open], "(") || isMark(tokens[open], "<") || isMark(tokens[open], "{"))
            {
                if (depth-- == 0)
                    break;
            }
            else if (depth == 0 && isMark(tokens[open], ","))
                ++position;
        if (open == 0 || ! isMark(tokens[open], "("))
            return std::nullopt;
        if (isMark(tokens[open - 1], "]"))
        {
            size_t capture = open - 1;
            while (capture > 0 && ! isMark(tokens[capture], "["))
                --capture;
            if (capture > 1 && isMark(tokens[capture - 1], "=") && tokens[capture - 2].kind == SourceToken::Kind::name)
                return Declarer { tokens[capture - 2].value, position, true };
            return std::nullopt;
        }
        if (tokens[open - 1].kind == SourceToken::Kind::name && ! notFunctions.contains(tokens[open - 1].value))
            return Declarer { tokens[open - 1].value, position, false };
        return std::nullopt;
    }
    return std::nullopt;
}

// The translators a source can call: its own, and those its header and the
// headers it includes, directly or not, declare.
Translators visibleTranslators(const SourceFile& file, const std::map<std::string, Translators>& exported,
                               const std::map<std::string, std::set<std::string>>& includesOf)
{
    Translators visible = file.local;
    std::set<std::string> seen;
    std::vector<std::string> pending { headerOf(file.path) };
    pending.insert(pending.end(), file.includes.begin(), file.includes.end());
    while (! pending.empty())
    {
        const auto header = pending.back();
        pending.pop_back();
        if (! seen.insert(header).second)
            continue;
        if (const auto found = exported.find(header); found != exported.end())
            addAll(visible, found->second);
        if (const auto found = includesOf.find(header); found != includesOf.end())
            pending.insert(pending.end(), found->second.begin(), found->second.end());
    }
    return visible;
}

std::map<std::string, std::set<std::string>> includesOfHeaders(const std::vector<SourceFile>& files)
{
    std::map<std::string, std::set<std::string>> includes;
    for (const auto& file : files)
        if (file.path.ends_with(".h"))
            includes[file.path] = file.includes;
    return includes;
}

// Calls every translating call or translator with the argument positions
// that hold its text.
template <typename Visit>
void forEachTranslatingCall(const SourceFile& file, const Translators& visible, Visit&& visit)
{
    const auto& tokens = file.tokens;
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
    {
        if (tokens[i].kind != SourceToken::Kind::name || ! isMark(tokens[i + 1], "("))
            continue;
        const auto wrapper = visible.find(tokens[i].value);
        const bool direct = translatingCalls.contains(tokens[i].value);
        if (! direct && wrapper == visible.end())
            continue;
        const auto arguments = callArguments(tokens, i + 1);
        std::set<size_t> positions;
        if (direct)
        {
            if (const auto text = textArgumentOf(tokens[i].value, arguments.size()))
                positions.insert(*text);
        }
        if (wrapper != visible.end())
            positions.insert(wrapper->second.begin(), wrapper->second.end());
        visit(i, arguments, positions, direct);
    }
}

// Finds, until none is new, every function and lambda that translates a
// parameter of its own, through any number of wrappers: a wrapper declared in
// a header counts in every source that includes that header.
std::map<std::string, Translators> findTranslators(std::vector<SourceFile>& files)
{
    const auto conversions = textConversions(files);
    const auto includesOf = includesOfHeaders(files);
    std::map<std::string, Translators> exported;
    std::map<std::string, std::set<std::string>> namesOfHeader;
    for (const auto& file : files)
        if (file.path.ends_with(".h"))
            for (const auto& token : file.tokens)
                if (token.kind == SourceToken::Kind::name)
                    namesOfHeader[file.path].insert(token.value);
    for (bool grew = true; grew;)
    {
        grew = false;
        for (auto& file : files)
        {
            const auto visible = visibleTranslators(file, exported, includesOf);
            const auto header = headerOf(file.path);
            const auto& declared = namesOfHeader[header];
            forEachTranslatingCall(file, visible, [&](size_t call, const auto& arguments, const std::set<size_t>& positions, bool) {
                for (const auto position : positions)
                {
                    if (position >= arguments.size())
                        continue;
                    const auto parameter = handedOnName(file.tokens, arguments[position], conversions);
                    if (! parameter.has_value())
                        continue;
                    const auto declarer = declarerOf(file.tokens, call, *parameter);
                    if (! declarer.has_value() || translatingCalls.contains(declarer->name))
                        continue;
                    auto& into = ! declarer->lambda && declared.contains(declarer->name) ? exported[header] : file.local;
                    grew = into[declarer->name].insert(declarer->position).second || grew;
                }
            });
        }
    }
    return exported;
}

// The literals of a table the sources keep their texts in: an array or list
// of literals ("const char* labels[] = { "Off", "Resample" };").
std::vector<std::string> literalsOfList(const std::vector<SourceToken>& tokens, size_t open)
{
    std::vector<std::string> literals;
    for (const auto& [start, end] : callArguments(tokens, open))
        if (end == start + 1 && tokens[start].kind == SourceToken::Kind::text)
            literals.push_back(tokens[start].value);
    return literals;
}

std::vector<std::string> literalsOfTable(const std::vector<SourceToken>& tokens, const std::string& name)
{
    for (size_t i = 0; i + 2 < tokens.size(); ++i)
    {
        if (tokens[i].kind != SourceToken::Kind::name || tokens[i].value != name)
            continue;
        size_t next = i + 1;
        if (isMark(tokens[next], "["))
            while (next + 1 < tokens.size() && ! isMark(tokens[next], "]"))
                ++next;
        next += isMark(tokens[next], "]") ? 1 : 0;
        next += next < tokens.size() && isMark(tokens[next], "=") ? 1 : 0;
        if (next > i + 1 && next < tokens.size() && isMark(tokens[next], "{"))
            return literalsOfList(tokens, next);
    }
    return {};
}

// The position of a member among the members of the struct whose body opens
// at open; none when it does not declare that member.
std::optional<size_t> memberPosition(const std::vector<SourceToken>& tokens, size_t open, const std::string& member)
{
    size_t position = 0;
    int depth = 0;
    bool function = false;
    for (size_t i = open + 1; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        if (isMark(token, "(") || isMark(token, "{") || isMark(token, "[") || isMark(token, "<"))
        {
            function = function || (depth == 0 && isMark(token, "("));
            ++depth;
        }
        else if (isMark(token, ")") || isMark(token, "}") || isMark(token, "]") || isMark(token, ">"))
        {
            if (depth-- == 0)
                return std::nullopt;
        }
        else if (depth == 0 && (isMark(token, ";") || isMark(token, ",")))
        {
            // The declarator's name stands before its ";", "," or default value.
            size_t name = i - 1;
            for (size_t k = i - 1; k > open && ! isMark(tokens[k], ";") && ! isMark(tokens[k], "{"); --k)
                if (isMark(tokens[k], "=") && (k == 0 || ! isMark(tokens[k - 1], "=")))
                    name = k - 1;
            if (! function)
            {
                if (tokens[name].value == member)
                    return position;
                ++position;
            }
            if (isMark(token, ";"))
                function = false;
        }
        else if (depth == 0 && token.kind == SourceToken::Kind::name && (token.value == "public" || token.value == "private"))
            ++i;
    }
    return std::nullopt;
}

// The texts a table of structs keeps in one member ("{ "Volume", "volume_tab",
// ... }" for the label of a row's tab): every table of this source whose
// rows are written out as braced lists of a struct that has that member.
std::vector<std::string> literalsOfMember(const std::vector<SourceToken>& tokens, const std::string& member)
{
    std::vector<std::string> literals;
    for (size_t i = 0; i + 2 < tokens.size(); ++i)
    {
        if (tokens[i].value != "struct" || tokens[i].kind != SourceToken::Kind::name)
            continue;
        const bool named = tokens[i + 1].kind == SourceToken::Kind::name;
        const size_t open = named ? i + 2 : i + 1;
        if (! isMark(tokens[open], "{"))
            continue;
        const auto position = memberPosition(tokens, open, member);
        if (! position.has_value())
            continue;
        const auto body = callArguments(tokens, open);
        if (body.empty())
            continue;
        const auto close = body.back().second;
        // The tables of rows: "Type name[] = {" anywhere, or right after an unnamed struct's body.
        std::vector<size_t> tables;
        for (size_t k = named ? 0 : close; k + 2 < tokens.size(); ++k)
        {
            const bool after = named ? tokens[k].value == tokens[i + 1].value && tokens[k].kind == SourceToken::Kind::name : k == close;
            if (! after || tokens[k + 1].kind != SourceToken::Kind::name || ! isMark(tokens[k + 2], "["))
            {
                if (! named)
                    break;
                continue;
            }
            size_t next = k + 2;
            while (next + 2 < tokens.size() && ! isMark(tokens[next], "]"))
                ++next;
            next += isMark(tokens[next + 1], "=") ? 2 : 1;
            if (next < tokens.size() && isMark(tokens[next], "{"))
                tables.push_back(next);
            if (! named)
                break;
        }
        for (const auto table : tables)
            for (const auto& [start, end] : callArguments(tokens, table))
            {
                if (start == end || ! isMark(tokens[start], "{"))
                    continue;
                const auto fields = callArguments(tokens, start);
                if (*position < fields.size() && fields[*position].second == fields[*position].first + 1
                    && tokens[fields[*position].first].kind == SourceToken::Kind::text)
                    literals.push_back(tokens[fields[*position].first].value);
            }
    }
    return literals;
}

// The texts an argument takes from such a table: "labels[m]", the variable
// of a loop over a table or a list of literals, or a member of a row of a
// table of structs ("info.label", "rows[i].label").
std::vector<std::string> tableLiteralsOf(const std::vector<SourceToken>& tokens, size_t call, std::pair<size_t, size_t> argument)
{
    const auto [start, end] = argument;
    if (end >= start + 3 && isMark(tokens[end - 2], ".") && tokens[end - 1].kind == SourceToken::Kind::name
        && (end == start + 3 || isMark(tokens[start + 1], "[")) && tokens[start].kind == SourceToken::Kind::name)
        return literalsOfMember(tokens, tokens[end - 1].value);
    if (end > start + 2 && tokens[start].kind == SourceToken::Kind::name && isMark(tokens[start + 1], "[") && isMark(tokens[end - 1], "]"))
        return literalsOfTable(tokens, tokens[start].value);
    if (end != start + 1 || tokens[start].kind != SourceToken::Kind::name)
        return {};
    for (size_t j = call; j > 1 && j + 400 > call; --j)
    {
        const bool loopVariable = tokens[j].value == tokens[start].value && declaresName(tokens[j - 1]) && isMark(tokens[j + 1], ":")
                                  && ! isMark(tokens[j + 2], ":");
        if (! loopVariable)
            continue;
        if (isMark(tokens[j + 2], "{"))
            return literalsOfList(tokens, j + 2);
        if (tokens[j + 2].kind == SourceToken::Kind::name && isMark(tokens[j + 3], ")"))
            return literalsOfTable(tokens, tokens[j + 2].value);
        return {};
    }
    return {};
}

// Every literal text the application's sources hand to L10n directly, to the
// kit's tr() or to a function or lambda that translates it, in this source or
// declared in a header it includes, written at the call or kept in a table of
// literals: a text the sources translate and the tables lack shows in English
// in the middle of a Korean or Japanese screen.
std::vector<TranslatedLiteral> readTranslatedLiterals()
{
    std::vector<TranslatedLiteral> found;
    auto files = readApplicationSources();
    const auto exported = findTranslators(files);
    const auto includesOf = includesOfHeaders(files);
    for (const auto& file : files)
    {
        const auto& tokens = file.tokens;
        forEachTranslatingCall(file, visibleTranslators(file, exported, includesOf), [&](size_t i, const auto& arguments, const std::set<size_t>& positions, bool direct) {
            const auto where = file.path + ":" + std::to_string(tokens[i].line);
            if (tokens[i].value == "translateInContext")
            {
                // The meaning and the text make one key.
                if (arguments.size() == 3)
                    for (const auto& text : literalsOf(tokens, arguments[2]))
                        for (const auto& meaning : literalsOf(tokens, arguments[1]))
                            found.push_back({ meaning + '\x04' + text, where, std::nullopt });
                return;
            }
            const bool withParams = tokens[i].value == "translateWithParams";
            for (size_t a = 0; a < arguments.size(); ++a)
            {
                if (! direct && ! positions.contains(a))
                    continue;
                for (const auto& text : literalsOf(tokens, arguments[a]))
                    found.push_back({ text, where,
                                      withParams && a + 1 < arguments.size() ? literalParameterNames(tokens, arguments[a + 1]) : std::nullopt });
                if (positions.contains(a))
                    for (const auto& text : tableLiteralsOf(tokens, i, arguments[a]))
                        found.push_back({ text, where, std::nullopt });
            }
        });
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
    // The reader must see the calls at all: direct ones, through a local
    // translating lambda, through a wrapper of wrappers ("Show Row"), through
    // one another source declares ("Set BPM") and from a table of labels
    // ("Resample"): without them this would pass on nothing.
    for (const auto* seen : { "Close", "All channels", "Show Row", "Set BPM", "Resample" })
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
