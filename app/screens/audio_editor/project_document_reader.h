#pragma once

#include "app/core/json_result.h"
#include "app/screens/audio_editor/project_model.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tramelo
{

// What reading a document needs to know about the editor and the machine.
struct ProjectReadContext
{
    using FileCheck = std::function<bool(const std::filesystem::path&)>;

    // audioFileExists tells whether a clip's resolved audio file exists; a
    // clip whose file is missing is kept aside as missing media. Throws
    // std::invalid_argument without it: with none, a missing file would be
    // admitted as if it were there and go unreported.
    explicit ProjectReadContext(FileCheck audioFileExists);

    std::filesystem::path projectFolder;
    double currentTempoBpm = 120.0;
    std::string currentProjectName = "Untitled Project";
    std::int64_t nowMicros = 0;
    bool producerCaptureOffered = true;
    bool canMutateProject = true;

    const FileCheck& audioFileExists() const noexcept { return fileExists; }

private:
    FileCheck fileExists;
};

struct LoadedProjectDocument
{
    ProjectModel project;
    // The saved row chains by the row each resolved to: rows without an id
    // yet (older files) share the id -1, so the chains by id cannot tell them apart.
    std::map<std::size_t, EffectChain> rowEffectsByRow;
    std::map<std::size_t, EffectChain> leadRowOwnEffectsByRow;
    std::int64_t version = 1;   // as stored; decides the legacy gain rule
    Json undoHistory;           // null when the document has none
    std::string bundledDemoAssetPath;
};

// Applies the document's reading rules. Clips that cannot be admitted (no
// file reference, a reference outside the project, an audio file that is
// missing) become preserved entries. A value of the wrong JSON type fails
// the whole read with a message; nothing throws.
JsonResult<LoadedProjectDocument> readProjectDocument(const Json& document, const ProjectReadContext& context);

// The same from text; malformed or too deeply nested text fails.
JsonResult<LoadedProjectDocument> readProjectDocumentText(std::string_view text, const ProjectReadContext& context);

} // namespace tramelo
