/*
 * Works out which file and which name stand for a finished export, acts on that file, and shows
 * the result on a full page. The saved path may be a plain path, a file URI or a document URI, so
 * the resolvers first normalise it and then ask whether a local file exists there. Preview and
 * sharing prefer an existing saved copy and fall back to the rendered file; revealing tries the
 * candidates in turn. The page builds its preview and buttons from one record, and closing it
 * answers the route with the chosen action.
 */
#include "app/screens/audio_editor/export/export_success_screen.h"

#include "app/core/text_units.h"
#include "app/helpers/media/desktop_file_actions.h"
#include "app/helpers/media/ffmpeg_waveform.h"
#include "app/helpers/media/juce_sample_preview_player.h"
#include "app/screens/audio_editor/export/export_progress_page.h"
#include "app/ui/kit_icon.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/app_snack_bar.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/editor_panel_ui.h"
#include "embedding/async/run_detached.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
// A URI component decoded; a broken escape leaves the text as it is.
std::string decodedOrSame(const std::string& text)
{
    return percentDecodedUtf8(text).value_or(text);
}

// The parts of an absolute URI that the rules read.
struct ParsedUri
{
    std::string scheme;
    std::string authority;
    std::string path; // still encoded
};

// The first character must be a letter, so text such as "3a:x" is not taken for a URI.
bool isSchemeCharacter(char c, bool first)
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A scheme, then "//" and an authority or a path, up to "?" or "#".
std::optional<ParsedUri> parseUri(const std::string& text)
{
    // A drive path such as "C:/a.wav" also passes, with the scheme "c". normalizedCandidatePath()
    // therefore asks for "://" before it parses.
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (! isSchemeCharacter(text[i], i == 0))
            return std::nullopt;
    ParsedUri uri;
    uri.scheme = juce::String(text.substr(0, colon)).toLowerCase().toStdString();
    auto rest = text.substr(colon + 1);
    // The query and fragment go before the authority is split off, so a "/" inside them cannot be
    // mistaken for the start of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.rfind("//", 0) == 0)
    {
        // For "//localhost/tmp/a.wav" the slash is at 11, giving the authority "localhost" and the
        // path "/tmp/a.wav". In "///tmp/a.wav" it is at 2, so the authority is empty.
        const auto slash = rest.find('/', 2);
        uri.authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    uri.path = rest;
    return uri;
}

// The path's segments, decoded; empty ones left out.
std::vector<std::string> pathSegments(const std::string& encodedPath)
{
    // Splits before decoding, so an encoded slash stays inside its segment: "/a%2Fb//c" gives
    // "a/b" and "c".
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= encodedPath.size())
    {
        // Without a further slash, find() returns npos and the minimum turns it into the text's
        // size; start then moves past the size and the loop ends.
        const auto end = std::min(encodedPath.find('/', start), encodedPath.size());
        if (end > start)
            segments.push_back(decodedOrSame(encodedPath.substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

// The last component, a trailing separator ignored.
std::string baseName(const std::string& path)
{
    // For "/out/mix/" end is 7 and start is 4, which leaves the three characters "mix". Text made
    // of slashes alone gives "/", and empty text stays empty.
    auto end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? std::string() : std::string("/");
    const auto start = path.find_last_of('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

bool isExistingFile(const std::string& path)
{
    // The overload with an error code reports a failed lookup as false instead of throwing.
    // Directories are refused too.
    std::error_code error;
    return ! path.empty() && fs::is_regular_file(path, error);
}

std::optional<std::string> documentIdAfterMarker(const std::string& text)
{
    static const std::string marker = "/document/";
    // Returns everything after the first marker, further slashes included, because an ID can hold
    // a whole folder path.
    if (const auto at = text.find(marker); at != std::string::npos)
        return text.substr(at + marker.size());
    // Covers a path without its leading slash; 9 is the length of "document/".
    if (text.rfind("document/", 0) == 0)
        return text.substr(9);
    return std::nullopt;
}
} // namespace

std::shared_ptr<const ExportSuccessServices> makeDesktopExportSuccessServices()
{
    auto services = std::make_shared<ExportSuccessServices>();
    services->preview.makePlayer = [] { return makeJuceSamplePreviewPlayer(); };
    services->preview.extractWaveform = [](fs::path file) { return extractNormalizedWaveformWithFfmpeg(std::move(file)); };
    services->fileActions = DesktopFileActions::system();
    return services;
}

bool ExportSuccessScreen::isUriLikePath(const std::string& text)
{
    const auto value = trimmedView(text);
    return ! value.empty() && value.find("://") != std::string_view::npos;
}

std::string ExportSuccessScreen::normalizedCandidatePath(const std::string& text)
{
    auto value = trimmed(text);
    if (value.empty() || ! isUriLikePath(value))
        return value;
    const auto uri = parseUri(value);
    // Only a local file URI names a path here: a host or a bad escape leaves the text as it is.
    if (! uri.has_value() || uri->scheme != "file" || ! (uri->authority.empty() || uri->authority == "localhost"))
        return value;
    const auto path = percentDecodedUtf8(uri->path);
    if (! path.has_value() || path->empty())
        return value;
    return *path;
}

std::optional<std::string> ExportSuccessScreen::extractAndroidDocumentId(const std::string& text)
{
    const auto value = trimmed(text);
    if (value.empty())
        return std::nullopt;
    const auto decoded = decodedOrSame(value);
    const auto uri = parseUri(decoded);
    const auto path = uri.has_value() ? uri->path : decoded.substr(0, decoded.find_first_of("?#"));
    auto part = documentIdAfterMarker(path);
    // The path stops at the first "?" or "#", so the marker is also looked for in the whole
    // decoded text.
    if (! part.has_value())
        part = documentIdAfterMarker(decoded);
    if (! part.has_value() || isBlank(*part))
        return std::nullopt;
    return decodedOrSame(*part);
}

std::optional<std::string> ExportSuccessScreen::resolveSavedLocalPath() const
{
    if (! savedPath.has_value() || isBlank(*savedPath))
        return std::nullopt;
    const auto normalized = normalizedCandidatePath(*savedPath);
    // Both tests are needed for a result: a document URI has no local path, and a plain path
    // counts only while a regular file is there.
    if (isUriLikePath(normalized) || ! isExistingFile(normalized))
        return std::nullopt;
    return normalized;
}

// Looks for a name the saved path adds to what the rendered file already tells. A name equal to
// the rendered one is refused here, so resolvedFileName() can go on to its later sources.
std::optional<std::string> ExportSuccessScreen::savedNameFromPathHint() const
{
    if (! savedPath.has_value() || isBlank(*savedPath))
        return std::nullopt;
    const auto saved = trimmed(*savedPath);
    const auto exportedName = trimmed(baseName(exportedPath));
    const auto normalized = normalizedCandidatePath(saved);
    if (! isUriLikePath(normalized))
    {
        // Decoding here affects the shown name alone; the path used to open the file is not
        // decoded again.
        const auto name = trimmed(baseName(decodedOrSame(normalized)));
        if (! name.empty() && name != "." && name != exportedName)
            return name;
    }
    // "primary:Music/mix.wav" gives "mix.wav". An ID without a slash, such as "audio:42", holds no
    // file name and gives nothing.
    if (const auto id = extractAndroidDocumentId(saved); id.has_value() && id->find('/') != std::string::npos)
    {
        const auto name = trimmed(id->substr(id->rfind('/') + 1));
        if (! name.empty() && name != exportedName)
            return name;
    }
    return std::nullopt;
}

std::string ExportSuccessScreen::resolvedFileName() const
{
    if (fileName.has_value() && ! isBlank(*fileName))
        return trimmed(*fileName);
    if (auto hint = savedNameFromPathHint(); hint.has_value() && ! hint->empty())
        return *hint;
    const auto exportedName = baseName(exportedPath);
    if (const auto local = resolveSavedLocalPath(); local.has_value())
    {
        const auto name = trimmed(baseName(*local));
        if (! name.empty() && name != "." && name != exportedName)
            return name;
    }
    if (savedPath.has_value() && ! isBlank(*savedPath))
    {
        const auto normalized = normalizedCandidatePath(*savedPath);
        if (isUriLikePath(normalized))
        {
            if (const auto uri = parseUri(normalized); uri.has_value())
                if (const auto segments = pathSegments(uri->path); ! segments.empty())
                    if (const auto last = trimmed(segments.back()); ! last.empty())
                        return last;
        }
        else if (const auto name = trimmed(baseName(normalized)); ! name.empty() && name != ".")
            return name;
    }
    return exportedName;
}

// The saved copy wins while it exists. The fallback is not checked for existence, so a caller that
// needs a real file has to test the result, as shareFile() does.
std::string ExportSuccessScreen::resolvedPreviewPath() const
{
    return resolveSavedLocalPath().value_or(normalizedCandidatePath(exportedPath));
}

std::string ExportSuccessScreen::resolvedActionPath() const
{
    return resolvedPreviewPath();
}

async::Task<> ExportSuccessScreen::shareFile(std::shared_ptr<DesktopFileActions> actions, ExportSuccessMessage show) const
{
    const auto usable = [](const std::string& path) { return ! isUriLikePath(path) && isExistingFile(path); };
    auto chosen = resolvedActionPath();
    // resolvedActionPath() already falls back to the rendered file, so this matters when the saved
    // copy disappeared between its check and this one.
    if (! usable(chosen))
        chosen = normalizedCandidatePath(exportedPath);
    if (! usable(chosen))
    {
        show("Failed to share.");
        co_return;
    }
    auto sharing = actions->share(chosen);
    bool shared = false;
    // An exception while sharing counts as a plain failure, so both outcomes meet in the single
    // message below.
    try
    {
        shared = co_await sharing;
    }
    catch (...)
    {
        shared = false;
    }
    if (! shared)
        show("Failed to share.");
}

async::Task<> ExportSuccessScreen::openSavedFile(std::shared_ptr<DesktopFileActions> actions, ExportSuccessMessage show) const
{
    // The candidates are gathered before the first co_await. After it the method uses its locals,
    // its parameters and a static method, not the record's members.
    std::vector<std::string> candidates;
    // Added without an existence check; the file manager action decides whether it can show the
    // path.
    if (savedPath.has_value() && ! isBlank(*savedPath))
        candidates.push_back(normalizedCandidatePath(*savedPath));
    if (const auto local = resolveSavedLocalPath(); local.has_value())
        candidates.push_back(*local);
    candidates.push_back(normalizedCandidatePath(exportedPath));
    std::vector<std::string> tried;
    for (const auto& candidate : candidates)
    {
        // When the saved file exists, the first two candidates are the same path, and this keeps a
        // failed attempt from being repeated.
        if (isBlank(candidate) || std::find(tried.begin(), tried.end(), candidate) != tried.end())
            continue;
        tried.push_back(candidate);
        auto revealing = revealSavedExportInDesktopFileManager(actions, candidate);
        // The first success ends the method, so the message appears after the whole list has
        // failed.
        if (co_await revealing)
            co_return;
    }
    show("Could not show the saved export.");
}

// The path is taken by value, so the coroutine holds its own copy while it is suspended. URIs are
// refused before the action is called, and an exception while waiting reads as false, which lets
// openSavedFile() move on to its next candidate.
async::Task<bool> ExportSuccessScreen::revealSavedExportInDesktopFileManager(std::shared_ptr<DesktopFileActions> actions,
                                                                             std::string path)
{
    const auto normalized = normalizedCandidatePath(path);
    if (isBlank(normalized) || isUriLikePath(normalized))
        co_return false;
    auto revealing = actions->reveal(normalized);
    try
    {
        co_return co_await revealing;
    }
    catch (...)
    {
        co_return false;
    }
}

// ---- The full-screen view

namespace
{
// An underlined text beside a round icon; the whole of it takes the tap.
class ExportScreenTopAction final : public ui::PrimaryClickButton
{
public:
    ExportScreenTopAction(const juce::String& text, bool iconFirst, std::function<void()> pressed)
        : ui::PrimaryClickButton(text), iconLeads(iconFirst)
    {
        setTitle(text);
        onClick = std::move(pressed);
        setWantsKeyboardFocus(false);
    }

    // The 48 px circle, the 8 px gap, the text and 2 px to spare: a 100 px text asks for 158.
    // paintButton() cuts the box by the same 48 and 8, so these must change together.
    float preferredWidth() const { return 48.0f + 8.0f + font().getStringWidthFloat(getButtonText()) + 2.0f; }

    void paintButton(juce::Graphics& g, bool highlighted, bool) override
    {
        auto box = getLocalBounds().toFloat();
        // The circle is cut from the box first and the gap after it, so what remains of the box is
        // the text's area.
        const auto circle = iconLeads ? box.removeFromLeft(48.0f) : box.removeFromRight(48.0f);
        g.setColour(juce::Colours::white.withAlpha(highlighted ? 0.26f : 0.16f));
        g.fillEllipse(circle.withSizeKeepingCentre(48.0f, 48.0f));
        const auto icon = circle.withSizeKeepingCentre(22.0f, 22.0f);
        if (iconLeads)
            ui::drawKitIcon(g, ui::KitIcon::chevronLeft, icon, juce::Colours::white);
        else
            paintFolder(g, icon);
        iconLeads ? box.removeFromLeft(8.0f) : box.removeFromRight(8.0f);
        g.setFont(font());
        g.setColour(juce::Colours::white);
        g.drawText(getButtonText(), box, iconLeads ? juce::Justification::centredLeft : juce::Justification::centredRight, false);
        const float textWidth = font().getStringWidthFloat(getButtonText());
        const float underlineY = box.getCentreY() + font().getHeight() / 2.0f;
        // The underline follows the text's alignment: with the icon on the right, the text ends at
        // the box's right edge and the line starts one text width before it.
        const float left = iconLeads ? box.getX() : box.getRight() - textWidth;
        g.fillRect(juce::Rectangle<float>(left, underlineY, textWidth, 1.0f));
    }

private:
    static juce::Font font() { return juce::Font(15.0f, juce::Font::bold); }

    static void paintFolder(juce::Graphics& g, juce::Rectangle<float> box)
    {
        juce::Path folder;
        // The 22 px icon box becomes a 20 by 14 body moved down by 1; the tab starts 3 above it
        // and overlaps it, so the filled path reads as one shape.
        const auto body = box.reduced(1.0f, 4.0f).translated(0.0f, 1.0f);
        folder.addRoundedRectangle(body, 2.0f);
        folder.addRoundedRectangle(juce::Rectangle<float>(body.getX(), body.getY() - 3.0f, body.getWidth() * 0.42f, 5.0f), 1.5f);
        g.setColour(juce::Colours::white);
        g.fillPath(folder);
    }

    bool iconLeads;
};

std::unique_ptr<widgets::EditorPanelAction> screenButton(const juce::String& label, std::function<void()> onTap, bool primary,
                                                         const juce::String& id)
{
    widgets::EditorPanelAction::Options options;
    options.label = label;
    options.onTap = std::move(onTap);
    options.primary = primary;
    options.width = ExportSuccessScreenView::buttonColumnWidth;
    options.height = 48.0f;
    options.radius = 24.0f;
    auto button = std::make_unique<widgets::EditorPanelAction>(label, options);
    button->setComponentID(id);
    return button;
}
} // namespace

ExportSuccessScreenView::ExportSuccessScreenView(ExportSuccessScreen r, ExportSuccessServices s)
    : record(std::move(r)), services(std::move(s))
{
    setComponentID("export_success_screen");
    background = widgets::AssetImage::load("assets/daw/export_progress_bg.png");
    back = std::make_unique<ExportScreenTopAction>(ui::tr("Back"), true, [this] { close(ExportSuccessAction::backToDaw); });
    back->setComponentID("export_success_back_button");
    exitToProjects = std::make_unique<ExportScreenTopAction>(ui::tr("Exit to Projects"), false,
                                                             [this] { close(ExportSuccessAction::exitToProjects); });
    exitToProjects->setComponentID("export_success_exit_button");
    // Uses the members, since the parameters r and s have been moved from. This page keeps one
    // record for its lifetime, so the player is made once.
    preview = std::make_unique<widgets::ExportSuccessPreviewPlayer>(record.resolvedPreviewPath(), record.resolvedFileName(),
                                                                    services.preview, messages());
    upload = screenButton(ui::tr("Upload on Platform"), [this] { messages()("Platform upload coming soon"); }, true,
                          "export_upload_button");
    reveal = screenButton(ui::tr("Show in File Explorer"),
                          [this] { async::runDetached(record.openSavedFile(services.fileActions, messages())); }, false,
                          "export_reveal_button");
    share = screenButton(ui::tr("Share"), [this] { async::runDetached(record.shareFile(services.fileActions, messages())); },
                         false, "export_share_button");
    for (juce::Component* child : { back.get(), exitToProjects.get(), static_cast<juce::Component*>(preview.get()),
                                    static_cast<juce::Component*>(upload.get()), static_cast<juce::Component*>(reveal.get()),
                                    static_cast<juce::Component*>(share.get()) })
        addAndMakeVisible(child);
}

ExportSuccessScreenView::~ExportSuccessScreenView() = default;

// A share or reveal can finish after the page has closed; the safe pointer is then null and the
// message is dropped.
ExportSuccessMessage ExportSuccessScreenView::messages()
{
    juce::Component::SafePointer<ExportSuccessScreenView> self(this);
    return [self](const std::string& english) {
        if (self != nullptr)
            widgets::showAppSnackBar(self.getComponent(), juce::String::fromUTF8(english.c_str()));
    };
}

// Both top actions end here and differ only in the action the route answers with.
void ExportSuccessScreenView::close(ExportSuccessAction action)
{
    ui::Route::popFrom(*this, action);
}

void ExportSuccessScreenView::paint(juce::Graphics& g)
{
    paintExportPageBackground(g, background, getLocalBounds().toFloat());
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(22.0f, juce::Font::bold));
    // At most two lines, and a minimum scale of 1.0 keeps the letters from being squeezed to fit.
    g.drawFittedText(ui::tr("Successfully Exported!"), titleArea().toNearestInt(), juce::Justification::centred, 2, 1.0f);
}

// Shared by paint() and resized(), so the preview stays below the drawn title. On a page 800 high
// the title spans 216 to 276, and the preview starts at 298.
juce::Rectangle<float> ExportSuccessScreenView::titleArea() const
{
    const float width = static_cast<float>(getWidth());
    return { 18.0f, static_cast<float>(getHeight()) * 0.42f - 120.0f, width - 36.0f, 60.0f };
}

void ExportSuccessScreenView::resized()
{
    const float width = static_cast<float>(getWidth()), height = static_cast<float>(getHeight());
    // The casts hold because the constructor fills both members with ExportScreenTopAction; a
    // different type there would break them.
    auto* backAction = static_cast<ExportScreenTopAction*>(back.get());
    auto* exitAction = static_cast<ExportScreenTopAction*>(exitToProjects.get());
    back->setBounds(juce::Rectangle<float>(27.0f, 8.0f, backAction->preferredWidth(), 48.0f).toNearestInt());
    const float exitWidth = exitAction->preferredWidth();
    exitToProjects->setBounds(juce::Rectangle<float>(width - 27.0f - exitWidth, 8.0f, exitWidth, 48.0f).toNearestInt());

    const auto title = titleArea();
    // A 320 px page gives a 284 px preview; the width stays between 250 and 337.
    const float previewWidth = std::clamp(width - 36.0f, 250.0f, 337.0f);
    const float previewHeight = preview->getPreferredHeight(previewWidth);
    preview->setBounds(juce::Rectangle<float>((width - previewWidth) / 2.0f, title.getBottom() + 22.0f, previewWidth, previewHeight)
                           .toNearestInt());

    const float columnHeight = 3.0f * 48.0f + 2.0f * 10.0f;
    // The column is 164 high and normally ends 72 above the bottom: on a page 800 high it starts
    // at 564. A preview ending at 560 pushes it to 592, because the 32 px gap below the preview
    // takes precedence over the bottom margin.
    float y = std::max(static_cast<float>(preview->getBottom()) + 32.0f, height - 72.0f - columnHeight);
    const float left = (width - buttonColumnWidth) / 2.0f;
    for (auto* button : { upload.get(), reveal.get(), share.get() })
    {
        button->setBounds(juce::Rectangle<float>(left, y, buttonColumnWidth, 48.0f).toNearestInt());
        y += 48.0f + 10.0f;
    }
}

} // namespace tramelo
