#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::widgets
{

// Opens and closes one popup menu; the menu registers how it closes.
class GlassMenuController
{
public:
    bool isOpen() const noexcept { return closer != nullptr; }
    // Marks a menu open; the function closes it.
    void opened(std::function<void()> closeMenu) { closer = std::move(closeMenu); }
    // Marks the menu closed without calling it (it closed itself).
    void closed() noexcept { closer = nullptr; }
    void close()
    {
        if (auto fn = std::exchange(closer, nullptr))
            fn();
    }

private:
    std::function<void()> closer;
};

// Hosts a glass popup menu: hands the builder a controller, closes an open
// menu on Escape (and keeps that Escape from others), and takes the
// keyboard focus on every press inside it.
class TrameloGlassMenuHost : public juce::Component
{
public:
    using Builder = std::function<std::unique_ptr<juce::Component>(juce::Component& host, GlassMenuController& controller, bool animationsDisabled)>;

    explicit TrameloGlassMenuHost(const Builder& builder);
    ~TrameloGlassMenuHost() override;

    GlassMenuController& getController() noexcept { return controller; }

    bool keyPressed(const juce::KeyPress& key) override;
    void mouseDown(const juce::MouseEvent&) override;
    void resized() override;

private:
    GlassMenuController controller;
    std::unique_ptr<juce::Component> content;
};

} // namespace tramelo::widgets
