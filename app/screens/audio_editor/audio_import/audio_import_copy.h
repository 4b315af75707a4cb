#pragma once

#include "app/screens/audio_editor/free_audio_file_path.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tramelo
{

// How an outside audio file becomes a file of the project: the name its copy
// gets in the project's audio folder, and the conversion that writes it. Pure
// or worker-side; the editor's import runs them.

// A file's base name without its extension, trimmed, percent-decoded when it
// holds a "%": the name a clip made from it shows.
std::string displayStemForFilePath(const std::filesystem::path& file);

// "<stem>.wav", else "<stem> #1.wav", "<stem> #2.wav", ...: the first name in
// audioFolder that no clip uses, no preserved clip's "fileName" names (without
// regard to case, since it may come back when its file does) and no file holds.
// Separators in the stem become "_": the copy always sits in audioFolder; white
// space at its start is dropped, as the document's reader would drop it. A
// name of a library copy's form is passed over: that copy's import would reuse
// the file, or write over it.
// A name another operation under way holds is passed over too (its copy may
// not be there yet).
std::filesystem::path chooseImportCopyPath(const std::filesystem::path& audioFolder, const std::string& displayStem,
                                           const AudioFolderNamesInUse& inUse);

// The one copy of an assistant's library file: "<stem>__<8 hex digits>.wav",
// the digits a 32-bit FNV-1a hash of the normalised source path over its
// UTF-16 code units, so one source always maps to one file; the stem is made
// safe as for any copy.
std::filesystem::path aiLibraryImportedAudioPath(const std::filesystem::path& audioFolder, const std::filesystem::path& source);

// "Recording {number}" (localised) with the smallest number from 1 that no
// clip's name already is.
std::string nextRecordingName(const std::function<bool(const std::string&)>& clipNamed,
                              const std::function<std::string(std::string_view)>& translate);

enum class ImportConversion
{
    converted,
    unreadable, // no audio format in its first bytes, or the tool failed: nothing written
    tooLong,    // its copy would pass the conversion's size limit: nothing written
};

// Blocks the calling thread: for a worker job. The source as a 48 kHz WAV at
// destination; the format is the one the file's own bytes show, and the copy
// appears there complete or not at all. A copy the disk did not take (full,
// read-only, ...) throws FileSystemError with the error number: the source
// may be fine.
ImportConversion convertForImport(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace tramelo
