/*
 * Runs resolveUndoAudioFile over a temporary project tree and checks which names lead to a file in
 * the project's audio folder and which throw EditorStateError. One table holds both outcomes: a
 * row with an expected name wants a path back, a row without one wants the throw and its message.
 */
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/undo_audio_file.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "RIFF";
}

TEST(UndoAudioFile, OnlyARegularFileInsideTheAudioFolderComesBack)
{
    testing::TemporaryFolder root;
    const auto project = root / "Song";
    touch(project / "audio" / "take.wav");
    // From the audio folder, a/../../b climbs to the project folder and lands on this file, so its
    // refusal is not down to a missing target.
    touch(project / "b");
    touch(project / "secret.wav");
    touch(root / "outside.wav");
    fs::create_directories(project / "audio" / "folder.wav");
    fs::create_symlink(root / "outside.wav", project / "audio" / "escape.wav");
    // Unlike escape.wav, this link's target lies in the audio folder. The path handed back keeps
    // the link's own name.
    fs::create_symlink(project / "audio" / "take.wav", project / "audio" / "alias.wav");

    struct Case
    {
        std::string fileName;
        std::string resolvesTo;   // empty: refused
    };
    for (const auto& c : { Case { "take.wav", "take.wav" }, Case { " take.wav\t", "take.wav" }, Case { "alias.wav", "alias.wav" },
                           Case { "../../x.wav", "" }, Case { "../secret.wav", "" }, Case { (root / "outside.wav").string(), "" },
                           Case { "a/../../b", "" }, Case { "a\\..\\b", "" }, Case { "escape.wav", "" },
                           Case { "folder.wav", "" }, Case { "gone.wav", "" }, Case { "", "" }, Case { "..", "" } })
    {
        SCOPED_TRACE(c.fileName);
        if (! c.resolvesTo.empty())
        {
            EXPECT_EQ(resolveUndoAudioFile(project, c.fileName), project / "audio" / c.resolvesTo);
            continue;
        }
        try
        {
            resolveUndoAudioFile(project, c.fileName);
            ADD_FAILURE() << "resolved";
        }
        catch (const EditorStateError& error)
        {
            // The message quotes the name as it was passed in.
            EXPECT_EQ(std::string(error.what()), "Missing audio file for undo history: " + c.fileName);
        }
    }

    // No project folder yet: nothing can be found.
    EXPECT_THROW(resolveUndoAudioFile({}, "take.wav"), EditorStateError);
}

} // namespace
} // namespace tramelo
