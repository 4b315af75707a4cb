#pragma once

// The editor's screen offscreen on an engine behind the real channel, sized
// like the goldens (1440 x 900), on a project folder the test writes.

#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/ui/media_settings.h"
#include "app/ui/scaffold_messenger.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <fstream>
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
        screen.reset();
        settle();
        forgetEarlierEditors();
    }

    void writeProjectRows(const std::vector<RowSpec>& rows)
    {
        Json list = Json::array();
        for (std::size_t i = 0; i < rows.size(); ++i)
            list.push_back(Json { { "rowId", static_cast<int>(i) + 1 }, { "name", rows[i].name }, { "kind", rows[i].kind },
                                  { "color", rows[i].color } });
        std::ofstream(folder.path() / "project.json")
            << Json { { "name", "Morning Sketch" }, { "tracks", Json::array() }, { "rows", list } }.dump();
    }

    void writeProject(const std::vector<std::string>& rowNames)
    {
        std::vector<RowSpec> rows;
        for (const auto& name : rowNames)
            rows.push_back({ name });
        writeProjectRows(rows);
    }

    // The screen on a messenger, sized like the goldens; its first frame starts the session.
    AudioEditorScreen& open(bool finishStartup = true)
    {
        EditorOpening opening;
        opening.projectDir = folder.path();
        screen = std::make_unique<AudioEditorScreen>(std::move(opening), AudioEditorScreenState2::Services {}, EditorLifecycleHooks {},
                                                     EditorAppLifecycleHooks {},
                                                     [](const juce::Component&) { return unansweredDialogs(); });
        messenger.setPage(screen.get());
        messenger.setBounds(0, 0, 1440, 900);
        frames.renderFrame();
        if (finishStartup)
            EXPECT_TRUE(finish(screen->getState().editorSessionCompletion()).succeeded());
        EXPECT_TRUE(settle());
        return *screen;
    }

    TemporaryFolder folder;
    ProjectLoadEngineDouble engine;
    std::unique_ptr<ui::ScopedMediaSettings> media;
    ui::ScaffoldMessenger messenger;
    std::unique_ptr<AudioEditorScreen> screen;
};

} // namespace tramelo::testing
