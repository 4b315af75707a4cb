#include "runner/component_map_probe.h"

#include "app/core/file_system.h"
#include "app/widgets/tramelo_glass_text_field_row.h"
#include "runner/host_view.h"
#include "tramelo_engine/windows_startup_probe.h"

#include "embedding/debug_output.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace tramelo
{
namespace
{
// Marks the probe's own counters, which the map leaves out.
const juce::Identifier frameCounterKey("componentMapFrameCounter");
} // namespace

// Counts the paints of a top-level window the application does not draw
// through its view: over all of the window, on top, transparent, taking no
// presses, so any repaint of it paints the counter too and nothing else
// changes for a press, a reader or the keyboard. Off the window while it is
// hidden: a plug-in's editor window is hidden before it is destroyed, and a
// resizable window must hold no child of its own by then.
class ComponentMapProbe::WindowFrameCounter final : public juce::Component, private juce::ComponentListener
{
public:
    WindowFrameCounter(juce::Component& windowToCount, int& framesToCount) : window(&windowToCount), frames(framesToCount)
    {
        setInterceptsMouseClicks(false, false);
        setAccessible(false);
        setAlwaysOnTop(true);
        getProperties().set(frameCounterKey, true);
        windowToCount.addComponentListener(this);
        attachWhileShown(windowToCount);
    }

    ~WindowFrameCounter() override
    {
        if (window != nullptr)
            window->removeComponentListener(this);
    }

    bool counts(const juce::Component& candidate) const noexcept { return window.getComponent() == &candidate; }
    bool windowIsGone() const noexcept { return window == nullptr; }

    void paint(juce::Graphics&) override { ++frames; }

private:
    void attachWhileShown(juce::Component& counted)
    {
        if (! counted.isVisible())
        {
            counted.removeChildComponent(this);
            return;
        }
        if (getParentComponent() != &counted)
            counted.addAndMakeVisible(*this);
        setBounds(counted.getLocalBounds());
    }

    void componentVisibilityChanged(juce::Component& counted) override { attachWhileShown(counted); }

    void componentMovedOrResized(juce::Component& moved, bool, bool wasResized) override
    {
        if (wasResized)
            setBounds(moved.getLocalBounds());
    }

    juce::Component::SafePointer<juce::Component> window;
    int& frames;
};

namespace
{
bool holdsHostView(juce::Component& component)
{
    if (dynamic_cast<const HostView*>(&component) != nullptr)
        return true;
    for (auto* child : component.getChildren())
        if (holdsHostView(*child))
            return true;
    return false;
}

std::string typeNameOf(const juce::Component& component)
{
    const char* mangled = typeid(component).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable != nullptr ? readable : mangled;
    std::free(readable);
    return name;
}

// A text field's label lives on the row around its editor; a bare editor has its hint.
std::string labelOf(const juce::Component& component)
{
    const auto* editor = dynamic_cast<const juce::TextEditor*>(&component);
    if (editor == nullptr)
        return {};
    if (const auto* row = component.findParentComponentOfClass<widgets::TrameloGlassTextFieldRow>())
        return row->getLabel().toStdString();
    return editor->getTextToShowWhenEmpty().toStdString();
}

// A menu's items carry their text only for assistive readers, disabled ones too.
juce::String titleOf(juce::Component& component)
{
    static const std::string menuItemType = "juce::PopupMenu::HelperClasses::ItemComponent";
    if (auto* handler = component.getAccessibilityHandler();
        component.getTitle().isEmpty() && handler != nullptr && typeNameOf(component) == menuItemType)
        return handler->getTitle();
    return component.getTitle();
}

// Whether a press at the centre reaches the component (or one of its own
// children) rather than something drawn over it.
bool isReachable(juce::Component& component, juce::Component& top, juce::Rectangle<int> screenBounds)
{
    const auto centre = top.getLocalPoint(nullptr, screenBounds.getCentre());
    auto* hit = top.getComponentAt(centre);
    return hit != nullptr && (hit == &component || component.isParentOf(hit));
}

// A number for each component object the map has seen, kept on the object
// itself: a view made anew under the same ID gets a new one, even where the
// allocator hands it the old one's address.
std::int64_t instanceOf(juce::Component& component)
{
    static const juce::Identifier key("componentMapInstance");
    static std::int64_t lastInstance = 0;
    auto& properties = component.getProperties();
    if (const auto* seen = properties.getVarPointer(key))
        return static_cast<std::int64_t>(static_cast<juce::int64>(*seen));
    properties.set(key, static_cast<juce::int64>(++lastInstance));
    return lastInstance;
}

void describeTree(juce::Component& component, juce::Component& top, nlohmann::ordered_json& out)
{
    if (! component.isVisible() || component.getProperties().contains(frameCounterKey))
        return;
    const auto bounds = component.getScreenBounds();
    if (! bounds.isEmpty())
    {
        nlohmann::ordered_json entry;
        entry["id"] = component.getComponentID().toStdString();
        entry["title"] = titleOf(component).toStdString();
        entry["description"] = component.getDescription().toStdString();
        entry["label"] = labelOf(component);
        entry["type"] = typeNameOf(component);
        entry["instance"] = instanceOf(component);
        entry["x"] = bounds.getX();
        entry["y"] = bounds.getY();
        entry["w"] = bounds.getWidth();
        entry["h"] = bounds.getHeight();
        entry["reachable"] = isReachable(component, top, bounds);
        entry["focused"] = component.hasKeyboardFocus(false);
        if (auto* handler = component.getAccessibilityHandler(); handler != nullptr && handler->getCurrentState().isCheckable())
            entry["checked"] = handler->getCurrentState().isChecked();
        // How much a field holds, never what: a password field is one too.
        if (const auto* editor = dynamic_cast<const juce::TextEditor*>(&component))
            entry["characters"] = editor->getTotalNumChars();
        out.push_back(std::move(entry));
    }
    for (auto* child : component.getChildren())
        describeTree(*child, top, out);
}

// The frames the window's view has drawn so far: a screen can repaint the
// same picture over and over, which its pictures alone never show.
int framesDrawnIn(juce::Component& component)
{
    if (const auto* view = dynamic_cast<const HostView*>(&component))
        return view->getFramesDrawn();
    int frames = 0;
    for (auto* child : component.getChildren())
        frames += framesDrawnIn(*child);
    return frames;
}
} // namespace

std::optional<std::filesystem::path> ComponentMapProbe::fileForProbe()
{
    const char* probe = std::getenv(WindowsStartupProbe::pathVariable);
    if (probe == nullptr || *probe == '\0')
        return std::nullopt;
    return std::filesystem::path(std::string(probe) + ".components.json");
}

std::unique_ptr<ComponentMapProbe> ComponentMapProbe::startIfProbing()
{
    const auto file = fileForProbe();
    return file.has_value() ? std::make_unique<ComponentMapProbe>(*file) : nullptr;
}

ComponentMapProbe::ComponentMapProbe(std::filesystem::path fileToWrite)
    : file(std::move(fileToWrite)), signals({ quietSignal, lookAgainSignal }, [this](int signal) {
          const bool quiet = signal == quietSignal;
          WindowsStartupProbe::instance().setHeartbeatPaused(quiet);
          if (quiet)
              stopTimer();
          else
              startTimer(lookIntervalMs);
          write(quiet);
      })
{
    startTimer(lookIntervalMs);
}

ComponentMapProbe::~ComponentMapProbe()
{
    stopTimer();
}

nlohmann::ordered_json ComponentMapProbe::describeDesktop(bool quiet)
{
    auto components = nlohmann::ordered_json::array();
    int framesDrawn = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* top = desktop.getComponent(i); top != nullptr && top->isShowing())
        {
            describeTree(*top, *top, components);
            framesDrawn += framesDrawnIn(*top);
        }
    return nlohmann::ordered_json { { "components", std::move(components) }, { "quiet", quiet }, { "framesDrawn", framesDrawn } };
}

std::int64_t ComponentMapProbe::clockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ComponentMapProbe::update()
{
    write(false);
}

void ComponentMapProbe::stampSteadiness(nlohmann::ordered_json& components, std::int64_t lookedAtMs)
{
    std::map<std::int64_t, Steadiness> seen;
    for (auto& entry : components)
    {
        const juce::Rectangle<int> bounds { entry["x"].get<int>(), entry["y"].get<int>(), entry["w"].get<int>(), entry["h"].get<int>() };
        const bool reachable = entry["reachable"].get<bool>();
        const auto instance = entry["instance"].get<std::int64_t>();
        auto steadiness = Steadiness { bounds, reachable, lookedAtMs };
        if (const auto last = steadinessByInstance.find(instance);
            last != steadinessByInstance.end() && last->second.bounds == bounds && last->second.reachable == reachable)
            steadiness.sinceMs = last->second.sinceMs;
        entry["steadySinceMs"] = steadiness.sinceMs;
        seen[instance] = steadiness;
    }
    steadinessByInstance = std::move(seen);
}

void ComponentMapProbe::countFramesOfOtherWindows()
{
    std::erase_if(frameCounters, [](const auto& counter) { return counter->windowIsGone(); });
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* top = desktop.getComponent(i);
        if (top == nullptr || ! top->isShowing() || holdsHostView(*top)
            || std::any_of(frameCounters.begin(), frameCounters.end(), [top](const auto& counter) { return counter->counts(*top); }))
            continue;
        frameCounters.push_back(std::make_unique<WindowFrameCounter>(*top, framesOfOtherWindows));
    }
}

void ComponentMapProbe::write(bool quiet)
{
    countFramesOfOtherWindows();
    auto document = describeDesktop(quiet);
    document["framesDrawn"] = document["framesDrawn"].get<int>() + framesOfOtherWindows;
    const auto lookedAtMs = clockMs();
    stampSteadiness(document["components"], lookedAtMs);
    document["lookedAtMs"] = lookedAtMs;
    const auto text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Renamed into place, unflushed: ten a second, and a map outlives no crash.
    auto temp = file;
    temp += ".next";
    auto& fileSystem = FileSystem::current();
    try
    {
        fileSystem.writeFile(temp, text, false);
        fileSystem.rename(temp, file);
    }
    catch (const std::exception& error)
    {
        // Like the probe itself: a map that cannot be written stops, start-up goes on.
        writeDebugLine("component map: ", error.what());
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        stopTimer();
    }
}

void ComponentMapProbe::timerCallback()
{
    update();
}

} // namespace tramelo
