#include "app/ui/platform_clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace juce
{
// JUCE's hidden message window, which owns our selections and receives the
// answers to its requests; exported by JUCE but declared in none of its headers.
extern ::Window juce_messageWindowHandle;
} // namespace juce

namespace tramelo::ui
{
namespace
{
// JUCE's own bound for each requested format: 50 looks, 4 ms apart.
constexpr int answerLooks = 50;
constexpr int msBetweenLooks = 4;
// Also JUCE's limit: 100,000 longs of property data.
constexpr long propertyLongs = 100000;

// The owner's answer in one format, or none when it refused that format or
// did not answer in time.
std::optional<juce::String> requestText(::Display* display, Atom selection, Atom format)
{
    auto& x = *juce::X11Symbols::getInstance();
    const auto window = juce::juce_messageWindowHandle;
    Atom property = 0;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        property = x.xInternAtom(display, "TRAMELO_CLIPBOARD", 0);
        x.xConvertSelection(display, selection, format, property, window, CurrentTime);
        x.xFlush(display);
    }
    for (int look = 0; look < answerLooks; ++look)
    {
        XEvent event {};
        bool answered = false;
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            answered = x.xCheckTypedWindowEvent(display, window, SelectionNotify, &event) != 0;
        }
        if (answered)
        {
            if (event.xselection.property != property)
                return std::nullopt;
            const auto& atoms = juce::XWindowSystem::getInstance()->getAtoms();
            const juce::XWindowSystemUtilities::GetXProperty read(display, window, property, 0, propertyLongs, true, AnyPropertyType);
            if (! read.success || read.actualFormat != 8)
                return juce::String();
            if (read.actualType == atoms.utf8String)
                return juce::String::fromUTF8(reinterpret_cast<const char*>(read.data), static_cast<int>(read.numItems));
            if (read.actualType == XA_STRING)
                return juce::String(reinterpret_cast<const char*>(read.data), read.numItems);
            return juce::String();
        }
        juce::Thread::sleep(msBetweenLooks);
    }
    return std::nullopt;
}
} // namespace

juce::String readClipboardText()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return {};
    const auto clipboard = windowSystem->getAtoms().clipboard;
    ::Window owner = 0;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        owner = juce::X11Symbols::getInstance()->xGetSelectionOwner(display, clipboard);
    }
    if (owner == 0)
        return {};
    if (owner == juce::juce_messageWindowHandle)
        return windowSystem->getLocalClipboardContent();
    if (auto text = requestText(display, clipboard, windowSystem->getAtoms().utf8String))
        return *text;
    return requestText(display, clipboard, XA_STRING).value_or(juce::String());
}

} // namespace tramelo::ui
