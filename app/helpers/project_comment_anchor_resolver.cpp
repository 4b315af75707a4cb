/*
 * Gives each clip entry that is an object an id unique in the list, keeping a usable one and
 * replacing the rest. A first pass collects the ids present; a second walks the entries in order
 * and derives new ids by hashing the project, the position and the entry. Nothing random goes in,
 * so the same list gives the same ids, and an id once written is kept on the next call.
 */
#include "app/helpers/project_comment_anchor_resolver.h"

#include "app/core/sha.h"
#include "app/core/text_units.h"
#include "app/core/uuid.h"

#include <algorithm>
#include <set>

namespace tramelo
{

namespace
{
constexpr std::size_t maxClipIdUtf16Units = 256;

bool hasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast, where char is signed, the bytes of an accented UTF-8 letter would be
        // negative and count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        return lowerAsciiChar(a) == lowerAsciiChar(b);
    });
}

// For a cloud project the id must not depend on key order or on WAV versus FLAC audio.
Json canonicalCloudEntry(const Json& entry)
{
    auto copy = entry;
    if (auto it = copy.find("fileName"); it != copy.end() && it->is_string())
    {
        auto name = it->get<std::string>();
        for (const std::string ending : { ".wav", ".flac" })
            if (endsWithIgnoringCase(name, ending))
            {
                // Kick.WAV and Kick.flac both become Kick.audio.
                name = name.substr(0, name.size() - ending.size()) + ".audio";
                break;
            }
        *it = name;
    }
    return jsonWithSortedKeys(copy);
}
} // namespace

void normalizeCommentClipIdentities(Json& clipEntries, const std::string& projectId, const std::optional<std::string>& cloudProjectId)
{
    if (! clipEntries.is_array())
        return;
    const auto cloudId = cloudProjectId.has_value() ? trimmed(*cloudProjectId) : std::string();

    std::set<std::string> existing;
    for (const auto& entry : clipEntries)
        if (entry.is_object())
            if (auto id = trimmed(jsonTextAt(entry, "clipId")); ! id.empty())
                existing.insert(id);

    std::set<std::string> used;
    for (std::size_t index = 0; index < clipEntries.size(); ++index)
    {
        auto& entry = clipEntries[index];
        if (! entry.is_object())
            continue;
        const auto id = trimmed(jsonTextAt(entry, "clipId"));
        // Of two entries with the same id, the first keeps it and the later one gets a new id.
        if (! id.empty() && utf16Length(id) <= maxClipIdUtf16Units && ! hasControlCharacter(id) && used.count(id) == 0)
        {
            used.insert(id);
            continue;
        }
        Json seed = Json::object();
        seed["project"] = cloudId.empty() ? projectId : "tramelo:cloud-project:" + cloudId;
        seed["index"] = index;
        seed["entry"] = cloudId.empty() ? entry : canonicalCloudEntry(entry);
        auto candidate = sha256Hex(encodeJsonText(seed));
        // A clash is hashed again from the clashing id, so the result stays repeatable. Testing
        // existing also protects the ids of entries further down the list.
        do
            candidate = uuidV5(uuidNamespaceUrl, "tramelo-comment-clip:" + candidate);
        while (existing.count(candidate) > 0 || used.count(candidate) > 0);
        entry["clipId"] = candidate;
        used.insert(candidate);
    }
}

} // namespace tramelo
