#pragma once

// What a step rebuilt from a saved history does after it applied an effect
// edit: the editor's view, the row's effects panel and automation targets,
// and the automation baseline of an edited parameter. The panels and the
// automation targets register their parts when they exist; until then those
// parts do nothing. Message thread only; the refreshes and parameter reads
// are started, never waited for.

#include "embedding/async/task.h"
#include "embedding/encodable_value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

class PersistedUndoEffectRefresh
{
public:
    // Required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<void()> refreshAudioEditorView;
        std::function<bool(std::int64_t row)> isValidRowIndex;
    };

    // Registered by the row effects panel, the master effects page and the
    // automation targets.
    struct Hooks
    {
        // Set by the editor that owns the panels; an unset one fails loudly.
        std::function<void(std::int64_t row)> refreshRowEffectsPanel;
        std::function<void()> masterEffectsPageRefresh;   // none until the page registers one
        std::function<async::Task<>(std::int64_t row)> refreshAutomationTargetsForRow
            = [](std::int64_t) { return async::Task<>::completed(); };
        std::function<async::Task<>()> refreshAutomationTargetsForAllRows = [] { return async::Task<>::completed(); };
        // Effect index, master flag, parameter id, value, row (none for the master).
        std::function<void(std::int64_t effectIndex, bool master, const std::string& paramId,
                           const embedding::EncodableValue& value, std::optional<std::int64_t> row)>
            updateAutomationTargetBaselineForEffectParameter = [](std::int64_t, bool, const std::string&,
                                                                  const embedding::EncodableValue&,
                                                                  std::optional<std::int64_t>) {};
    };

    explicit PersistedUndoEffectRefresh(Services services);

    Hooks& hooks() noexcept { return registered; }

    void handleRowEffectUndo(std::int64_t row);
    void handleRowEffectParamUndo(std::int64_t effectIndex, const std::string& paramId, std::int64_t row);
    void handleMasterEffectUndo();
    void handleMasterEffectParamUndo(std::int64_t effectIndex, const std::string& paramId);

private:
    Services services;
    Hooks registered;
};

} // namespace tramelo
