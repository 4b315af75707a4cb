#pragma once

// What an equaliser page does with its parameters: every edit writes the new
// value into the page's own description ("value") and rebuilds, then sends
// it and, at the end of a gesture, commits (old, new). The row and master
// panels differ only in the bindings. Everything runs on the message thread.

#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/eq_faders.h"
#include "embedding/async/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

struct EqPageBindings
{
    using Value = embedding::EncodableValue;

    // The open effect's descriptions as the page shows them now.
    std::function<const std::vector<ParameterDescription>&()> params;
    // Writes the value into the page's description; the page shows it again.
    std::function<void(const std::string& name, const Value& value)> localChange;
    // A live value, not waited for.
    std::function<void(const std::string& name, const Value& value)> send;
    // A live value that the Reset waits for before its commit.
    std::function<async::Task<>(const std::string& name, const Value& value)> sendAwaited;
    // The end of an edit: an undo step (old, new).
    std::function<async::Task<>(const std::string& name, const Value& oldValue, const Value& newValue)> commit;
    std::function<std::optional<double>()> readDragStart;
    std::function<void(std::optional<double>)> writeDragStart;
    // Puts a control of the parameter into its automation wrapper (halos,
    // and the automation sheet on a secondary click).
    std::function<std::unique_ptr<juce::Component>(std::unique_ptr<juce::Component>, const ParameterDescription&)> wrap;
    // Whether the page is still there after a wait.
    std::function<bool()> mounted;
    // Runs the body so that the commits it makes become one undo step.
    std::function<async::Task<>(std::string description, std::function<async::Task<>()> body)> asOneUndoStep;
    // The typed entry's dialog for a description and its current value.
    std::function<async::Task<std::optional<double>>(const ParameterDescription&, double current)> enterValue;
};

// Owned by the panel (shared, so that a dialog or a Reset still waiting
// keeps it); the views of each build bind their controls to it.
class EqPageEdits : public std::enable_shared_from_this<EqPageEdits>
{
public:
    using Value = embedding::EncodableValue;

    // Throws std::invalid_argument when a binding is missing.
    static std::shared_ptr<EqPageEdits> create(EqPageBindings bindings);
    explicit EqPageEdits(EqPageBindings bindings);

    const EqPageBindings& bindings() const noexcept { return b; }

    // A fader or filter slider gesture on the parameter named so.
    void dragStart(const std::string& name);
    void change(const std::string& name, double value);
    void dragEnd(const std::string& name, double value);
    // A double tap: the default when there is one and the value is not at it;
    // it ends the gesture of a click whose step a slider still holds.
    void resetToDefault(const std::string& name);
    // A tap on the read-out: the dialog, then the clamped number.
    async::Task<> typeValue(std::string name);
    // A slope picked from its choices.
    void pickText(const std::string& name, const std::string& text);
    // The page's Reset: every parameter off its default back to it, written
    // at once, then each set and committed in list order as one undo step.
    async::Task<> resetAll();

    // A band's fader bound to the parameter; none when the
    // parameter lacks numbers for its value or bounds.
    std::optional<EqFaderSpec> bandFader(const ParameterDescription& p, const std::string& label, const std::string& unit,
                                         bool logarithmic);
    // The callbacks of a fader or slider on the parameter named so.
    EqFaderCallbacks faderCallbacks(const std::string& name, bool withReset, bool withEntry);
    // The wrapper of the parameter's controls.
    EqControlWrap wrapFor(const ParameterDescription& p);

private:
    const ParameterDescription* find(const std::string& name) const;

    EqPageBindings b;
};


} // namespace tramelo::widgets
