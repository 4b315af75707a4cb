/*
 * Decides whether one effect action of a planned mix is allowed on its row. The row number is read
 * from the action's JSON, the effect name is turned into a built-in id, and that id is looked up
 * among those excluded for the row. A step that finds nothing to test lets the action pass.
 */
#include "app/helpers/mixing/mix_generation_scope.h"

#include "app/helpers/effect_chains/effect_parameter_exposure.h"

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
// "row", else "row_index": an integer as it is, another number truncated, anything else -1.
int actionRow(const Json& data)
{
    if (! data.is_object())
        return -1;
    // A "row" that is present but no number gives -1; "row_index" is then not tried.
    auto found = data.find("row");
    if (found == data.end())
        found = data.find("row_index");
    if (found == data.end() || ! found->is_number())
        return -1;
    if (found->is_number_integer())
    {
        const auto row = found->get<std::int64_t>();
        // Checked before narrowing: 4294967299 could otherwise be cut to 3 and tested against row
        // 3.
        return row < std::numeric_limits<int>::min() || row > std::numeric_limits<int>::max() ? -1 : static_cast<int>(row);
    }
    // 2.9 gives row 2.
    const auto value = std::trunc(found->get<double>());
    if (! std::isfinite(value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}
} // namespace

MixGenerationScope MixGenerationScope::rows(std::set<int> rowIndexes, std::map<int, std::set<std::string>> excludedEffectsByRow)
{
    MixGenerationScope scope;
    scope.rowSet = std::move(rowIndexes);
    scope.excluded = std::move(excludedEffectsByRow);
    return scope;
}

MixGenerationScope MixGenerationScope::none()
{
    MixGenerationScope scope;
    // permitsGeneratedEffectConstraint does not read this flag: with no rows it passes every
    // action, so isNone is what tells this scope from an empty one.
    scope.nothing = true;
    return scope;
}

bool MixGenerationScope::permitsGeneratedEffectConstraint(const MixAction& action) const
{
    if (action.type != "ensure_effect" && action.type != "adjust_effect_param_by_name")
        return true;
    const auto row = actionRow(action.data);
    if (row < 0 || rowSet.count(row) == 0)
        return true;
    std::string text;
    if (action.data.is_object())
        if (const auto found = action.data.find("effect_name_contains"); found != action.data.end() && found->is_string())
            text = found->get<std::string>();
    const auto effect = canonicalTrameloBuiltInEffectId(text);
    if (! effect.has_value())
        return true;
    const auto found = excluded.find(row);
    return found == excluded.end() || found->second.count(*effect) == 0;
}

} // namespace tramelo
