/*
 * Shows a finished export inside the right panel and offers actions on its file. showRecord()
 * copies the paths and the name from the shared state fields into a record, and the preview and
 * the buttons work from that record. updateValues() compares the fields with the record and
 * refreshes both record and layout when they differ. The children sit in a content component
 * inside a viewport, and layOutContent() stacks them and sets the content's height, so a short
 * panel scrolls.
 */
#include "app/screens/audio_editor/export/export_success_panel.h"

#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/export/export_panel_views.h"
#include "app/screens/audio_editor/export/export_success_screen.h"
#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "embedding/async/run_detached.h"

#include <algorithm>

namespace tramelo
{
namespace
{
// The content width reaches this when the panel is 260 wide (260 - 22 = 238); Share and the reveal
// button then get 114 each beside a gap of 10.
constexpr float sideActionsMinWidth = 238.0f;
constexpr float actionGap = 10.0f;

class ExportSuccessPanel final : public RightPanelLiveBody
{
public:
    ExportSuccessPanel(EditorExport& e, EditorStateFields& f) : exporter(e), fields(f)
    {
        setComponentID("export_success_panel");
        ui::KitText::Style style;
        style.size = 16.0f;
        style.semibold = true;
        style.justification = juce::Justification::centred;
        title = std::make_unique<ui::KitText>(ui::tr("Successfully Exported!"), style);
        // The handlers read the record at the moment of the press, so after a refresh the same
        // buttons act on the new file.
        share = exportPanelButton(ui::tr("Share"), [this] { async::runDetached(record.shareFile(exporter.successServices().fileActions, messages())); },
                                  true);
        share->setComponentID("export_share_button");
        reveal = exportPanelButton(ui::tr("Show in File Explorer"),
                                   [this] { async::runDetached(record.openSavedFile(exporter.successServices().fileActions, messages())); });
        reveal->setComponentID("export_reveal_button");
        again = exportPanelButton(ui::tr("Export again"), [this] { exporter.exportAgain(); });
        again->setComponentID("export_again_button");
        for (juce::Component* child : { static_cast<juce::Component*>(title.get()), static_cast<juce::Component*>(share.get()),
                                        static_cast<juce::Component*>(reveal.get()), static_cast<juce::Component*>(again.get()) })
            content.addAndMakeVisible(child);
        // Creates the preview, which layOutContent() dereferences without a check, so it has to
        // run before the first layout.
        showRecord();
        // The content is a member of this panel, so the viewport is told not to delete it.
        viewport.setViewedComponent(&content, false);
        viewport.setScrollBarsShown(true, false);
        addAndMakeVisible(viewport);
    }

    void updateValues() override
    {
        // The joining order must match payload(). A missing value and an empty one compare equal
        // here.
        if (payload() != record.exportedPath + '\n' + record.savedPath.value_or("") + '\n' + record.fileName.value_or(""))
        {
            showRecord();
            // The panel's own bounds have not changed, so JUCE would not call this by itself, and
            // a new preview would stay without bounds.
            resized();
        }
    }

    void resized() override
    {
        viewport.setBounds(getLocalBounds());
        layOutContent();
    }

private:
    // The preview asks its parent for room when its preparing line goes.
    class Content final : public juce::Component
    {
    public:
        explicit Content(ExportSuccessPanel& p) : panel(p) {}
        // layOutContent() sets this component's size and so can lead back here. The nested pass
        // works from the panel's width, arrives at the same size, and JUCE sends no further
        // resize.
        void resized() override { panel.layOutContent(); }

    private:
        ExportSuccessPanel& panel;
    };

    void layOutContent()
    {
        // A 300 px panel gives 250 with a left edge of 25. At 140 px the width is held at 128 and
        // the left edge at 10, so the content reaches past a simple centring.
        const float width = std::clamp(static_cast<float>(getWidth()) - 22.0f, 128.0f, 250.0f);
        const float left = std::max(10.0f, (static_cast<float>(getWidth()) - width) / 2.0f);
        float y = 18.0f;
        // Caps the title at two lines of 16 px text: 2 * 16 * 1.2 + 1 = 39.4.
        const float titleHeight = std::min(title->getPreferredHeight(width), 2.0f * 16.0f * 1.2f + 1.0f);
        title->setBounds(juce::Rectangle<float>(left, y, width, titleHeight).toNearestInt());
        y += titleHeight + 14.0f;
        const float previewHeight = preview->getPreferredHeight(width);
        preview->setBounds(juce::Rectangle<float>(left, y, width, previewHeight).toNearestInt());
        y += previewHeight + 16.0f;
        const float buttonHeight = share->getPreferredHeight(width);
        if (width >= sideActionsMinWidth)
        {
            const float half = (width - actionGap) / 2.0f;
            share->setBounds(juce::Rectangle<float>(left, y, half, buttonHeight).toNearestInt());
            reveal->setBounds(juce::Rectangle<float>(left + half + actionGap, y, half, buttonHeight).toNearestInt());
        }
        else
        {
            share->setBounds(juce::Rectangle<float>(left, y, width, buttonHeight).toNearestInt());
            y += buttonHeight + actionGap;
            reveal->setBounds(juce::Rectangle<float>(left, y, width, buttonHeight).toNearestInt());
        }
        y += buttonHeight + actionGap;
        again->setBounds(juce::Rectangle<float>(left, y, width, again->getPreferredHeight(width)).toNearestInt());
        y += again->getPreferredHeight(width) + 12.0f;
        content.setSize(getWidth(), juce::roundToInt(y));
    }

    std::string payload() const
    {
        const auto& panel = fields.exportPanel;
        return panel.containedExportRenderedPath.value_or("") + '\n' + panel.containedExportSavedPath.value_or("") + '\n'
               + panel.containedExportFileName.value_or("");
    }

    // The record of the payload, and a new preview player when it names another file.
    void showRecord()
    {
        const auto& panel = fields.exportPanel;
        // The record is replaced even when the preview is kept, so a changed name or saved path
        // still reaches the actions.
        record = ExportSuccessScreen { panel.containedExportRenderedPath.value_or(""), panel.containedExportSavedPath,
                                       panel.containedExportFileName };
        const auto previewPath = record.resolvedPreviewPath();
        const juce::String key = "tablet_export_preview_" + juce::String::fromUTF8(previewPath.c_str());
        // The component ID doubles as the identity of the previewed file. With the same path the
        // player stays, and a refresh does not replace it while it may be playing.
        if (preview != nullptr && preview->getComponentID() == key)
            return;
        // The assignment destroys the old player, and a JUCE component leaves its parent when
        // destroyed, so the content needs no explicit removal.
        preview = std::make_unique<widgets::ExportSuccessPreviewPlayer>(previewPath, record.resolvedFileName(),
                                                                        exporter.successServices().preview, messages());
        preview->setComponentID(key);
        content.addAndMakeVisible(*preview);
    }

    // Share and reveal are detached and can finish after the panel is gone. The exporter is
    // touched only once the safe pointer shows that the panel still exists.
    ExportSuccessMessage messages()
    {
        juce::Component::SafePointer<ExportSuccessPanel> self(this);
        return [self, &e = exporter](const std::string& english) {
            if (self != nullptr)
                e.showSuccessMessage(english);
        };
    }

    EditorExport& exporter;
    EditorStateFields& fields;
    ExportSuccessScreen record;
    juce::Viewport viewport;
    Content content { *this };
    std::unique_ptr<ui::KitText> title;
    std::unique_ptr<widgets::ExportSuccessPreviewPlayer> preview;
    std::unique_ptr<widgets::EditorPanelAction> share, reveal, again;
};
} // namespace

std::unique_ptr<RightPanelLiveBody> containedExportSuccessPanel(EditorExport& exporter, EditorStateFields& fields)
{
    return std::make_unique<ExportSuccessPanel>(exporter, fields);
}

} // namespace tramelo
