/*
 * Lets the user browse folders and choose files, a folder or a name to save under, keeping each
 * path as its bytes on disk. The panel listens to its browser, and selection, folder and text
 * changes lead to syncControls, which binds the open button to openSelection or save. Saving onto
 * something that exists first asks a question, during which the asking flag holds back another
 * save. Cancel, a choice and a confirmed replacement all end in finish, which delivers one result
 * through the callback or by popping the route.
 */
#include "app/widgets/kit_file_chooser.h"

#include "app/core/text_units.h"
#include "app/ui/dialog_field_keys.h"
#include "app/ui/glass_painter.h"
#include "app/ui/navigator.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/feedback_dialog_route.h"
#include "embedding/async/frame_scheduler.h"

#include <algorithm>
#include <any>

namespace tramelo::widgets
{
// Named apart: these sources compile in batches, where anonymous names meet.
namespace kit_file_chooser_parts
{
const juce::Colour accent { 0xFF3D7BFF };
constexpr float padding = 20.0f, rowHeight = 34.0f, margin = 24.0f, problemHeight = 18.0f;

// A folder is a filled tab and body in one path; a file is an outline narrowed by 15 % on each
// side, so 11.2 wide in a box of 16.
void drawEntryIcon(juce::Graphics& g, juce::Rectangle<float> box, bool folder)
{
    juce::Path icon;
    if (folder)
    {
        icon.addRoundedRectangle(box.getX(), box.getY() + box.getHeight() * 0.08f, box.getWidth() * 0.45f, box.getHeight() * 0.3f, 1.5f);
        icon.addRoundedRectangle(box.getX(), box.getY() + box.getHeight() * 0.22f, box.getWidth(), box.getHeight() * 0.7f, 2.0f);
        g.setColour(accent.withAlpha(0.85f));
        g.fillPath(icon);
        return;
    }
    icon.addRoundedRectangle(box.reduced(box.getWidth() * 0.15f, 0.0f), 2.0f);
    g.setColour(ui::KitColours::offWhiteAt(0.7f));
    g.strokePath(icon, juce::PathStrokeType(1.4f));
}

// The path as it is on disk: the framework keeps a listed name's bytes in
// its path, but reads them as UTF-8 wherever it takes the name apart.
std::filesystem::path diskPath(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// A name as the list and the field show it.
juce::String shownName(const std::filesystem::path& path)
{
    // For display only: once malformed bytes are replaced the text may no longer name the file, so
    // it must not be turned back into a path.
    return juce::String::fromUTF8(withMalformedUtf8Replaced(path.filename().string()).c_str());
}

// Whether a lower-cased name's bytes match a lower-cased pattern: "*" any
// run, "?" one code point, a stray byte counting as one.
bool matchesPattern(std::string_view name, std::string_view pattern)
{
    constexpr auto none = std::string_view::npos;
    // One point of return is enough: afterStar is the pattern position behind the latest star, and
    // starAt is how far into the name that star's run reaches. An earlier star never needs to grow
    // again once a later one has been reached.
    std::size_t n = 0, p = 0, afterStar = none, starAt = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && pattern[p] == '*')
        {
            // The star starts with an empty run. It is tested before the literal comparison, so a
            // star in the name itself cannot use up the pattern's star.
            afterStar = ++p;
            starAt = n;
        }
        else if (p < pattern.size() && pattern[p] == '?')
        {
            // Steps over the whole code point, so one "?" takes a two-byte "é".
            n += decodeUtf8At(name, n).byteLength;
            ++p;
        }
        else if (p < pattern.size() && pattern[p] == name[n])
        {
            ++n;
            ++p;
        }
        else if (afterStar == none)
            return false;
        else
        {
            // On a mismatch the star swallows one more code point and the rest is tried again.
            // With "a.b.wav" and "*.wav" the first dot matches but "b" is not "w", so the run
            // grows to "a.b" and ".wav" then fits.
            starAt += decodeUtf8At(name, starAt).byteLength;
            n = starAt;
            p = afterStar;
        }
    }
    // Stars left over match the empty rest of the name; anything else left over means no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Centred, at most 640 x 560, inside the window's margins.
class ChooserRoute final : public FeedbackDialogRoute
{
public:
    using FeedbackDialogRoute::FeedbackDialogRoute;

protected:
    juce::Rectangle<int> placeContent(juce::Rectangle<int> area) override
    {
        const auto safe = FeedbackDialogRoute::placeContent(area).toFloat();
        // A safe area of 800 x 500 gives 640 x 452: the width meets its maximum, the height loses
        // a margin of 24 at both ends. The lower limit of 0 keeps a very small window from giving
        // a negative size.
        const auto width = juce::jlimit(0.0f, KitFileChooserPanel::maxWidth, safe.getWidth() - margin * 2.0f);
        const auto height = juce::jlimit(0.0f, KitFileChooserPanel::maxHeight, safe.getHeight() - margin * 2.0f);
        return juce::Rectangle<float>(width, height).withCentre(safe.getCentre()).toNearestInt();
    }
};

// Asked before a file that is there already is chosen: Cancel, and Replace
// in red.
class ReplaceQuestion final : public juce::Component
{
public:
    explicit ReplaceQuestion(const juce::String& name)
    {
        std::vector<EditorAlertAction> actions;
        // Cancel pops without a value and Replace pops with true; askToReplace takes a missing
        // value as a no.
        actions.emplace_back(button(ui::tr("Cancel"), "replace_cancel", std::nullopt, [this] { ui::Route::popFrom(*this); }));
        actions.emplace_back(button(ui::tr("Replace"), "replace_confirm", juce::Colour(0xFFE53935), [this] { ui::Route::popFrom(*this, true); }));
        // The name is put in after translation, so a translated sentence can place it where its
        // grammar needs it.
        alert = std::make_unique<EditorGlassAlertDialog>(
            std::make_unique<ui::KitText>(ui::tr("Replace “{name}”?").replace("{name}", name), EditorGlassAlertDialog::titleStyle()),
            std::make_unique<ui::KitText>(ui::tr("A file with this name already exists in this folder. Replacing it overwrites its contents."),
                                          EditorGlassAlertDialog::contentStyle()),
            std::move(actions));
        addAndMakeVisible(*alert);
    }

    void resized() override { alert->setBounds(getLocalBounds()); }
    // The alert decides what counts as a hit, so this wrapper does not take clicks at points the
    // alert rejects.
    bool hitTest(int x, int y) override { return alert->hitTest(x, y); }

private:
    static EditorDialogButton button(const juce::String& label, const juce::String& key, std::optional<juce::Colour> background,
                                     std::function<void()> pressed)
    {
        EditorDialogButton b;
        b.key = key;
        b.child = std::make_unique<ui::KitText>(label, EditorPopupButton::textStyle());
        b.onPressed = std::move(pressed);
        b.backgroundColour = background;
        return b;
    }

    std::unique_ptr<EditorGlassAlertDialog> alert;
};
} // namespace kit_file_chooser_parts

// Matches the patterns against a name's bytes on disk, whatever the case: the
// framework's match reads a name as UTF-8 and loses a stray byte such as a
// Latin-1 "é" before the extension, and with it the file. Every folder is
// listed.
class KitFileChooserPanel::NameFilter final : public juce::FileFilter
{
public:
    // Split as the framework splits them: at ";" or ",", trimmed, "*.*" meaning any file.
    explicit NameFilter(const juce::String& list) : juce::FileFilter(list)
    {
        // Patterns are lower-cased once here, and blank tokens are dropped. A list without
        // patterns leaves the vector empty.
        for (const auto& token : juce::StringArray::fromTokens(list, ";,", "\"'"))
            if (auto pattern = lowerTrimmed(token.toStdString()); ! pattern.empty())
                patterns.push_back(pattern == "*.*" ? "*" : std::move(pattern));
    }

    bool isFileSuitable(const juce::File& file) const override
    {
        // matchesPattern compares bytes exactly, so the name has to be lower-cased just as the
        // patterns were.
        const auto name = lowerCased(kit_file_chooser_parts::diskPath(file).filename().string());
        // With no patterns this is false for every file, which is how folder mode, given an empty
        // list, shows folders alone.
        return std::any_of(patterns.begin(), patterns.end(),
                           [&name](const std::string& pattern) { return kit_file_chooser_parts::matchesPattern(name, pattern); });
    }

    bool isDirectorySuitable(const juce::File&) const override { return true; }

private:
    std::vector<std::string> patterns;
};

// The browser in the kit's colours: its list fills it, rows drawn as the
// kit's menus draw theirs; its path box, name box and up button stay hidden.
class KitFileChooserPanel::Look final : public juce::LookAndFeel_V4
{
public:
    Look()
    {
        // Transparent colours let the rounded back painted by the panel show behind the rows.
        const auto clear = juce::Colours::transparentBlack;
        setColour(juce::ListBox::backgroundColourId, clear);
        setColour(juce::ListBox::outlineColourId, clear);
        setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, clear);
        setColour(juce::DirectoryContentsDisplayComponent::textColourId, ui::KitColours::offWhite);
        setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, ui::KitColours::offWhite);
        setColour(juce::ScrollBar::thumbColourId, ui::KitColours::offWhiteAt(0.3f));
        setColour(juce::ScrollBar::trackColourId, clear);
    }

    void layoutFileBrowserComponent(juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* list, juce::FilePreviewComponent*,
                                    juce::ComboBox* pathBox, juce::TextEditor* nameBox, juce::Button* goUp) override
    {
        // The browser may pass null for a control, hence the check before hiding. The casts give
        // the three a common type for the loop.
        for (juce::Component* hidden : { static_cast<juce::Component*>(pathBox), static_cast<juce::Component*>(nameBox), static_cast<juce::Component*>(goUp) })
            if (hidden != nullptr)
                hidden->setVisible(false);
        // The display component and the list box are unrelated bases of the framework's list, so
        // only a dynamic cast leads from one to the other.
        if (auto* rows = dynamic_cast<juce::ListBox*>(list))
        {
            rows->setRowHeight(static_cast<int>(kit_file_chooser_parts::rowHeight));
            rows->setBounds(browser.getLocalBounds());
        }
    }

    void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file, const juce::String&, juce::Image*,
                            const juce::String&, const juce::String&, bool isDirectory, bool isItemSelected, int,
                            juce::DirectoryContentsDisplayComponent&) override
    {
        auto row = juce::Rectangle<float>(static_cast<float>(width), static_cast<float>(height));
        if (isItemSelected)
        {
            g.setColour(kit_file_chooser_parts::accent.withAlpha(0.22f));
            g.fillRoundedRectangle(row.reduced(2.0f, 1.0f), 8.0f);
        }
        kit_file_chooser_parts::drawEntryIcon(g, row.removeFromLeft(38.0f).withSizeKeepingCentre(16.0f, 16.0f), isDirectory);
        // Names only: the framework writes sizes and dates in English.
        g.setFont(juce::Font(14.0f));
        g.setColour(ui::KitColours::offWhite);
        // Takes the name from the file's path, not from the text passed in, so a malformed name
        // looks the same here as in the name field.
        g.drawText(kit_file_chooser_parts::shownName(kit_file_chooser_parts::diskPath(file)), row.withTrimmedRight(8.0f),
                   juce::Justification::centredLeft, true);
    }
};

// Members are initialised in the order of their declaration, not of this list. The browser reads
// chooseFolder and filter.get(), so both must be declared before it. A starting folder that is no
// directory falls back to the user's home, and save mode too runs the browser in its open mode, as
// the panel has a name field of its own.
KitFileChooserPanel::KitFileChooserPanel(KitFileChooserOptions options, Done doneToUse)
    : look(std::make_unique<Look>()),
      filter(std::make_unique<NameFilter>(options.mode == KitFileChooserMode::folder ? juce::String() : options.patterns)),
      chooseFolder(options.mode == KitFileChooserMode::folder),
      browser(juce::FileBrowserComponent::openMode
                  | (chooseFolder ? juce::FileBrowserComponent::canSelectDirectories
                                  : juce::FileBrowserComponent::canSelectFiles),
              options.folder.isDirectory() ? options.folder : juce::File::getSpecialLocation(juce::File::userHomeDirectory), filter.get(), nullptr),
      title(options.title, { 18.0f, true, ui::KitColours::offWhite, 1.2f, juce::Justification::centred }),
      folderText({}, { 13.0f, false, ui::KitColours::offWhiteAt(0.6f), 1.2f, juce::Justification::centredLeft, true }),
      up(ui::KitIcon::chevronLeft, 20.0f, ui::KitColours::offWhite, ui::tr("Parent folder")),
      cancel(ui::tr("Cancel"), [this] { finish(std::nullopt); }, 0.0f),
      open(ui::tr("Open"), nullptr, 0.0f, false, kit_file_chooser_parts::accent.withAlpha(0.55f)),
      nameProblem({}, { 12.0f, false, juce::Colour(0xFFFF8A80), 1.2f, juce::Justification::centredLeft, true }),
      suggestedName(options.fileName),
      done(std::move(doneToUse))
{
    // The browser only borrows the look and the panel keeps ownership, so the destructor has to
    // take it back.
    browser.setLookAndFeel(look.get());
    // The framework names its list in English.
    if (auto* list = dynamic_cast<juce::Component*>(browser.getDisplayComponent()))
        list->setTitle(ui::tr("Files"));
    browser.addListener(this);
    up.onClick = [this] { browser.goUp(); };
    for (auto* view : std::initializer_list<juce::Component*> { &title, &folderText, &up, &browser, &cancel, &open })
        addAndMakeVisible(view);
    if (options.mode == KitFileChooserMode::save)
    {
        TrameloGlassTextFieldRow::Options field;
        field.label = ui::tr("File name");
        field.onChanged = [this](const juce::String&) { syncControls(); };
        field.onSubmitted = [this] { save(); };
        nameField = std::make_unique<TrameloGlassTextFieldRow>(std::move(field));
        nameField->setText(suggestedName);
        ui::handEscapeToTheDialog(nameField->getEditor());
        addAndMakeVisible(*nameField);
        addAndMakeVisible(nameProblem);
        // The field takes the keyboard once it has its place, after the first frame.
        async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<KitFileChooserPanel>(this)] {
            // The panel may be gone, or hidden, by the time the frame has passed; the safe pointer
            // is null in the first case, and a hidden editor is not given the focus.
            if (self != nullptr && self->nameField->getEditor().isShowing())
                self->nameField->getEditor().grabKeyboardFocus();
        });
    }
    // The open button was built without a handler. This first pass comes after the name field
    // exists, because save mode reads it to decide whether there is anything to save.
    syncControls();
}

KitFileChooserPanel::~KitFileChooserPanel()
{
    // Both links point from the browser to objects that end with the panel, so they are cut before
    // any member is destroyed.
    browser.removeListener(this);
    browser.setLookAndFeel(nullptr);
}

void KitFileChooserPanel::openSelection()
{
    const auto highlighted = browser.getHighlightedFile();
    // A highlighted folder is entered in folder mode too, not chosen.
    if (highlighted.isDirectory())
    {
        browser.setRoot(highlighted);
        return;
    }
    if (chooseFolder)
    {
        // The choice is the folder being shown. With "Music" highlighted, one press enters it, and
        // a later press with nothing highlighted returns it.
        finish(KitFileChoice { kit_file_chooser_parts::diskPath(browser.getRoot()) });
        return;
    }
    // The list's own files: the browser's come through its name box, whose
    // text cannot hold a name that is no UTF-8, and would name no file.
    KitFileChoice picked;
    // The display component may be null, which the loop's condition checks on each round.
    const auto* list = browser.getDisplayComponent();
    for (int i = 0; list != nullptr && i < list->getNumSelectedFiles(); ++i)
        if (const auto file = list->getSelectedFile(i); file.existsAsFile() && browser.isFileSuitable(file))
            picked.push_back(kit_file_chooser_parts::diskPath(file));
    // When no selected file still exists and passes the filter, the panel simply stays open.
    if (! picked.empty())
        finish(std::move(picked));
}

std::optional<std::filesystem::path> KitFileChooserPanel::pathForName(const juce::File& folder, const juce::String& name)
{
    // A "/" would lead into another folder, and "." and ".." name folders themselves. Only the
    // blank test trims: spaces around a real name stay part of it.
    if (name.trim().isEmpty() || name.containsChar('/') || name == "." || name == "..")
        return std::nullopt;
    return std::filesystem::path(folder.getFullPathName().toStdString()) / name.toStdString();
}

void KitFileChooserPanel::save()
{
    // Return in the field calls save directly, not through the button, so the asking flag has to
    // be tested here as well.
    if (! isSaveMode() || asking)
        return;
    const auto typed = nameField->getText();
    // While the field still shows the picked name, the path from disk is used, as the shown text
    // may have had bytes replaced and would name another file. Any edit breaks the match, and the
    // text is then taken as a new name in the current folder.
    const auto target = ! pickedFile.empty() && typed == pickedName ? std::optional(pickedFile) : pathForName(browser.getRoot(), typed);
    if (! target.has_value())
        return;
    // Passing an error code keeps the file system calls from throwing; a path whose status cannot
    // be read does not count as a directory.
    std::error_code unreadable;
    if (std::filesystem::is_directory(*target, unreadable))
    {
        // A name that belongs to a folder, or to a link to one, opens that folder, and the field
        // goes back to the suggested name.
        browser.setRoot(juce::File(target->string()));
        nameField->setText(suggestedName);
        syncControls();
        return;
    }
    // Anything there counts, a link that leads nowhere too: the copy would replace it.
    if (std::filesystem::exists(std::filesystem::symlink_status(*target, unreadable)))
        return askToReplace(*target);
    finish(KitFileChoice { *target });
}

void KitFileChooserPanel::askToReplace(std::filesystem::path target)
{
    // Set before syncControls, which then takes the button's handler away for as long as the
    // question is open.
    asking = true;
    syncControls();
    const auto name = kit_file_chooser_parts::shownName(target);
    showEditorGlassDialog<bool>([&name] { return std::make_unique<kit_file_chooser_parts::ReplaceQuestion>(name); }, *this)
        .then([self = juce::Component::SafePointer<KitFileChooserPanel>(this), target](std::optional<bool> replace) {
            if (self == nullptr)
                return;
            // Cleared before syncControls, which would otherwise leave the button without its
            // handler after a no.
            self->asking = false;
            if (replace.value_or(false))
                return self->finish(KitFileChoice { target });
            self->syncControls();
        });
}

void KitFileChooserPanel::selectionChanged()
{
    // A file picked in the list gives the field its name.
    if (const auto highlighted = browser.getHighlightedFile(); isSaveMode() && highlighted.existsAsFile())
        pick(highlighted);
    // Runs for folders and emptied selections too, since the button in the open modes depends on
    // them.
    syncControls();
}

// Needs the name field, so callers must be in save mode.
void KitFileChooserPanel::pick(const juce::File& file)
{
    // Path and shown name form a pair and are both stored before the field changes, so a
    // syncControls set off by the new text finds them matching.
    pickedFile = kit_file_chooser_parts::diskPath(file);
    pickedName = kit_file_chooser_parts::shownName(pickedFile);
    nameField->setText(pickedName);
}

void KitFileChooserPanel::fileDoubleClicked(const juce::File& file)
{
    // The browser enters a double-clicked folder itself; only files come here.
    if (! file.existsAsFile() || ! browser.isFileSuitable(file))
        return;
    // Only the double-clicked file is returned, even when several are selected.
    if (! isSaveMode())
        return finish(KitFileChoice { kit_file_chooser_parts::diskPath(file) });
    pick(file);
    // The file exists, so save goes on to the replace question and does not finish at once.
    save();
}

void KitFileChooserPanel::browserRootChanged(const juce::File&)
{
    // A pick belongs to the folder it was made in. If it were kept, the same text in the new
    // folder would still save to the old one. Emptying the path is enough, as pickedName is only
    // compared when there is one.
    pickedFile.clear();
    syncControls();
}

void KitFileChooserPanel::syncControls()
{
    const auto& root = browser.getRoot();
    folderText.setText(root.getFullPathName());
    // At the top of the file system a folder is its own parent, so there is nowhere to go up to.
    const bool canGoUp = root.getParentDirectory() != root;
    up.setEnabled(canGoUp);
    up.setAlpha(canGoUp ? 1.0f : 0.3f);
    if (isSaveMode())
    {
        const auto name = nameField->getText();
        // The same test by which save finds its target, so the button works just when save has
        // somewhere to write.
        const bool named = (! pickedFile.empty() && name == pickedName) || pathForName(root, name).has_value();
        // A blank name also disables saving, but shows no message: the text explains only a "/"
        // and the two dot names, the other reasons for refusal.
        nameProblem.setText(named || name.trim().isEmpty() ? juce::String() : ui::tr("A file name can't contain “/” or be “.” or “..”."));
        open.update(ui::tr("Save"), named && ! asking ? std::function<void()>([this] { save(); }) : nullptr, false);
        return;
    }
    // Folder mode can go on without a selection, because the folder being shown is itself a
    // choice.
    const bool canOpen = chooseFolder || browser.getNumSelectedFiles() > 0 || browser.getHighlightedFile().isDirectory();
    open.update(ui::tr("Open"), canOpen ? std::function<void()>([this] { openSelection(); }) : nullptr, false);
}

void KitFileChooserPanel::finish(std::optional<KitFileChoice> choice)
{
    // The first result wins: a second press while the dialog is closing finds the flag set and
    // does nothing.
    if (std::exchange(finished, true))
        return;
    // show gives no callback, so its panel pops the route. The value inside the any must be a
    // KitFileChoice, the type show pushes with, and an empty one means cancelled. Callers do
    // nothing after finish, which must stay so, as either way out may destroy the panel.
    if (done)
        done(std::move(choice));
    else
        ui::Route::popFrom(*this, choice.has_value() ? std::any(std::move(*choice)) : std::any());
}

void KitFileChooserPanel::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // Painted from back to front: shadow, glass, then the backs of the list and the field, which
    // the child components cover.
    shadow.paint(g, b, getLocalBounds());
    ui::GlassPainter::paint(g, b, { ui::GlassPreset::card, juce::Colour(0xFF1C1E24).withAlpha(0.92f), 28.0f, juce::Colours::white.withAlpha(0.18f), 1.0f });
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    // Grows by the same 6 that resized takes off the browser, so the back fills the whole slot and
    // the rows keep clear of its round corners.
    g.fillRoundedRectangle(browser.getBounds().toFloat().expanded(6.0f), 16.0f);
    if (nameField != nullptr)
    {
        const auto field = nameField->getBounds().toFloat();
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.fillRoundedRectangle(field, 16.0f);
        g.setColour(juce::Colours::white.withAlpha(0.18f));
        // Half a pixel inwards keeps the one-pixel stroke within the field's bounds.
        g.drawRoundedRectangle(field.reduced(0.5f), 16.0f, 1.0f);
    }
}

void KitFileChooserPanel::resized()
{
    using namespace kit_file_chooser_parts;
    // Strips are cut off the top and then off the bottom, and the list gets what remains, so the
    // order of the cuts is the order on screen.
    auto area = getLocalBounds().toFloat().reduced(padding);
    title.setBounds(area.removeFromTop(26.0f).toNearestInt());
    area.removeFromTop(10.0f);
    auto bar = area.removeFromTop(44.0f);
    up.setBounds(bar.removeFromLeft(44.0f).toNearestInt());
    bar.removeFromLeft(6.0f);
    folderText.setBounds(bar.withSizeKeepingCentre(bar.getWidth(), folderText.getPreferredHeight(bar.getWidth())).toNearestInt());
    area.removeFromTop(10.0f);
    auto buttons = area.removeFromBottom(TrameloGlassPillButton::height);
    area.removeFromBottom(16.0f);
    // Cut from the bottom up, which puts the message line below the field. Its 18 is reserved even
    // while it is empty, so the list does not move when a message appears.
    if (nameField != nullptr)
    {
        nameProblem.setBounds(area.removeFromBottom(problemHeight).withTrimmedLeft(12.0f).toNearestInt());
        area.removeFromBottom(4.0f);
        nameField->setBounds(area.removeFromBottom(TrameloGlassTextFieldRow::height).toNearestInt());
        area.removeFromBottom(16.0f);
    }
    browser.setBounds(area.reduced(6.0f).toNearestInt());
    // At the full width of 640 the padding leaves 600, so each button is 294 wide with 12 between.
    // The lower limit covers a panel narrower than the gap.
    const auto half = juce::jmax(0.0f, (buttons.getWidth() - 12.0f) / 2.0f);
    cancel.setBounds(buttons.removeFromLeft(half).toNearestInt());
    open.setBounds(buttons.removeFromRight(half).toNearestInt());
}

ui::RouteResult<KitFileChoice> KitFileChooser::show(const juce::Component& context, KitFileChooserOptions options)
{
    // A component that is not on screen is not asked for a navigator. The caller then gets a
    // finished result without a value, the same as for a cancelled dialog.
    auto* navigator = context.isShowing() ? ui::Navigator::of(context) : nullptr;
    if (navigator == nullptr)
        return ui::RouteResult<KitFileChoice>::completed(std::nullopt);
    // The null callback is what makes finish pop the route, and that pop completes the result
    // returned here.
    return navigator->push<KitFileChoice>(makeRoute(std::make_unique<KitFileChooserPanel>(std::move(options), nullptr)));
}

// The route takes over the panel and sizes it through ChooserRoute's placeContent, so the panel
// needs no bounds beforehand.
std::unique_ptr<ui::Route> KitFileChooser::makeRoute(std::unique_ptr<KitFileChooserPanel> panel)
{
    ui::Route::Options options;
    options.barrierColour = juce::Colours::black.withAlpha(0.54f);
    return std::make_unique<kit_file_chooser_parts::ChooserRoute>(std::move(panel), options);
}

} // namespace tramelo::widgets
