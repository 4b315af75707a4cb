#pragma once

// The kit's file chooser: the framework's file browser (it reads folders on a
// thread of its own) drawn in the kit's colours on the kit's glass dialog,
// with the folder above the list, a step up, and "Cancel" / "Open". Opening a
// folder enters it; opening a file picks it. The framework's own path box
// and name box, whose menus and fields have its stock look, are not shown.

#include "app/ui/route.h"
#include "app/ui/route_result.h"
#include "app/ui/kit_text.h"
#include "app/widgets/kit_icon_button.h"
#include "app/widgets/tramelo_glass_pill_button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo::widgets
{

struct KitFileChooserOptions
{
    juce::String title;    // shown as it is: callers translate
    juce::String patterns; // "*.tramelo;*.TRAMELO": only files matching one are listed and picked
    juce::File folder;     // where it starts; the home folder when this is no folder
    // Lists folders only; "Open" enters the selected folder, or picks the one shown when none is selected.
    bool chooseFolder = false;
};

using KitFileChoice = std::vector<std::filesystem::path>;

// The dialog's content.
class KitFileChooserPanel final : public juce::Component, private juce::FileBrowserListener
{
public:
    using Done = std::function<void(std::optional<KitFileChoice>)>;

    static constexpr float maxWidth = 640.0f, maxHeight = 560.0f;

    // Without done the panel closes the route it is shown in with the answer.
    KitFileChooserPanel(KitFileChooserOptions options, Done done);
    ~KitFileChooserPanel() override;

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }
    TrameloGlassPillButton& getOpenButton() noexcept { return open; }
    TrameloGlassPillButton& getCancelButton() noexcept { return cancel; }
    juce::Button& getUpButton() noexcept { return up; }
    // The folder shown, as the panel writes it above the list.
    const juce::String& getFolderText() const noexcept { return folderText.getText(); }

    // What "Open" does: picks the selected files, or enters the selected folder.
    void openSelection();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class Look;

    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File& file) override;
    void browserRootChanged(const juce::File& folder) override;
    void syncControls();
    void finish(std::optional<KitFileChoice> choice);

    std::unique_ptr<Look> look;
    juce::WildcardFileFilter filter;
    bool chooseFolder;
    juce::FileBrowserComponent browser;
    ui::KitText title, folderText;
    KitIconButton up;
    TrameloGlassPillButton cancel, open;
    Done done;
    bool finished = false;
};

class KitFileChooser
{
public:
    // The picked files, or none when cancelled or dismissed; none at once when
    // the context is not shown in a navigator.
    static ui::RouteResult<KitFileChoice> show(const juce::Component& context, KitFileChooserOptions options);
    // The route the panel shows in: centred, at most 640 x 560 inside the window's margins.
    static std::unique_ptr<ui::Route> makeRoute(std::unique_ptr<KitFileChooserPanel> panel);
};

} // namespace tramelo::widgets
