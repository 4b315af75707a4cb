#pragma once

// The editor's popups: one glass style for every popup panel, pop-up menu,
// dropdown and modal dialog of the editor chrome. The views hold no project
// data; callers pass translated texts, values and callbacks.

#include "app/ui/animation_controller.h"
#include "app/ui/edge_insets.h"
#include "app/ui/kit_text.h"
#include "app/ui/navigator.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/tramelo_feedback_surface.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo::widgets
{

// The glass panel behind popup content: the editor glass tinted F4 white at
// 20 % over a black backing at 45 %, over what lies under it frosted by the
// editor glass's blur; the content inside the padding.
class EditorPopupSurface : public TrameloFeedbackSurface
{
public:
    static constexpr juce::uint32 tint = 0x33F4F4F4;

    EditorPopupSurface(std::unique_ptr<juce::Component> child, ui::EdgeInsets padding, float radius);

    static ui::GlassStyle glassStyle(float radius);
    // The default text inside a popup: 14 px, regular, line height 1.4, F4 white.
    static ui::KitText::Style textStyle();
};

// An anchored popup's entrance: the child materialises from its top centre
// over 160 ms when first shown, or appears at once with reduced motion.
// There is no exit: removing the view removes the popup.
class EditorPopupReveal : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr int revealMs = 160;

    explicit EditorPopupReveal(std::unique_ptr<juce::Component> child);

    float getValue() const noexcept { return animation.value(); }
    juce::Component& getChild() noexcept { return *child; }

    float getPreferredHeight(float width) const override { return ui::preferredHeightOf(*child, width); }
    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

private:
    void start();
    void apply();

    std::unique_ptr<juce::Component> child;
    ui::AnimationController animation;
};

// The scrolling body of a popup: the child inside the padding, scrolling
// vertically, with a 4 px scrollbar that is always shown.
class EditorPopupScrollView : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr int scrollbarThickness = 4;

    EditorPopupScrollView(std::unique_ptr<juce::Component> child, ui::EdgeInsets padding = ui::EdgeInsets::all(14.0f));
    ~EditorPopupScrollView() override;

    juce::Viewport& getViewport() noexcept { return viewport; }
    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    class Body;
    class ScrollbarLook;
    std::unique_ptr<ScrollbarLook> look;
    std::unique_ptr<Body> body;
    juce::Viewport viewport;
};

// The glass button of popups and dialogs.
class EditorPopupButton : public EditorGlassButton
{
public:
    struct Options
    {
        std::function<void()> onPressed; // none: disabled
        bool primary = false;
        bool destructive = false;
        bool selected = false;
        bool autofocus = false;
        std::optional<juce::Colour> color; // overrides every state's fill
        std::optional<float> width, height;
        bool transparent = false;
        ui::EdgeInsets padding;
    };

    static constexpr float defaultMinHeight = 44.0f;

    EditorPopupButton(std::unique_ptr<juce::Component> child, Options options);
    // With a caption in the button's text style.
    EditorPopupButton(const juce::String& caption, Options options);

    // Fill: color; else selected, destructive, primary, in that order; else F4 white at 12 %.
    static juce::Colour fillColour(const Options& o) noexcept;
    // Editor blue when selected (even under a given color), else F4 white.
    static juce::Colour contentColour(const Options& o) noexcept;
    // 14 px, semibold, line height 1.4, centred.
    static ui::KitText::Style textStyle();

    const Options& getOptions() const noexcept { return options; }
    float getPreferredWidth() const;
    float getPreferredHeight(float width) const override;

private:
    static Look lookFor(const Options& o);
    Options options;
};

// One entry of a glass menu: a value, whether it can be chosen, its height
// and its view.
template <typename T>
struct EditorGlassMenuItem
{
    T value;
    bool enabled = true;
    float height = 44.0f;
    std::function<std::unique_ptr<juce::Component>()> child;
};

// Where a menu goes: insets from the overlay's left, top, right and bottom
// edges (a menu opens at the left and top insets, or from the right inset
// when that is the smaller side).
struct EditorMenuPosition
{
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// The position of a menu that drops from an anchor's bottom edge, the anchor
// given in the overlay's coordinates.
EditorMenuPosition editorMenuPositionBelow(juce::Rectangle<float> anchor, juce::Point<float> overlaySize) noexcept;

struct EditorMenuConstraints
{
    float minWidth = 0.0f, maxWidth = std::numeric_limits<float>::infinity();
    float minHeight = 0.0f, maxHeight = std::numeric_limits<float>::infinity();
};

// The box of a menu of the natural size in an overlay: placed by the
// position, kept inside the overlay 8 from its edges where it fits.
juce::Rectangle<float> editorGlassMenuBox(juce::Point<float> overlaySize, EditorMenuPosition position, juce::Point<float> menuSize);

namespace detail
{
struct EditorGlassMenuRow
{
    bool enabled = true;
    float height = 44.0f;
    std::unique_ptr<juce::Component> child;
};
// Opens the rows as one glass menu on the navigator around the context;
// answers the index chosen, none when dismissed or without a navigator.
ui::RouteResult<int> showEditorGlassMenuRows(const juce::Component& context, std::vector<EditorGlassMenuRow> rows, EditorMenuPosition position,
                                              std::optional<EditorMenuConstraints> constraints);
} // namespace detail

// Opens a glass pop-up menu; completes with the chosen item's value, or none
// when the menu is dismissed (a press outside it, Escape).
template <typename T>
ui::RouteResult<T> showEditorGlassMenu(const juce::Component& context, const std::vector<EditorGlassMenuItem<T>>& items, EditorMenuPosition position,
                                       std::optional<EditorMenuConstraints> constraints = std::nullopt)
{
    std::vector<detail::EditorGlassMenuRow> rows;
    std::vector<T> values;
    for (const auto& item : items)
    {
        rows.push_back({ item.enabled, item.height, item.child != nullptr ? item.child() : std::make_unique<juce::Component>() });
        values.push_back(item.value);
    }
    ui::RouteResult<T> answer;
    detail::showEditorGlassMenuRows(context, std::move(rows), position, constraints)
        .then([answer, values = std::move(values)](std::optional<int> index)
              {
                  if (index.has_value() && *index >= 0 && *index < static_cast<int>(values.size()))
                      answer.complete(values[static_cast<std::size_t>(*index)]);
                  else
                      answer.complete(std::nullopt);
              });
    return answer;
}

struct EditorGlassDialogOptions
{
    std::optional<juce::Colour> barrierColour; // black at 58 % when none
    bool barrierDismissible = true;
    std::optional<bool> requestFocus;
};

namespace detail
{
// The dialog route for the built content, with the transitions the
// animation setting asks for now; nullptr without a root navigator.
ui::Navigator* editorDialogNavigator(const juce::Component& context);
std::unique_ptr<ui::Route> makeEditorGlassDialogRoute(std::unique_ptr<juce::Component> content, const EditorGlassDialogOptions& options);
} // namespace detail

// Shows the built content as the editor's glass modal dialog on the root
// navigator (above every nested one). Completes with the value the dialog
// is closed with (ui::Route::popFrom), none when dismissed, and only once
// its exit transition has finished, so the caller continues on a screen
// without it. A dialog that is not dismissible ignores Escape and barrier taps.
template <typename T>
ui::RouteResult<T> showEditorGlassDialog(const std::function<std::unique_ptr<juce::Component>()>& builder, const juce::Component& context,
                                         EditorGlassDialogOptions options = {})
{
    auto* navigator = detail::editorDialogNavigator(context);
    if (navigator == nullptr)
        return ui::RouteResult<T>::completed(std::nullopt);
    return navigator->push<T>(detail::makeEditorGlassDialogRoute(builder(), options), ui::Navigator::Answer::afterExit);
}

// The frame decoration of a dropdown field: its label, and the error under it.
struct EditorFieldDecoration
{
    juce::String label;
    juce::String errorText;
};

// The value-free part of a dropdown field: its frame and button, and the
// opening of its menu; EditorPopupDropdown maps values onto the indices.
class EditorPopupDropdownBase : public juce::Component, public ui::PreferredHeight
{
public:
    struct Item
    {
        bool enabled = true;
        std::function<std::unique_ptr<juce::Component>()> child;
    };

    static constexpr float minMenuWidth = 120.0f;
    static constexpr float overlayMargin = 32.0f;
    static constexpr float rowHeight = 44.0f;

    // The menu's width under a button of the width in an overlay of the
    // width: at least 120, at most the overlay less 32, never below 0.
    static float menuWidth(float buttonWidth, float overlayWidth) noexcept;

    ~EditorPopupDropdownBase() override;

    bool isOpenable() const noexcept;
    // Opens the menu as a press on the field does; nothing when it cannot open.
    void open();
    // The index shown now; none when no item matches the value.
    std::optional<std::size_t> shownIndex() const noexcept { return current; }
    EditorPopupButton& getButton() noexcept { return *button; }
    // No value and no hint: the label rests where a value would show.
    bool isFrameEmpty() const noexcept { return emptyFrame; }
    juce::Component& getDisplay() noexcept { return *display; }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;

protected:
    EditorPopupDropdownBase(EditorFieldDecoration decoration, std::vector<Item> items, std::optional<std::size_t> current, bool hasValue,
                            std::function<std::unique_ptr<juce::Component>()> hint,
                            std::function<std::vector<std::unique_ptr<juce::Component>>()> selectedItemBuilder, bool enabled);

    // A rebuild by the caller: every part of the field as it is given now.
    void reconfigure(EditorFieldDecoration decoration, std::vector<Item> items, std::optional<std::size_t> current, bool hasValue,
                     std::function<std::unique_ptr<juce::Component>()> hint,
                     std::function<std::vector<std::unique_ptr<juce::Component>>()> selectedItemBuilder, bool enabled);
    // A value now shown: the matching item's index, none when it matches none.
    void showIndex(std::optional<std::size_t> index, bool hasValue);
    // Called as the menu opens: what a pick of the menu's row i does. It holds
    // the values the rows show, as the caller may rebuild the items meanwhile.
    virtual std::function<void(std::size_t)> menuPicker() = 0;

private:
    void rebuildButton();

    EditorFieldDecoration decoration;
    std::vector<Item> items;
    std::optional<std::size_t> current;
    std::function<std::unique_ptr<juce::Component>()> hint;
    std::function<std::vector<std::unique_ptr<juce::Component>>()> selectedItemBuilder;
    bool enabled = false;
    std::unique_ptr<juce::Component> host;
    EditorPopupButton* button = nullptr;
    juce::Component* display = nullptr;
    bool valuePresent = false;
    bool emptyFrame = false;
};

// A dropdown form field whose list opens as a glass menu under it.
template <typename T>
class EditorPopupDropdown : public EditorPopupDropdownBase
{
public:
    struct DropdownItem
    {
        T value;
        bool enabled = true;
        std::function<std::unique_ptr<juce::Component>()> child;
    };

    struct Setup
    {
        EditorFieldDecoration decoration;
        std::optional<T> value;
        std::vector<DropdownItem> items;
        std::function<void(const T&)> onChanged; // none: disabled
        std::function<std::unique_ptr<juce::Component>()> hint;
        std::function<std::vector<std::unique_ptr<juce::Component>>()> selectedItemBuilder;
    };

    explicit EditorPopupDropdown(Setup s)
        : EditorPopupDropdownBase(s.decoration, baseItems(s.items), indexOf(s.items, s.value), s.value.has_value(), s.hint, s.selectedItemBuilder, s.onChanged != nullptr),
          setup(std::move(s)), value(setup.value)
    {
    }

    // A rebuild by the caller: a new value replaces an earlier pick.
    void update(Setup s)
    {
        const bool newValue = s.value != setup.value;
        setup = std::move(s);
        if (newValue)
            value = setup.value;
        reconfigure(setup.decoration, baseItems(setup.items), indexOf(setup.items, value), value.has_value(), setup.hint, setup.selectedItemBuilder,
                    setup.onChanged != nullptr);
    }

    const std::optional<T>& getValue() const noexcept { return value; }

private:
    static std::vector<Item> baseItems(const std::vector<DropdownItem>& items)
    {
        std::vector<Item> out;
        for (const auto& i : items)
            out.push_back({ i.enabled, i.child });
        return out;
    }

    static std::optional<std::size_t> indexOf(const std::vector<DropdownItem>& items, const std::optional<T>& v)
    {
        if (! v.has_value())
            return std::nullopt;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].value == *v)
                return i;
        return std::nullopt;
    }

    std::function<void(std::size_t)> menuPicker() override
    {
        std::vector<T> shown;
        for (const auto& i : setup.items)
            shown.push_back(i.value);
        return [this, shown = std::move(shown)](std::size_t index) {
            if (index < shown.size())
                picked(shown[index]);
        };
    }

    void picked(const T& chosen)
    {
        value = chosen;
        showIndex(indexOf(setup.items, value), true);
        if (auto fn = setup.onChanged)
            fn(chosen);
    }

    Setup setup;
    std::optional<T> value;
};

} // namespace tramelo::widgets
