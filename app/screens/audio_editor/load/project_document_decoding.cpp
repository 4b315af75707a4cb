#include "app/screens/audio_editor/load/project_document_decoding.h"

#include "app/core/json_fields.h"
#include "app/core/sha.h"
#include "app/screens/audio_editor/project_load_migrations.h"

#include <algorithm>
#include <future>
#include <stdexcept>
#include <system_error>

namespace tramelo
{
namespace
{
std::string withoutLoadFailedPrefix(std::string message)
{
    if (message.rfind(projectLoadFailedPrefix, 0) == 0)
        message.erase(0, projectLoadFailedPrefix.size());
    return message;
}

// The digest of the JSON encoding, streamed: the text of a large project is never built.
std::string jsonTextDigest(const Json& document)
{
    Sha256Hasher hasher;
    writeJsonText(document, [&hasher](std::string_view piece) { hasher.add(piece); });
    return hasher.finishHex();
}
} // namespace

// Runs on a worker: hashing, migrating and decoding a large document would
// stall the editor. A value of the wrong type throws here, before the editor
// or the engine has been touched.
DecodedProject decodeProjectDocument(Json document, ProjectReadContext context)
{
    requireObject(document, "A project document");
    DecodedProject decoded;
    decoded.version = integerField(document, "version").value_or(1);

    Json rows = Json::array();
    const auto* storedRows = arrayField(document, "rows");
    // Read before the migration below may replace it: a clip list that is no
    // list fails the load instead of opening an empty project over it.
    const auto* storedTracks = arrayField(document, "tracks");
    if (storedRows != nullptr)
        for (const auto& row : *storedRows)
            if (row.is_object())
                rows.push_back(row);
    // A document that is read as it was stored is hashed on a thread of its
    // own meanwhile: the digest took as long as the reading. Anything else
    // is hashed before it changes.
    const bool readAsStored = storedRows != nullptr && storedRows->size() == rows.size() && storedTracks != nullptr
                              && ! needsLegacyInstrumentRowMigration(rows);
    std::future<std::string> digesting;
    if (readAsStored)
    {
        try
        {
            digesting = std::async(std::launch::async, [&document] { return jsonTextDigest(document); });
        }
        catch (const std::system_error&)
        {
            // No thread to spare: hashed here instead.
        }
    }
    // Before a missing id is assigned or the opening is stamped, so two
    // openings of an unchanged file agree.
    if (! digesting.valid())
        decoded.commentMusicDigest = jsonTextDigest(document);

    bool migrated = false;
    if (! readAsStored)
    {
        // The rows' place first, as when both are written below; the clip
        // list is migrated where it is.
        document["rows"] = Json::array();
        auto& tracks = document["tracks"];
        if (! tracks.is_array())
            tracks = Json::array();
        // Row states and chains name their rows by position: inserted instrument rows move them too.
        const auto byPosition = [&document](const char* key) {
            const auto found = document.find(key);
            return found != document.end() ? &*found : nullptr;
        };
        const auto savedCount = rows.size();
        migrated = migrateLegacyInstrumentRows(rows, tracks, {}, { byPosition("rowStates"), byPosition("rowEffects") });
        // A row made an instrument row in place moves no row, but a saved
        // step may still put audio clips on it.
        const auto madeInstrumentRow = std::any_of(rows.begin(), rows.end(), [](const Json& row) {
            const auto* kind = presentField(row, "kind");
            return kind != nullptr && *kind == "instrument";
        });
        decoded.rowsMovedByMigration = migrated && (rows.size() != savedCount || madeInstrumentRow);
        document["rows"] = rows;
    }

    // The reader's gain rules follow the version as stored, so it reads
    // before the migration's version is written.
    auto read = readProjectDocument(document, context);
    if (digesting.valid())
        decoded.commentMusicDigest = digesting.get();
    if (! read.ok())
        throw std::runtime_error(withoutLoadFailedPrefix(read.error()));
    decoded.loaded = std::move(read.value());
    if (migrated)
        document["version"] = 6;

    for (auto& row : rows)
        decoded.savedRows.push_back(std::move(row));
    decoded.document = std::move(document);
    return decoded;
}

} // namespace tramelo
