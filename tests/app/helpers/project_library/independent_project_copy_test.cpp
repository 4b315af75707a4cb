/*
 * Tests copying a project into an independent one: rendered audio becomes the copy's own, a
 * refused copy leaves nothing behind, and a pending save of the source is included. The fixture
 * builds one source project whose compatibility services are stubs, each switched by a flag, so a
 * test can make a single condition fail. Results are judged by the documents and folders on disk,
 * and by a log that records which comment snapshot was validated.
 */
#include "app/helpers/project_library/independent_project_copy.h"

#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_library_services.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <gtest/gtest.h>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

// Records which snapshot the copy validated.
class RecordingSnapshot : public ProjectCommentsPortableSnapshot
{
public:
    explicit RecordingSnapshot(std::shared_ptr<std::vector<std::string>> log, std::string name, bool relocates)
        : calls(std::move(log)), label(std::move(name)), offersRelocation(relocates)
    {
    }

    void validateFor(const fs::path&) const override { calls->push_back(label + " validateFor"); }
    void validateProject(const Json&) const override {}
    bool hasThreads() const override { return true; }
    // Hands out a second snapshot that shares the log under the label "relocated", so the log
    // shows which of the two the copy used. That one offers no further relocation and returns
    // null.
    std::shared_ptr<const ProjectCommentsPortableSnapshot> withClipLocationsUnavailable() const override
    {
        return offersRelocation ? std::make_shared<RecordingSnapshot>(calls, "relocated", false) : nullptr;
    }

private:
    std::shared_ptr<std::vector<std::string>> calls;
    std::string label;
    bool offersRelocation;
};

// A project played through rendered audio: "synth.wav" exists only as the
// compatibility rendering "synth_render.wav".
class IndependentCopyTest : public ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        // Saved before the stubs replace the shared services, which TearDown restores.
        saved = ProjectLibraryServices::current();
        signIn("u1");
        source = makeProject(ProjectManager::ownedProjectsDirectory("u1") / "Song",
                             { { "name", "Song" }, { "libraryAccountId", "u1" }, { "compatibility", { { "variant", "audio" } } },
                               { "tracks", Json::array({ { { "fileName", "synth.wav" } }, { { "fileName", "vocal.wav" } } }) } });
        writeText(source / "audio" / "vocal.wav", "vocal");
        writeText(source / "compatibility" / "audio" / "synth_render.wav", "render");
        writeText(source / "compatibility" / "project.json", "{}");

        auto& services = ProjectLibraryServices::current();
        services.compatibilityIsCurrent = [this](const fs::path&) { return projectionCurrent; };
        services.resolveCompatibilityForOpen = [this](const fs::path& folder) -> std::optional<Json> {
            if (! opensWithCompatibleAudio)
                return std::nullopt;
            // Hands back the source's document unchanged. Replacing the file names is left to the
            // copy.
            return ProjectManager::readProjectJsonNow(folder);
        };
        services.resolveCompatibilityAudioFile = [](const fs::path& folder, const std::string& name) -> std::optional<fs::path> {
            return name == "synth.wav" ? folder / "compatibility" / "audio" / "synth_render.wav" : folder / "audio" / name;
        };
        services.promoteAudioForEditedCopy = [this](const fs::path& copy, const std::vector<fs::path>& files) {
            std::map<std::string, fs::path> promoted;
            for (const auto& file : files)
            {
                // Takes only files lying directly in compatibility/audio. For "audio/vocal.wav"
                // the parent matches but the grandparent is the project folder, so it is skipped.
                // With promotes off, the result is empty.
                if (file.parent_path().filename() != "audio" || file.parent_path().parent_path().filename() != "compatibility" || ! promotes)
                    continue;
                fs::copy_file(file, copy / "audio" / file.filename());
                // Keyed by the normalized source path, so a lookup has to use the same form. The
                // file keeps its name, which is why the copy's track ends up as
                // "synth_render.wav".
                promoted[file.lexically_normal().string()] = copy / "audio" / file.filename();
            }
            return promoted;
        };
    }

    void TearDown() override
    {
        ProjectLibraryServices::current() = saved;
        ProjectLibraryTest::TearDown();
    }

    // Returns whatever lies in the account's projects directory, so a half-made copy would show up
    // as well.
    std::vector<fs::path> folders()
    {
        std::vector<fs::path> result;
        for (const auto& entry : fs::directory_iterator(ProjectManager::ownedProjectsDirectory("u1")))
            result.push_back(entry.path());
        return result;
    }

    ProjectLibraryServices saved;
    fs::path source;
    bool projectionCurrent = true;
    bool opensWithCompatibleAudio = true;
    bool promotes = true;
};

TEST_F(IndependentCopyTest, CompatibleAudioBecomesTheCopysOwnAudio)
{
    const auto calls = std::make_shared<std::vector<std::string>>();
    const auto policy = DawProjectAccessPolicy::local();
    const auto copy = awaitTask(saveIndependentDawProjectCopy(*policy, std::make_shared<RecordingSnapshot>(calls, "original", true), source, true));

    const auto document = readJson(copy / "project.json");
    EXPECT_EQ(document["tracks"][0]["fileName"], "synth_render.wav");
    EXPECT_EQ(document["tracks"][1]["fileName"], "vocal.wav");
    // Each track must name a file the copy holds itself. A document still pointing at "synth.wav"
    // would fail here, as that file exists nowhere.
    for (const auto& track : document["tracks"])
        EXPECT_TRUE(fs::is_regular_file(copy / "audio" / track["fileName"].get<std::string>()));
    EXPECT_FALSE(document.contains("compatibility"));
    EXPECT_FALSE(fs::exists(copy / "compatibility"));
    EXPECT_EQ(document["name"], "Song Copy");
    EXPECT_EQ(document["libraryAccountId"], "u1");
    // Without this check an empty log would let the loop below pass without testing anything.
    ASSERT_FALSE(calls->empty());
    for (const auto& call : *calls)
        EXPECT_EQ(call, "relocated validateFor") << "clip-anchored comments lose their location";
}

TEST_F(IndependentCopyTest, WithoutUsableCompatibleAudioNoCopyIsLeft)
{
    struct Case
    {
        const char* label;
        bool current;
        bool opens;
        bool promotes;
        std::string error;
    };
    const std::string needsAudio = "This project needs current compatible audio before it can be copied for editing.";
    // Each row turns off one flag. The first two stop the copy before any audio is taken over,
    // while the third fails once the rendered file is found missing from the promoted ones.
    for (const auto& c : std::vector<Case> { { "projection out of date", false, true, true, needsAudio },
                                             { "does not open with compatible audio", true, false, true, needsAudio },
                                             { "rendered audio not promoted", true, true, false, "An asset required by this copy is missing." } })
    {
        projectionCurrent = c.current;
        opensWithCompatibleAudio = c.opens;
        promotes = c.promotes;
        const auto policy = DawProjectAccessPolicy::local();
        try
        {
            awaitTask(saveIndependentDawProjectCopy(*policy, nullptr, source, true));
            ADD_FAILURE() << c.label << ": copied";
        }
        catch (const std::exception& error)
        {
            EXPECT_EQ(std::string(error.what()), c.error) << c.label;
        }
        // The source alone may remain, so whatever the copy had begun must be cleared away before
        // the error gets out.
        EXPECT_EQ(folders(), std::vector<fs::path> { source }) << c.label;
    }

    const auto denied = DawProjectAccessPolicy::denied();
    // Asked for without compatible audio, so the denial comes from the policy and not from the
    // projection.
    EXPECT_THROW(awaitTask(saveIndependentDawProjectCopy(*denied, nullptr, source, false)), ProjectAccessDenied);
    EXPECT_EQ(folders(), std::vector<fs::path> { source });
}

// The source's exit save waits (for the session's start, the audio's pause)
// before it takes the source's section to write. Registered before the copy
// starts, or as it starts (after it looked for a save, before it holds the
// section), the copy neither waits for it while holding the section, which
// that save would queue behind, nor misses what it writes.
TEST_F(IndependentCopyTest, TheCopyHasWhatThePendingExitSaveWritesAndNeverHoldsTheSourceAgainstIt)
{
    // These copies do not ask for compatible audio, so an outdated projection must not stop them.
    projectionCurrent = false;
    const auto exitSave = [](async::Task<> mayWrite, fs::path folder, Json document) -> async::Task<> {
        co_await mayWrite;
        auto writing = ProjectManager::writeProjectJson(folder, std::move(document));
        co_await writing;
    };
    int saveNumber = 0;
    for (const bool asTheCopyStarts : { false, true })
    {
        const auto label = asTheCopyStarts ? "registered as the copy starts" : "registered before the copy";
        async::Completer<> mayWrite;
        auto edited = readJson(source / "project.json");
        // The number rises with each round, so the second cannot pass on what the first one wrote,
        // nor on the default 0.
        edited["savedOnExit"] = ++saveNumber;
        // The coroutine receives its own copies of the folder and document, so it does not depend
        // on this round's variables once it is suspended.
        const auto registerSave = [&] { ProjectFileOperations::retainBackgroundSave(source, exitSave(mayWrite.task(), source, edited)); };

        const auto policy = DawProjectAccessPolicy::local();
        if (! asTheCopyStarts)
            registerSave();
        const auto copying = saveIndependentDawProjectCopy(*policy, nullptr, source, false);
        if (asTheCopyStarts)
            registerSave();
        // Lets the copy and the save go as far as they can while the save may not write yet. A
        // copy that held the source's section at this point would block that save for good.
        ASSERT_TRUE(settle()) << label;
        mayWrite.complete();
        // Running until done turns a deadlock into a failed assertion with a label.
        ASSERT_TRUE(runUntil([&] { return copying.isDone(); })) << label << ": the copy and the save wait for each other";

        const auto copy = copying.outcome().value();
        // The copy must carry the saved value, and the source must too, which shows the save
        // itself was not lost.
        EXPECT_EQ(readJson(copy / "project.json").value("savedOnExit", 0), saveNumber) << label;
        EXPECT_EQ(readJson(source / "project.json").value("savedOnExit", 0), saveNumber) << label;
    }
}

} // namespace
} // namespace tramelo::testing
