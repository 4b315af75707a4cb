#pragma once

// The export's views: the settings form the sheet and the contained panel
// share, the contained panel by stage (settings, progress, success) and its buttons.
// Views read the state and call the export area; they change nothing else.

#include "app/screens/audio_editor/audio_export_settings.h"
#include "app/screens/audio_editor/panel/right_panel_blocks.h"
#include "app/ui/animation_controller.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/editor_panel_ui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo
{
namespace widgets
{
class HaloHighlighter;
}

class EditorExport;
struct EditorStateFields;
enum class ContainedExportStage;

// The controls of both settings views, top to bottom, built from what the
// source reads; rebuild() shows the source again. A changed format or a
// toggled advanced section moves there over the source's durations; the
// moves outlive rebuilds.
class ExportSettingsForm : public juce::Component, public ui::PreferredHeight
{
public:
    struct Motion
    {
        int segmentMs = 0;
        int chevronMs = 0;
        int sectionSizeMs = 0;
        int sectionOpacityMs = 0;
    };
    // The sheet's own durations, and the panel's one duration for all.
    static Motion sheetMotion() noexcept;
    static Motion panelMotion() noexcept;

    struct Source
    {
        std::function<AudioExportSettings()> read;
        // Every control's change, applied to the settings the view edits.
        std::function<void(std::function<void(AudioExportSettings&)>)> change;
        std::function<bool()> advancedOpen;
        std::function<void()> toggleAdvanced;
        float fieldHeight = 50.0f;
        float fieldRadius = 18.0f;
        // The sheet shows the ceiling's value under its slider too.
        bool ceilingValueText = false;
        Motion motion;
        // The preferred height moved: the view holding the form lays it out again.
        std::function<void()> heightChanged;
    };

    explicit ExportSettingsForm(Source source);
    void rebuild();
    float getPreferredHeight(float width) const override;
    void resized() override;

    // What the motion shows now: the advanced section's share of its height
    // and its opacity, the chevron's share of its half turn, and a segment's
    // share of the highlight.
    float advancedReveal() const noexcept { return sectionSize.value(); }
    float advancedOpacity() const noexcept { return sectionOpacity.value(); }
    float chevronTurn() const noexcept { return chevron.value(); }
    float segmentHighlight(ExportAudioFormat format) const noexcept;
    bool isMoving() const noexcept;

private:
    struct Row
    {
        std::unique_ptr<juce::Component> view;
        float height;
        float gapAfter;
    };
    void add(std::unique_ptr<juce::Component> view, float height, float gapAfter = 10.0f);
    void addAdvanced(std::unique_ptr<juce::Component> view, float height, float gapAfter = 10.0f);
    void follow(bool open, ExportAudioFormat format);
    void showMotion();
    float headHeight() const noexcept;
    float sectionHeight() const noexcept;

    Source source;
    std::vector<Row> rows, advancedRows;
    // Holds the advanced rows at their full height and shows its top part.
    juce::Component section;
    juce::Component* selector = nullptr;
    juce::Component* header = nullptr;
    ui::AnimationController segment, chevron, sectionSize, sectionOpacity;
    std::optional<bool> shownOpen;
    ExportAudioFormat segmentFrom {}, segmentTo {};
    bool building = false;
};

// The panel's button: one centred line, 38 high (desktop density), radius 19.
std::unique_ptr<widgets::EditorPanelAction> exportPanelButton(const juce::String& label, std::function<void()> onTap,
                                                              bool primary = false);

// The "export" tab's body by stage: progress while exporting, the result after a success, otherwise the settings.
std::unique_ptr<RightPanelLiveBody> containedExportPanel(EditorExport& exporter, EditorStateFields& fields,
                                                         ContainedExportStage stage);
std::unique_ptr<RightPanelLiveBody> containedExportProgressPanel(EditorExport& exporter, EditorStateFields& fields);
std::unique_ptr<RightPanelLiveBody> containedExportSettingsPanel(EditorExport& exporter, EditorStateFields& fields);

// The round Export button of the top bar and of the right panel's header:
// lit while the export control is active; a press reports the click on the
// surface ("top_bar" or "right_panel") and shows, hides or opens the export
// tab. Both are the tour's "tutorial:export" target.
std::unique_ptr<juce::Component> exportToolbarButton(EditorExport& exporter, widgets::HaloHighlighter& highlighter, float size,
                                                     std::function<void()> reportClick);
// The collapsed panel's selector, a 12 px gap and the Export button in one
// row, scaled down to fit (never up).
std::unique_ptr<juce::Component> exportSelectorGroup(std::unique_ptr<juce::Component> selector, double selectorWidth,
                                                     std::unique_ptr<juce::Component> exportButton, double buttonSize);

// The sheet's content: the form over copies, "Cancel" and "Start export".
class ExportSettingsSheet : public juce::Component, public ui::PreferredHeight
{
public:
    // The copies the sheet edits; closing with "start" hands them over.
    ExportSettingsSheet(std::shared_ptr<AudioExportSettings> copies);
    float getPreferredHeight(float width) const override;
    void resized() override;
    // Only the card takes taps: one outside it reaches the barrier.
    bool hitTest(int x, int y) override;

    ExportSettingsForm& getForm() noexcept { return *form; }
    juce::Component& getCard() noexcept { return *surface; }

private:
    static constexpr float padding = 20.0f;
    static constexpr float radius = 24.0f;
    class Body;
    std::shared_ptr<AudioExportSettings> copies;
    juce::Rectangle<float> card;
    bool advanced = false;
    ExportSettingsForm* form = nullptr;
    Body* body = nullptr;
    std::unique_ptr<juce::Component> surface;
};

} // namespace tramelo
