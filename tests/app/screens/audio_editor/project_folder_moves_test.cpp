/*
 * Sends single file paths through two chained folder moves and compares each with where the file
 * should be now, then runs one path with no moves at all.
 */
#include "app/screens/audio_editor/project_folder_moves.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(ProjectFolderMovesTest, FilesInsideAMovedFolderFollowEveryMove)
{
    // The second move starts where the first ends, so a path stored under Song needs both, in
    // order: Song to Night Drive, then Night Drive to Dawn.
    const std::vector<ProjectFolderMove> moves { { "/projects/Song", "/projects/Night Drive" },
                                                 { "/projects/Night Drive", "/projects/Dawn" } };
    struct Case { const char* file; const char* now; };
    // The dotted path expects a normalised answer. Song 2 and Songs share their opening letters
    // with Song, so a plain string prefix test would wrongly move them.
    const Case cases[] = {
        { "/projects/Song/audio/kick.wav", "/projects/Dawn/audio/kick.wav" },           // before both moves
        { "/projects/Night Drive/audio/kick.wav", "/projects/Dawn/audio/kick.wav" },    // between them
        { "/projects/Dawn/audio/kick.wav", "/projects/Dawn/audio/kick.wav" },           // after them
        { "/projects/Song/compatibility/audio/r/a.wav", "/projects/Dawn/compatibility/audio/r/a.wav" },
        { "/projects/Song/./audio/../audio/kick.wav", "/projects/Dawn/audio/kick.wav" },
        { "/projects/Song 2/audio/kick.wav", "/projects/Song 2/audio/kick.wav" },       // a sibling of a like name
        { "/projects/Songs/audio/kick.wav", "/projects/Songs/audio/kick.wav" },
        { "/elsewhere/kick.wav", "/elsewhere/kick.wav" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(followProjectFolderMoves(c.file, moves), std::filesystem::path(c.now)) << c.file;
    EXPECT_EQ(followProjectFolderMoves("/projects/Song/audio/kick.wav", {}), "/projects/Song/audio/kick.wav");
}

} // namespace
} // namespace tramelo
