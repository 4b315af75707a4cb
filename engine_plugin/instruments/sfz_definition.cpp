/*
 * Turns SFZ text files into immutable lists of playable regions and keeps them, together with
 * decoded samples, in a process-wide cache. parseSfzDefinition looks up the normalised path,
 * resolves it on disk and feeds the text line by line to SfzScopes, where a region starts as a
 * copy of the opcodes inherited so far. regionFrom then turns those text opcodes into clamped
 * numbers and joins the sample path. That path stays unresolved until confinedSampleFile looks for
 * the file and refuses it outside the SFZ's own folder. A file that is missing, empty or without
 * playable regions is logged, answered with null and not cached, so the next request tries again.
 */
#include "engine_plugin/instruments/sfz_definition.h"

#include "engine_plugin/bridge/engine_assets_root.h"
#include "engine_plugin/instruments/instrument_params.h"
#include "embedding/ascii_case.h"
#include "embedding/regular_file_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

namespace tramelo_engine
{
namespace
{
// A fixed ASCII set, independent of the locale. A negative char from a UTF-8 sequence simply does
// not match, where std::isspace would be undefined for it.
bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text and is valid only as long as that text. Text made of
// spaces alone gives an empty view.
std::string_view trimmed(std::string_view text) noexcept
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix) noexcept
{
    // substr cuts the count to what is there, so a text shorter than the prefix compares unequal
    // instead of being read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

// A drive letter, or a leading slash once backslashes are slashes.
bool isAbsoluteSfzPath(std::string_view path) noexcept
{
    // Accepts both kinds of slash, so it can be asked before the path has been normalised.
    return (path.size() > 1 && path[1] == ':') || (!path.empty() && (path.front() == '/' || path.front() == '\\'));
}

bool isIdentifierStart(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Digits count only after the first character, so the numbers inside values are not taken for
// opcode names.
bool isIdentifierChar(char c) noexcept
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// The first "//" ends the line wherever it stands, inside a value too: "key=60 // middle C" leaves
// "key=60".
std::string_view cutComment(std::string_view line) noexcept
{
    if (const auto at = line.find("//"); at != std::string_view::npos)
        line = line.substr(0, at);
    return trimmed(line);
}

// Paths travel through this code as UTF-8 in std::string; fromUTF8 keeps file names with non-ASCII
// letters intact.
juce::File fileFor(const std::string& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

// Links and ".." resolved, as far as the path exists.
std::filesystem::path realPath(const std::string& path)
{
    // The error_code form does not throw. If the file system cannot answer, the path is only
    // tidied as text and links in it stay unresolved.
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal() : real;
}

// Compares whole path elements, not characters: "/a/kit2/x.wav" seen from "/a/kit" becomes
// "../kit2/x.wav" and is refused, although the text starts alike. Both arguments must have been
// through realPath first, because lexically_relative knows nothing of links.
bool isInsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    const auto relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

std::string stringOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Reads a plain decimal number (sign, fraction, exponent); the whole text
// must be used and the value finite.
bool readPlainNumber(std::string_view text, double& out)
{
    // from_chars takes a minus but no plus, so one plus is removed here. "+5" reads as 5, "++5" is
    // refused.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end == text.data())
        return false;
    // Spaces may follow the number, anything else refuses it: "60abc" is no number.
    if (!trimmed(std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end))).empty())
        return false;
    // from_chars also accepts "inf" and "nan", which the rounding and clamping in regionFrom could
    // not handle.
    if (!std::isfinite(value))
        return false;
    out = value;
    return true;
}

// Reads a letter, an optional sharp or flat and an octave, counted so that C4 is 60: "C4" gives 0
// + 48 + 12 = 60 and "A4" gives 9 + 48 + 12 = 69. out is written only on success.
bool readNoteName(std::string_view text, double& out)
{
    // The size test keeps a lone quote, which is both front and back, from being cut twice.
    if (text.size() > 1 && text.front() == '"' && text.back() == '"')
        text = trimmed(text.substr(1, text.size() - 2));
    if (text.empty())
        return false;
    static constexpr std::array<int, 7> letterValues { 9, 11, 0, 2, 4, 5, 7 }; // A..G
    const char letter = tramelo::upperAsciiChar(text.front());
    if (letter < 'A' || letter > 'G')
        return false;
    int value = letterValues[static_cast<std::size_t>(letter - 'A')];
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '#')
    {
        // The value may leave 0..11, because the octave belongs to the letter: "B#3" is 12 + 36 +
        // 12 = 60, and "Cb4" is -1 + 48 + 12 = 59.
        ++value;
        text.remove_prefix(1);
    }
    else if (!text.empty() && (text.front() == 'b' || text.front() == 'B'))
    {
        --value;
        text.remove_prefix(1);
    }
    text = trimmed(text);
    int octave = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), octave);
    // The octave is required and must end the text, so ordinary words that begin with A to G are
    // not taken for notes.
    if (error != std::errc() || end == text.data() || end != text.data() + text.size())
        return false;
    // Computed in double, so a huge octave cannot overflow an int; callers clamp the result to
    // their own range.
    out = value + octave * 12.0 + 12.0;
    return true;
}

// Clamps before the cast, since converting a double outside int's range is undefined. The value
// must not be NaN and low must not exceed high.
int roundedInt(double value, int low, int high)
{
    return static_cast<int>(std::clamp(std::round(value), static_cast<double>(low), static_cast<double>(high)));
}

// A key present in both maps takes the value of "from", so the order of merges decides which scope
// wins.
void mergeSfzOpcodes(SfzOpcodeMap& into, const SfzOpcodeMap& from)
{
    for (const auto& [key, value] : from)
        into[key] = value;
}

// The state of one parse. A region copies what it inherits at the moment it opens, so opcodes
// added to a scope later do not reach regions that already exist.
struct SfzScopes
{
    SfzOpcodeMap control, global, master, group;
    std::vector<SfzOpcodeMap> regions;
    // The lower-cased header in force; it stays over the following lines until the next header.
    // Opcodes before the first header, or under a name parseSfzLine does not list, are dropped.
    std::string header;
    bool hasCurrentRegion = false;

    // Merges from the widest scope to the narrowest so that the narrower wins: with volume=-6 in
    // global and volume=-3 in group, the region starts at -3. Its own opcodes are merged on top
    // afterwards.
    void openRegion()
    {
        SfzOpcodeMap region = control;
        mergeSfzOpcodes(region, global);
        mergeSfzOpcodes(region, master);
        mergeSfzOpcodes(region, group);
        regions.push_back(std::move(region));
        hasCurrentRegion = true;
    }

    void parseSfzLine(std::string_view rawLine)
    {
        const auto line = cutComment(rawLine);
        if (line.empty())
            return;
        std::string_view opcodeText = line;
        if (line.front() == '<')
        {
            // A line without a closing bracket, or starting with "<>", is no header: the whole
            // line is then read as opcodes under the header already in force.
            const auto close = line.find('>');
            if (close != std::string_view::npos && close >= 2)
            {
                header = tramelo::lowerAscii(trimmed(line.substr(1, close - 1)));
                // Opcodes may follow the header on its own line.
                opcodeText = trimmed(line.substr(close + 1));
                // A header ends the region before it. A new group or master also starts empty,
                // while control and global go on collecting.
                hasCurrentRegion = false;
                if (header == "group")
                    group.clear();
                else if (header == "master")
                    master.clear();
                else if (header == "region")
                    openRegion();
            }
        }
        if (opcodeText.empty())
            return;
        const auto opcodes = parseSfzOpcodes(opcodeText);
        if (opcodes.empty())
            return;
        if (header == "control")
            mergeSfzOpcodes(control, opcodes);
        else if (header == "global")
            mergeSfzOpcodes(global, opcodes);
        else if (header == "master")
            mergeSfzOpcodes(master, opcodes);
        else if (header == "group")
            mergeSfzOpcodes(group, opcodes);
        else if (header == "region")
        {
            // Guards regions.back(), which is undefined on an empty vector.
            if (!hasCurrentRegion)
                openRegion();
            mergeSfzOpcodes(regions.back(), opcodes);
        }
    }
};

// "Kits/Piano/piano.sfz", "samples/" and "c4.wav" give "Kits/Piano/samples//c4.wav", and the last
// normalisation folds the double slash. Empty parts add nothing. An absolute sample path gets no
// special treatment: it lands under the SFZ's folder like the others.
std::string joinSamplePath(const std::string& sfzPath, const std::string& defaultPath, const std::string& sample)
{
    std::string joined;
    const auto append = [&joined](const std::string& part) {
        if (part.empty())
            return;
        if (!joined.empty())
            joined += '/';
        joined += part;
    };
    const auto slash = sfzPath.rfind('/');
    append(slash == std::string::npos ? std::string() : sfzPath.substr(0, slash));
    append(normalizeSfzPath(defaultPath));
    append(normalizeSfzPath(sample));
    return normalizeSfzPath(joined);
}

// map already holds the inherited opcodes. For volume, attack and release, global is asked again
// when the region's own value is missing or unreadable.
SampledRegion regionFrom(const SfzOpcodeMap& map, const SfzOpcodeMap& global, const std::string& sfzPath)
{
    SampledRegion r;
    // NaN marks a missing key, since each finite number could have been written in the file.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double key = sfzNumber(map, "key", nan);
    const bool hasKey = std::isfinite(key);
    r.loKey = roundedInt(sfzNumber(map, "lokey", hasKey ? key : 0.0), 0, 127);
    // The lower bound is loKey, so the range cannot be inverted: lokey=60 with hikey=40 becomes 60
    // to 60.
    r.hiKey = roundedInt(sfzNumber(map, "hikey", hasKey ? key : 127.0), r.loKey, 127);
    // Without a key the centre is the middle of the range: 48 to 59 gives 53.5, rounded to 54.
    const double centreDefault = hasKey ? key : std::round((r.loKey + r.hiKey) / 2.0);
    r.pitchKeyCenter = roundedInt(sfzNumber(map, "pitch_keycenter", centreDefault), 0, 127);
    r.loVel = roundedInt(sfzNumber(map, "lovel", 0.0), 0, 127);
    r.hiVel = roundedInt(sfzNumber(map, "hivel", 127.0), 0, 127);
    const double volume = std::clamp(sfzNumber(map, "volume", sfzNumber(global, "volume", 0.0)), -24.0, 12.0);
    // Decibels to a linear factor: -6 gives about 0.50, and the upper limit of 12 about 3.98.
    r.gain = std::pow(10.0, volume / 20.0);
    r.attackSeconds = std::clamp(sfzNumber(map, "ampeg_attack", sfzNumber(global, "ampeg_attack", 0.005)), 0.0, 4.0);
    r.releaseSeconds = std::clamp(sfzNumber(map, "ampeg_release", sfzNumber(global, "ampeg_release", 0.35)), 0.0, 12.0);
    r.pitchKeytrackCents = std::clamp(sfzNumber(map, "pitch_keytrack", 100.0), -1200.0, 1200.0);
    // tune is in cents: transpose=1 with tune=-50 gives 0.5 semitones.
    r.transposeSemitones = std::clamp(sfzNumber(map, "transpose", 0.0) + sfzNumber(map, "tune", 0.0) / 100.0, -48.0, 48.0);
    constexpr int intMax = std::numeric_limits<std::int32_t>::max();
    const double offset = sfzNumber(map, "offset", 0.0);
    r.offsetFrames = offset < 1.0 ? 0 : roundedInt(offset, 0, intMax);
    const double end = std::round(sfzNumber(map, "end", -1.0));
    // The opcode names the last frame played, the field the one after it: end=999 becomes 1000.
    // Zero stands for no end given, and the limit of intMax - 1 leaves room for the added one.
    r.endFrameExclusive = end >= 0.0 ? roundedInt(end, 0, intMax - 1) + 1 : 0;
    r.oneShot = tramelo::lowerAscii(trimmed(sfzString(map, "loop_mode"))) == "one_shot";
    const double seqLength = std::round(sfzNumber(map, "seq_length", 1.0));
    r.seqLength = seqLength < 2.0 ? 1 : roundedInt(seqLength, 1, intMax);
    const double seqPosition = std::round(sfzNumber(map, "seq_position", 1.0));
    // Needs seqLength from the lines above: a position beyond the cycle is pulled back to its last
    // step, so the region still gets a turn.
    r.seqPosition = seqPosition < 1.0 ? 1 : roundedInt(seqPosition, 1, r.seqLength);
    r.loRand = std::clamp(sfzNumber(map, "lorand", 0.0), 0.0, 1.0);
    r.hiRand = std::max(std::min(sfzNumber(map, "hirand", 1.0), 1.0), r.loRand);
    r.samplePath = joinSamplePath(sfzPath, sfzString(map, "default_path"), std::string(trimmed(sfzString(map, "sample"))));
    return r;
}
} // namespace

// ------------------------------------------------------------------ cache

SampledAssetCache& SampledAssetCache::instance()
{
    // Built on first use; C++ makes that initialisation thread-safe.
    static SampledAssetCache cache;
    return cache;
}

// The pointer is copied under the lock, so the caller's definition stays alive even if the cache
// is cleared right afterwards.
std::shared_ptr<const SampledDefinition> SampledAssetCache::findDefinition(const std::string& key)
{
    const std::lock_guard scope(lock);
    const auto found = definitions.find(key);
    return found == definitions.end() ? nullptr : found->second;
}

void SampledAssetCache::storeDefinition(const std::string& key, std::shared_ptr<const SampledDefinition> definition)
{
    const std::lock_guard scope(lock);
    // Two threads may parse the same file at once. The later store wins, and the other thread's
    // pointer stays valid.
    definitions[key] = std::move(definition);
}

std::shared_ptr<const DecodedSamplePcm> SampledAssetCache::findSample(const std::string& key)
{
    const std::lock_guard scope(lock);
    const auto found = samples.find(key);
    if (found == samples.end())
        return nullptr;
    touch(key);
    return found->second;
}

void SampledAssetCache::storeSample(const std::string& key, std::shared_ptr<const DecodedSamplePcm> sample)
{
    const std::lock_guard scope(lock);
    samples[key] = std::move(sample);
    touch(key);
    // touch keeps one queue entry for each stored key, so queue and map hold the same keys:
    // storing a 65th key drops the one unused for longest. Holders of an evicted sample keep it
    // alive through their shared_ptr.
    while (recentSampleKeys.size() > maximumSamples)
    {
        samples.erase(recentSampleKeys.front());
        recentSampleKeys.pop_front();
    }
}

void SampledAssetCache::clear()
{
    const std::lock_guard scope(lock);
    definitions.clear();
    samples.clear();
    recentSampleKeys.clear();
}

// The caller must hold the lock; std::mutex is not recursive, so taking it here would deadlock.
// The linear search is bounded by maximumSamples.
void SampledAssetCache::touch(const std::string& key)
{
    if (const auto found = std::find(recentSampleKeys.begin(), recentSampleKeys.end(), key); found != recentSampleKeys.end())
        recentSampleKeys.erase(found);
    recentSampleKeys.push_back(key);
}

// ------------------------------------------------------------------ paths

std::string normalizeSfzPath(std::string_view path)
{
    // One pass: erasing one separator of a run at a time made a long run
    // (a damaged or hostile value) cost its length squared.
    std::string out;
    for (char c : trimmed(path))
    {
        if (c == '\\')
            c = '/';
        // Tested after the conversion, so a mixed run such as "\/" also becomes one slash. Parts
        // like "." and ".." stay in the path.
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    }
    // A leading slash stays: the path is absolute and must not be taken as
    // one under an asset root.
    return out;
}

std::string sampledAssetKey(std::string_view path)
{
    return tramelo::lowerAscii(normalizeSfzPath(path));
}

std::string resolveInstrumentAssetPath(std::string_view path)
{
    // An empty answer means no usable path, but a relative path found nowhere is answered with its
    // place in the fallback folder. A non-empty answer therefore does not prove that the file
    // exists, and callers must check.
    const auto raw = std::string(trimmed(path));
    // An absolute path names its own file and never a namesake under an asset root.
    if (isAbsoluteSfzPath(raw))
    {
        const auto text = juce::String::fromUTF8(normalizeSfzPath(raw).c_str());
        // "C:/kit.sfz" counts as absolute above on each platform, but JUCE accepts it only on
        // Windows, and a juce::File must not be built from a relative path.
        if (!juce::File::isAbsolutePath(text))
            return {};
        const juce::File file(text);
        return file.existsAsFile() ? stringOf(file) : std::string();
    }
    // These prefixes are looked up from the working directory, or from the home folder for "~". If
    // no file is there, the search goes on under the asset roots.
    if (startsWith(raw, "./") || startsWith(raw, "../") || startsWith(raw, "~"))
    {
        const auto text = juce::String::fromUTF8(raw.c_str());
        const auto file = juce::File::isAbsolutePath(text) ? juce::File(text)
                                                           : juce::File::getCurrentWorkingDirectory().getChildFile(text);
        if (file.existsAsFile())
            return stringOf(file);
    }

    const auto rel = normalizeSfzPath(path);
    if (rel.empty())
        return {};
    std::vector<std::string> candidates { rel };
    if (rel.find('#') != std::string::npos)
    {
        // The literal name is tried first, then the form with an encoded "#": "A#3.wav" is also
        // looked for as "A%233.wav".
        auto escaped = juce::String::fromUTF8(rel.c_str()).replace("#", "%23").toStdString();
        candidates.push_back(std::move(escaped));
    }

    // A candidate that climbs out of its root is not looked at.
    const auto existingInside = [](const juce::File& root, const juce::File& file) {
        return file.isAChildOf(root) && file.existsAsFile();
    };
    const auto root = getEngineAssetsRoot().trim();
    if (root.isNotEmpty())
    {
        const juce::File rootFolder(root);
        // The literal name is tried directly under the root and in the asset folder below it
        // before the escaped name is tried at all.
        for (const auto& candidate : candidates)
        {
            const auto text = juce::String::fromUTF8(candidate.c_str());
            if (const auto direct = rootFolder.getChildFile(text); existingInside(rootFolder, direct))
                return stringOf(direct);
            if (const auto nested = rootFolder.getChildFile(engineAssetFolderName).getChildFile(text);
                existingInside(rootFolder, nested))
                return stringOf(nested);
        }
    }
    // Without a published root the asset folder beside the engine library is
    // the only other place the application lays its assets out.
    const auto fallback = defaultEngineAssetsFolder();
    for (const auto& candidate : candidates)
        if (const auto file = fallback.getChildFile(juce::String::fromUTF8(candidate.c_str())); existingInside(fallback, file))
            return stringOf(file);
    return stringOf(fallback.getChildFile(juce::String::fromUTF8(rel.c_str())));
}

// ------------------------------------------------------------------ opcodes

SfzOpcodeMap parseSfzOpcodes(std::string_view text)
{
    // Works in two passes, because a value may contain spaces and ends only where the next name
    // begins: "sample=Grand Piano C4.wav key=60" gives "Grand Piano C4.wav" and "60". The price is
    // that a word followed by "=" inside a value starts a new opcode.
    text = cutComment(text);
    struct Match
    {
        std::size_t start, nameEnd;
    };
    std::vector<Match> matches;
    for (std::size_t i = 0; i < text.size();)
    {
        if (!isIdentifierStart(text[i]))
        {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && isIdentifierChar(text[j]))
            ++j;
        if (j < text.size() && text[j] == '=')
        {
            matches.push_back({ i, j });
            i = j + 1;
        }
        else
        {
            // No name starting inside this word can end at an "=" either: past
            // it, so a long word costs its length, not its length squared.
            i = j;
        }
    }
    SfzOpcodeMap opcodes;
    for (std::size_t m = 0; m < matches.size(); ++m)
    {
        const auto valueStart = matches[m].nameEnd + 1;
        const auto valueEnd = m + 1 < matches.size() ? matches[m + 1].start : text.size();
        const auto key = tramelo::lowerAscii(trimmed(text.substr(matches[m].start, matches[m].nameEnd - matches[m].start)));
        const auto value = trimmed(text.substr(valueStart, valueEnd - valueStart));
        // An opcode without a value is dropped, so an inherited value stays in force. When a name
        // is repeated on the line, the last one wins.
        if (!key.empty() && !value.empty())
            opcodes[key] = std::string(value);
    }
    return opcodes;
}

std::string sfzString(const SfzOpcodeMap& opcodes, const std::string& key)
{
    const auto found = opcodes.find(key);
    return found == opcodes.end() ? std::string() : found->second;
}

// Tries a plain number first and a note name second, so "60" and "c4" both give 60. The fallback
// covers a missing and an unreadable value alike, and the range is left to the caller.
double sfzNumber(const SfzOpcodeMap& opcodes, const std::string& key, double fallback)
{
    const auto found = opcodes.find(key);
    if (found == opcodes.end())
        return fallback;
    const auto text = trimmed(found->second);
    if (text.empty())
        return fallback;
    double value = 0.0;
    if (readPlainNumber(text, value))
        return value;
    // A quoted number is no note name: the letter test below refuses it.
    if (readNoteName(text, value))
        return value;
    return fallback;
}

// ------------------------------------------------------------------ parse

std::string confinedSampleFile(const SampledDefinition& definition, const SampledRegion& region)
{
    if (definition.sfzFolder.empty())
        return {};
    const auto resolved = resolveInstrumentAssetPath(region.samplePath);
    std::error_code error;
    if (resolved.empty() || !std::filesystem::is_regular_file(resolved, error))
        return {};
    // The test uses the path with links resolved, as sfzFolder has them, while the answer is the
    // path as it was found.
    return isInsideFolder(realPath(resolved), definition.sfzFolder) ? resolved : std::string();
}

void logSampledInstrument(const std::string& message)
{
    juce::Logger::writeToLog(juce::String::fromUTF8(message.c_str()));
}

std::shared_ptr<const SampledDefinition> parseSfzDefinition(std::string_view requested)
{
    const auto path = normalizeSfzPath(requested);
    if (path.empty())
        return nullptr;
    // Built from the requested path, so a hit needs no disk access, and a file changed on disk is
    // not read again until the cache is cleared.
    const auto key = tramelo::lowerAscii(path);
    auto& cache = SampledAssetCache::instance();
    if (auto hit = cache.findDefinition(key))
        return hit;

    const auto resolved = resolveInstrumentAssetPath(path);
    const auto file = fileFor(resolved);
    // Only a regular file is read, decided on what was opened: a folder, a
    // device or a FIFO named like an SFZ (even one swapped in after the path
    // was resolved, which would hold this read for ever) is missing.
    std::optional<std::string> bytes;
    // An exception while reading leaves bytes empty and ends as a missing file.
    try
    {
        if (! resolved.empty())
            bytes = tramelo::readFollowedRegularFile(resolved);
    }
    catch (const std::exception&)
    {
    }
    if (! bytes.has_value())
    {
        logSampledInstrument("iOS sampled instrument missing SFZ file: " + path);
        return nullptr;
    }
    // Decoded as JUCE reads text files: a byte-order mark names the encoding.
    const auto text = juce::String::createStringFromData(bytes->data(), static_cast<int>(bytes->size())).toStdString();
    if (text.empty())
    {
        logSampledInstrument("iOS sampled instrument SFZ file was empty: " + resolved);
        return nullptr;
    }

    SfzScopes scopes;
    std::size_t lineStart = 0;
    // Runs one step past the end, so a last line without a line break is parsed too.
    for (std::size_t i = 0; i <= text.size(); ++i)
    {
        if (i < text.size() && text[i] != '\n' && text[i] != '\r')
            continue;
        scopes.parseSfzLine(std::string_view(text).substr(lineStart, i - lineStart));
        // A carriage return and line feed together count as one break; either of them alone also
        // ends a line.
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }

    auto definition = std::make_shared<SampledDefinition>();
    definition->sourcePath = path;
    // Taken from global as it stands at the end of the file, with the same defaults and limits as
    // in regionFrom.
    definition->defaultAttackSeconds = std::clamp(sfzNumber(scopes.global, "ampeg_attack", 0.005), 0.0, 4.0);
    definition->defaultReleaseSeconds = std::clamp(sfzNumber(scopes.global, "ampeg_release", 0.35), 0.0, 12.0);

    definition->sfzFolder = realPath(stringOf(file.getParentDirectory())).string();
    // A region without a sample is left out: its joined path would name only a folder. Joining
    // starts from the normalised request, not the resolved file, so sample paths stay relative to
    // the asset folder.
    for (const auto& map : scopes.regions)
        if (!trimmed(sfzString(map, "sample")).empty())
            definition->regions.push_back(regionFrom(map, scopes.global, path));
    if (definition->regions.empty())
    {
        logSampledInstrument("iOS sampled instrument resolved zero playable regions for: " + path);
        return nullptr;
    }
    // Made const before it is stored, so nobody who finds it in the cache can change it.
    std::shared_ptr<const SampledDefinition> published = std::move(definition);
    cache.storeDefinition(key, published);
    return published;
}

} // namespace tramelo_engine
