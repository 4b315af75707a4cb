#include "app/screens/audio_editor/project_audio_reference.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tramelo
{
namespace
{

TEST(ProjectAudioReferenceTest, StoredNames)
{
    const std::filesystem::path folder = "/projects/song";
    EXPECT_EQ(persistedAudioFileName("/projects/song/audio/kick.wav", folder), "kick.wav");
    EXPECT_EQ(persistedAudioFileName("/elsewhere/drive/kick.wav", folder), "kick.wav");
    EXPECT_EQ(persistedAudioFileName("/projects/song/compatibility/audio/r/a b.wav", folder), "compatibility/audio/r/a b.wav");
    EXPECT_EQ(persistedAudioFileName("/projects/song/compatibility/other.wav", folder), "other.wav");
    EXPECT_EQ(persistedAudioFileName("", folder), "");
}

TEST(ProjectAudioReferenceTest, ResolvedReferencesStayInsideTheProject)
{
    const std::filesystem::path folder = "/projects/song";
    struct Case { const char* reference; const char* resolved; };
    const Case cases[] = {
        { "kick.wav", "/projects/song/audio/kick.wav" },
        { "/etc/passwd", "/projects/song/audio/passwd" },
        { "C:\\Users\\me\\take.wav", "/projects/song/audio/take.wav" },
        { "../../secret.wav", "/projects/song/audio/secret.wav" },
        { "compatibility/audio/r/a.wav", "/projects/song/compatibility/audio/r/a.wav" },
        { "compatibility\\audio\\b.wav", "/projects/song/compatibility/audio/b.wav" },
        { "compatibility/audio/../../../x.wav", "/projects/song/audio/x.wav" },
        // The folder is judged after "." and "name/.." steps are folded.
        { "./compatibility/audio/x.wav", "/projects/song/compatibility/audio/x.wav" },
        { "compatibility/audio/sub/../x.wav", "/projects/song/compatibility/audio/x.wav" },
        { "compatibility\\audio\\sub\\..\\y.wav", "/projects/song/compatibility/audio/y.wav" },
        { "compatibility/audio/../other/z.wav", "/projects/song/audio/z.wav" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveAudioFile(folder, c.reference), std::filesystem::path(c.resolved)) << c.reference;
    // A NUL would end the name the file system sees before the name kept.
    using namespace std::string_literals;
    for (const auto& reference : { ".."s, "."s, "a/.."s, ""s, "compatibility/audio/.."s, "kick\0.wav"s, "kick.wav\0"s,
                                   "compatibility/audio/a\0/b.wav"s })
        EXPECT_FALSE(resolveAudioFile(folder, reference).has_value()) << reference;
}

// Stored names are read trimmed; a padded bare name stands for its own file
// only while no file of the trimmed name is there and its own is.
TEST(ProjectAudioReferenceTest, APaddedBareNameFallsBackToItsOwnFileOnly)
{
    const std::filesystem::path folder = "/projects/song";
    const std::set<std::filesystem::path> files { folder / "audio" / " pad.wav", folder / "audio" / " both.wav",
                                                  folder / "audio" / "both.wav", folder / "audio" / " .",
                                                  folder / "audio" / "take.wav " };
    const auto exists = [&files](const std::filesystem::path& file) { return files.contains(file); };
    struct Case { const char* stored; const char* resolved; };   // resolved empty: none
    const Case cases[] = {
        { " pad.wav", "/projects/song/audio/ pad.wav" },
        { " both.wav", "/projects/song/audio/both.wav" },      // the trimmed name's file wins
        { " gone.wav ", "/projects/song/audio/gone.wav" },     // neither there: the trimmed name's, as missing
        { "pad.wav", "/projects/song/audio/pad.wav" },         // nothing to fall back to
        { "dir/take.wav ", "/projects/song/audio/take.wav" },  // not a bare name
        { " .", "" },                                          // a trimmed name that names nothing has no fall-back
    };
    for (const auto& c : cases)
    {
        const auto resolved = resolveStoredAudioFile(folder, c.stored, exists);
        if (*c.resolved == '\0')
            EXPECT_FALSE(resolved.has_value()) << '"' << c.stored << '"';
        else
            EXPECT_EQ(resolved, std::filesystem::path(c.resolved)) << '"' << c.stored << '"';
    }
}

} // namespace
} // namespace tramelo
