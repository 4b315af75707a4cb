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

    // The open effect's descriptions, which the page edits in place.
    std::vector<ParameterDescription>* params = nullptr;
    std::string effectName;
    // The page builds again from the descriptions.
    std::function<void()> rebuild;
    // A live value, not waited for.
    std::function<void(const std::string& name, const Value& value)> send;
    // A live value that the Reset waits for before its commit.
    std::function<async::Task<>(const std::string& name, const Value& value)> sendAwaited;
    // The end of an edit: an undo step (old, new).
    std::function<async::Task<>(const std::string& name, const Value& oldValue, const Value& newValue)> commit;
    std::function<std::optional<double>()> readDragStart;
    std::function<void(std::optional<double>)> writeDragStart;
    // The automation sheet at a screen position for (parameter id, display name).
    std::function<void(juce::Point<int>, const std::string& parameterId, const std::string& displayName)> automate;
    // The halo wrapper of a parameter by its display name.
    std::function<EqControlWrap(const std::string& displayName)> halos;
    // Whether the panel is still there after a wait.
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
    // A double tap: the default when there is one and the value is not at it.
    void resetToDefault(const std::string& name);
    // A tap on the read-out: the dialog, then the clamped number.
    async::Task<> typeValue(std::string name);
    // A slope picked from its choices.
    void pickText(const std::string& name, const std::string& text);
    // The page's Reset: every parameter off its default back to it, written
    // at once, then each set and committed in list order as one undo step.
    async::Task<> resetAll();

    // The spec of a band fader bound to the parameter; none when the
    // parameter lacks numbers for its value or bounds.
    std::optional<EqFaderSpec> faderSpec(const ParameterDescription& p, const std::string& label, const std::string& unit,
                                         bool logarithmic);
    // The callbacks of a fader or slider on the parameter named so.
    EqFaderCallbacks faderCallbacks(const std::string& name, const std::string& parameterId, const std::string& displayName,
                                    bool withReset, bool withEntry);

private:
    ParameterDescription* find(const std::string& name) const;
    void write(ParameterDescription& p, const Value& value);

    EqPageBindings b;
};

// "id" trimmed, else "name", else empty.
std::string eqParameterId(const ParameterDescription& p);

} // namespace tramelo::widgets
