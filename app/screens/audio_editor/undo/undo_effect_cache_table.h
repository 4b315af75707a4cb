#pragma once

// Which effect snapshots an undo step's class makes stale once the step ran
// in either direction: the master chain's, one row's, or every row's. Classes
// are told apart by type, never by description; compounds are walked by the
// caller member by member. Message thread only.

#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tramelo
{

struct UndoEffectCacheRefresh
{
    enum class Scope
    {
        master,
        row,
        allRows
    };
    Scope scope = Scope::master;
    std::int64_t row = -1; // for Scope::row

    bool operator==(const UndoEffectCacheRefresh&) const = default;
};

class UndoEffectCacheTable
{
public:
    template <typename Action>
    void addMasterStep()
    {
        add([](const EditorUndoAction& a) -> std::optional<UndoEffectCacheRefresh> {
            if (dynamic_cast<const Action*>(&a) == nullptr)
                return std::nullopt;
            return UndoEffectCacheRefresh { UndoEffectCacheRefresh::Scope::master };
        });
    }

    // rowOf: the row whose saved chain the step changed.
    template <typename Action>
    void addRowStep(std::function<std::int64_t(const Action&)> rowOf)
    {
        add([rowOf = std::move(rowOf)](const EditorUndoAction& a) -> std::optional<UndoEffectCacheRefresh> {
            const auto* action = dynamic_cast<const Action*>(&a);
            if (action == nullptr)
                return std::nullopt;
            return UndoEffectCacheRefresh { UndoEffectCacheRefresh::Scope::row, rowOf(*action) };
        });
    }

    template <typename Action>
    void addAllRowsStep()
    {
        add([](const EditorUndoAction& a) -> std::optional<UndoEffectCacheRefresh> {
            if (dynamic_cast<const Action*>(&a) == nullptr)
                return std::nullopt;
            return UndoEffectCacheRefresh { UndoEffectCacheRefresh::Scope::allRows };
        });
    }

    // The first class that matches; none for a step that touches no effects.
    std::optional<UndoEffectCacheRefresh> refreshFor(const EditorUndoAction& action) const
    {
        for (const auto& match : entries)
            if (auto refresh = match(action))
                return refresh;
        return std::nullopt;
    }

private:
    using Match = std::function<std::optional<UndoEffectCacheRefresh>(const EditorUndoAction&)>;
    void add(Match match) { entries.push_back(std::move(match)); }

    std::vector<Match> entries;
};

} // namespace tramelo
