#include "app/screens/audio_editor/project_audio_reference.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tramelo
