#include "app/screens/projects/project_editor_placeholder.h"

#include "app/helpers/project_manager.h"
#include "app/screens/audio_editor/editor_background_route.h"
#include "app/ui/navigator.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/tramelo_shell_round_button.h"

namespace tramelo
{
namespace
{
async::Task<> readDocument(std::shared_ptr<ProjectEditorPlaceholder*> alive, std::filesystem::path folder)
{
    juce::String name = juce::String::fromUTF8(folder.filename().string().c_str());
    juce::StringArray rows;
    try
    {
        const auto document = co_await ProjectManager::readProjectJson(folder);
        if (document.contains("name") && document["name"].is_string())
            name = juce::String::fromUTF8(document["name"].get<std::string>().c_str());
        if (document.contains("rows") && document["rows"].is_array())
            for (const auto& row : document["rows"])
                if (row.is_object() && row.contains("name") && row["name"].is_string())
                    rows.add(juce::String::fromUTF8(row["name"].get<std::string>().c_str()));
    }
    catch (...)
    {
        // An unreadable document still shows the folder's name.
    }
    if (*alive != nullptr)
        (*alive)->showDocumentFromRead(std::move(name), std::move(rows));
}
} // namespace

ProjectEditorPlaceholder::ProjectEditorPlaceholder(ProjectEditorHandOff handOffToShow)
    : handOff(std::move(handOffToShow)), alive(std::make_shared<ProjectEditorPlaceholder*>(this))
{
    setComponentID("project_editor_placeholder");
    setOpaque(true);
    widgets::TrameloShellRoundButton::Options back;
    back.iconAsset = "assets/app_shell/popover_close.svg";
    back.tooltip = ui::tr("Back");
    back.onPressed = [this] { ui::Route::popFrom(*this); };
    backButton = std::make_unique<widgets::TrameloShellRoundButton>(std::move(back));
    backButton->setComponentID("project_editor_back");
    backButton->setTitle(ui::tr("Back"));
    addAndMakeVisible(*backButton);
    readDocument(alive, handOff.folder);
}

ProjectEditorPlaceholder::~ProjectEditorPlaceholder()
{
    *alive = nullptr;
}

void ProjectEditorPlaceholder::showDocumentFromRead(juce::String projectName, juce::StringArray rowNames)
{
    name = std::move(projectName);
    rows = std::move(rowNames);
    loaded = true;
    setTitle(name);
    repaint();
}

void ProjectEditorPlaceholder::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF101214));
    auto area = getLocalBounds().reduced(32).withTrimmedTop(72);
    g.setColour(juce::Colour(0xFFF4F4F4));
    g.setFont(juce::Font(26.0f, juce::Font::bold));
    g.drawText(loaded ? name : ui::tr("Loading project…"), area.removeFromTop(40), juce::Justification::centredLeft, true);
    area.removeFromTop(16);
    g.setFont(juce::Font(16.0f));
    g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.8f));
    if (loaded && rows.isEmpty())
        g.drawText(ui::tr("No rows"), area.removeFromTop(28), juce::Justification::centredLeft, true);
    for (const auto& row : rows)
        g.drawText(row, area.removeFromTop(28), juce::Justification::centredLeft, true);
}

void ProjectEditorPlaceholder::resized()
{
    backButton->setBounds(24, 20, 48, 48);
}

ui::RouteResult<AudioEditorExitAction> openProjectEditorRoute(juce::Component& context, ProjectEditorHandOff handOff)
{
    return pushEditorBackgroundRoute(context, std::make_unique<ProjectEditorPlaceholder>(std::move(handOff)));
}

} // namespace tramelo
