#pragma once

// The tiles of the projects lists: the on-device family tile with its member
// rows, the demo row and the demo thumbnail tile with its timeline preview.

#include "app/screens/projects/demo_timeline_geometry.h"
#include "app/screens/projects/project_library_entries.h"
#include "app/screens/projects/projects_screen_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo
{

std::unique_ptr<juce::Component> buildOnDeviceFamilyTile(ProjectsScreenState& state, const ProjectFamilyGroup& family);
std::unique_ptr<juce::Component> buildDemoRow(ProjectsScreenState& state, const BundledDemoProjectAsset& demo);

// A demo as a thumbnail: its name over the miniature of its timeline. Until
// the preview is read (or when there is none) a spinner stands in a 116 px box.
class DemoProjectTile : public juce::Component
{
public:
    DemoProjectTile(BundledDemoProjectAsset asset, std::function<void()> onTap);
    ~DemoProjectTile() override;

    void setPreview(std::optional<BundledDemoProjectPreview> preview);
    bool hasPreview() const noexcept { return preview.has_value(); }
    float previewAreaHeight() const;
    static constexpr float nameHeight = 40.0f;

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    BundledDemoProjectAsset asset;
    std::function<void()> onTap;
    std::optional<BundledDemoProjectPreview> preview;
    std::shared_ptr<DemoProjectTile*> alive;
};

// Paints one lane of a demo's timeline.
void paintDemoTimelineLane(juce::Graphics& g, juce::Rectangle<float> lane, const DemoTimelineLane& content, double timelineEnd);

} // namespace tramelo
