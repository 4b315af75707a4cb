#pragma once

// The worker half of the project load: the document as read from disk turned
// into the decoded form the load applies on the message thread. Any thread.

#include "app/core/json_text.h"
#include "app/screens/audio_editor/project_document_reader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

inline constexpr std::string_view projectLoadFailedPrefix = "Project load failed: ";

// What the worker hands back: the document in use and its decoded form.
struct DecodedProject
{
    Json document;
    LoadedProjectDocument loaded;
    std::int64_t version = 1;
    std::string commentMusicDigest;
    std::vector<Json> savedRows;
    // The migration of rows without kinds put rows of their own in between
    // (or made the rows), or made a row an instrument row: the saved rows no
    // longer stand at their places or hold what they held.
    bool rowsMovedByMigration = false;

    // The saved clip entries, migrated: kept once, in the document, since a
    // copy of a large project's list cost as much as reading it.
    const Json& tracks() const { return document.at("tracks"); }
};

// Hashes, migrates and reads the document. A value of the wrong type throws,
// before the editor or the engine has been touched.
DecodedProject decodeProjectDocument(Json document, ProjectReadContext context);

} // namespace tramelo
