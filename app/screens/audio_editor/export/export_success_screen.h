#pragma once

// What a finished export shows: which file to preview, which name to show
// and which file to share or reveal, resolved from the rendered file, where
// the user saved it (a path, a "file:" URI or another URI) and the suggested
// name; and the full-screen success view for a flow without the editor's
// contained panel. The path rules run on the message thread (existence tests
// only); the desktop programs run on workers.

#include "app/widgets/export_success_preview_player.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class DesktopFileActions;

namespace widgets
{
class EditorPanelAction;
}

enum class ExportSuccessAction
{
    backToDaw,
    exitToProjects,
};

// What the success views need besides the record.
struct ExportSuccessServices
{
    widgets::ExportSuccessPreviewPlayer::Services preview;
    std::shared_ptr<DesktopFileActions> fileActions;
};

// The application's: a preview on its audio-file player, the media tool's
// bars and the installed desktop programs.
std::shared_ptr<const ExportSuccessServices> makeDesktopExportSuccessServices();

// Shows a message (in English; the view translates it) while the view that asked still lives.
using ExportSuccessMessage = std::function<void(const std::string& english)>;

class ExportSuccessScreen
{
public:
    std::string exportedPath;
    std::optional<std::string> savedPath;
    std::optional<std::string> fileName;

    // The trimmed text is not empty and holds "://".
    static bool isUriLikePath(const std::string& text);
    // Trimmed; a "file:" URI becomes its local path, any other text stays as it is.
    static std::string normalizedCandidatePath(const std::string& text);
    // The document id a storage provider's URI carries after "/document/"; none without one.
    static std::optional<std::string> extractAndroidDocumentId(const std::string& text);

    // The saved location as a local file that exists; none otherwise.
    std::optional<std::string> resolveSavedLocalPath() const;
    std::optional<std::string> savedNameFromPathHint() const;
    // The name shown for the export.
    std::string resolvedFileName() const;
    // The saved local file when there is one, else the rendered file.
    std::string resolvedPreviewPath() const;
    std::string resolvedActionPath() const;

    // The one local file to the mail composer; "Failed to share." otherwise.
    async::Task<> shareFile(std::shared_ptr<DesktopFileActions> actions, ExportSuccessMessage show) const;
    // Reveals the first candidate the file manager shows; "Could not show the saved export." when none.
    async::Task<> openSavedFile(std::shared_ptr<DesktopFileActions> actions, ExportSuccessMessage show) const;
    static async::Task<bool> revealSavedExportInDesktopFileManager(std::shared_ptr<DesktopFileActions> actions,
                                                                   std::string path);
};

// The full-screen success view, pushed as a route that answers an
// ExportSuccessAction (none when it is closed otherwise).
class ExportSuccessScreenView : public juce::Component
{
public:
    static constexpr float buttonColumnWidth = 216.945f;

    ExportSuccessScreenView(ExportSuccessScreen record, ExportSuccessServices services);
    ~ExportSuccessScreenView() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void close(ExportSuccessAction action);
    ExportSuccessMessage messages();
    juce::Rectangle<float> titleArea() const;

    ExportSuccessScreen record;
    ExportSuccessServices services;
    juce::Image background;
    std::unique_ptr<juce::Component> back, exitToProjects;
    std::unique_ptr<widgets::ExportSuccessPreviewPlayer> preview;
    std::unique_ptr<widgets::EditorPanelAction> upload, reveal, share;
};

} // namespace tramelo
