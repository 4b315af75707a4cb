#pragma once

// The kit's file chooser: the framework's file browser (it reads folders on a
// thread of its own) drawn in the kit's colours on the kit's glass dialog,
// with the folder above the list, a step up, and "Cancel" / "Open". Opening a
// folder enters it; opening a file picks it. The framework's own path box
// and name box, whose menus and fields have its stock look, are not shown.
//
// In save mode a name field under the list holds the suggested name and
// "Save" stands for "Open": the name is taken as a name in the folder shown,
// never as a path, so it cannot lead out of that folder. Before a name that
// is there already is chosen the kit's alert asks whether to replace it. The
// chooser only answers the path; it writes nothing.

#include "app/ui/route.h"
#include "app/ui/route_result.h"
#include "app/ui/kit_text.h"
#include "app/widgets/cached_shadow.h"
#include "app/widgets/kit_icon_button.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "app/widgets/tramelo_glass_text_field_row.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo::widgets
{

enum class KitFileChooserMode
{
    open,
    save,
    // Lists folders only; "Open" enters the selected folder, or picks the one shown when none is selected.
    folder
};

struct KitFileChooserOptions
{
    juce::String title;    // shown as it is: callers translate
    juce::String patterns; // "*.tramelo;*.TRAMELO": only files matching one are listed and picked
    juce::File folder;     // where it starts; the home folder when this is no folder
    KitFileChooserMode mode = KitFileChooserMode::open;
    juce::String fileName {}; // save mode: the name the field starts with
};

// The picked files; in save mode the one path chosen.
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
    // "Open", or "Save" in save mode.
    TrameloGlassPillButton& getOpenButton() noexcept { return open; }
    TrameloGlassPillButton& getCancelButton() noexcept { return cancel; }
    juce::Button& getUpButton() noexcept { return up; }
    // The folder shown, as the panel writes it above the list.
    const juce::String& getFolderText() const noexcept { return folderText.getText(); }

    // What "Open" does: picks the selected files, or enters the selected folder.
    void openSelection();

    bool isSaveMode() const noexcept { return nameField != nullptr; }
    // Save mode's name field; null in open mode.
    TrameloGlassTextFieldRow* getNameField() noexcept { return nameField.get(); }
    // Why the name cannot be saved under, or empty.
    const juce::String& getNameProblem() const noexcept { return nameProblem.getText(); }
    // Whether the replace question is up, the answer waiting for it.
    bool isAskingToReplace() const noexcept { return asking; }
    // What "Save" does: enters a folder of that name, asks before a name that
    // is there already, else answers the path.
    void save();

    // The path a typed name stands for in the folder: none for a blank name,
    // one holding "/" or one that is "." or "..", which are not names of a
    // file in it.
    static std::optional<std::filesystem::path> pathForName(const juce::File& folder, const juce::String& name);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class Look;
    class NameFilter;

    void selectionChanged() override;
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File& file) override;
    void browserRootChanged(const juce::File& folder) override;
    void syncControls();
    void pick(const juce::File& file);
    void askToReplace(std::filesystem::path target);
    void finish(std::optional<KitFileChoice> choice);

    std::unique_ptr<Look> look;
    // Kept: the name field's caret repaints over it on every blink.
    CachedShadow shadow { 28.0f, juce::Colours::black.withAlpha(0.35f), 24.0f, 8.0f };
    std::unique_ptr<NameFilter> filter;
    bool chooseFolder;
    juce::FileBrowserComponent browser;
    ui::KitText title, folderText;
    KitIconButton up;
    TrameloGlassPillButton cancel, open;
    std::unique_ptr<TrameloGlassTextFieldRow> nameField;
    ui::KitText nameProblem;
    juce::String suggestedName;
    // The file last picked in the list and the name the field shows for it:
    // a name that is no UTF-8 is shown with U+FFFD, which names no file.
    std::filesystem::path pickedFile;
    juce::String pickedName;
    Done done;
    bool asking = false, finished = false;
};

class KitFileChooser
{
public:
    // The picked files (in save mode the chosen path), or none when cancelled
    // or dismissed; none at once when the context is not shown in a navigator.
    static ui::RouteResult<KitFileChoice> show(const juce::Component& context, KitFileChooserOptions options);
    // The route the panel shows in: centred, at most 640 x 560 inside the window's margins.
    static std::unique_ptr<ui::Route> makeRoute(std::unique_ptr<KitFileChooserPanel> panel);
};

} // namespace tramelo::widgets
