#pragma once

// The editor's screen offscreen on an engine behind the real channel, sized
// like the goldens (1440 x 900), on a project folder the test writes.

#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/ui/media_settings.h"
#include "app/ui/scaffold_messenger.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "app/widgets/editor_add_menu_ui.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "tests/support/find_view.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo::testing
{

class EditorScreenTest : public FakeEngineTest
{
protected:
    struct RowSpec
    {
        std::string name;
        std::string kind = "audio";
        std::int64_t color = 0;
        std::string groupId {};
    };

    void SetUp() override
    {
        FakeEngineTest::SetUp();
        ui::TypefaceSetup::install();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        engine.install(engineChannel());
        forgetEarlierEditors();
    }

    void TearDown() override
    {
        closeEditor();
        ui::Translation::setLanguage("en");
        media.reset();
        FakeEngineTest::TearDown();
    }

    static void forgetEarlierEditors()
    {
        auto& wide = AudioEditorScreenState2::processWide();
        wide.pendingEngineShutdown.reset();
        wide.pendingBackgroundLeave.reset();
    }

    // The editor gone and a fresh engine, as before the next open.
    void closeEditor()
    {
        onRefresh = {};
        screen.reset();
        settle();
        forgetEarlierEditors();
    }

    void writeProjectRows(const std::vector<RowSpec>& rows)
    {
        Json list = Json::array();
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            list.push_back(Json { { "rowId", static_cast<int>(i) + 1 }, { "name", rows[i].name }, { "kind", rows[i].kind },
                                  { "color", rows[i].color } });
            if (! rows[i].groupId.empty())
                list.back()["groupId"] = rows[i].groupId;
        }
        std::filesystem::create_directories(projectDir());
        std::ofstream(projectDir() / "project.json")
            << Json { { "name", "Morning Sketch" }, { "tracks", Json::array() }, { "rows", list } }.dump();
    }

    void writeProject(const std::vector<std::string>& rowNames)
    {
        std::vector<RowSpec> rows;
        for (const auto& name : rowNames)
            rows.push_back({ name });
        writeProjectRows(rows);
    }

    // The screen on a messenger, sized like the goldens, after its first
    // frame, which has started its session.
    AudioEditorScreen& startOpening()
    {
        EditorOpening opening;
        opening.projectDir = projectDir();
        AudioEditorScreenState2::Services services;
        services.refreshAudioEditorView = [this] {
            if (onRefresh)
                onRefresh();
        };
        screen = std::make_unique<AudioEditorScreen>(std::move(opening), std::move(services), EditorLifecycleHooks {},
                                                     EditorAppLifecycleHooks {},
                                                     [](const juce::Component&) { return unansweredDialogs(); });
        messenger.setPage(screen.get());
        messenger.setBounds(0, 0, 1440, 900);
        runFrame();
        return *screen;
    }

    // The screen opened, its session ended and the loop quiet.
    AudioEditorScreen& open(bool finishStartup = true)
    {
        startOpening();
        if (finishStartup)
            EXPECT_TRUE(finish(screen->getState().editorSessionCompletion()).succeeded());
        EXPECT_TRUE(settle());
        return *screen;
    }

    static juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0, &c, &c, now, at, now, 1, false);
    }

    // A press and release in the middle of the view found by its id.
    void tap(const juce::String& id)
    {
        auto* view = findViewWithId(*screen, id);
        ASSERT_NE(view, nullptr) << id;
        // A menu row takes presses on its button, which spans the row.
        if (auto* row = dynamic_cast<widgets::EditorAddMenuAction*>(view))
            view = &row->getButton();
        const auto centre = view->getLocalBounds().toFloat().getCentre();
        view->mouseDown(mouseAt(*view, centre));
        view->mouseUp(mouseAt(*view, centre));
        EXPECT_TRUE(settle());
    }

    // The project's folder: the test's folder, or a folder of that name in it.
    std::filesystem::path projectDir() const { return projectFolderName.empty() ? folder.path() : folder.path() / projectFolderName; }

    TemporaryFolder folder;
    std::string projectFolderName;
    ProjectLoadEngineDouble engine;
    std::unique_ptr<ui::ScopedMediaSettings> media;
    ui::ScaffoldMessenger messenger;
    // Hears each refresh of the screen's view, as it ends.
    std::function<void()> onRefresh;
    std::unique_ptr<AudioEditorScreen> screen;
};

} // namespace tramelo::testing
