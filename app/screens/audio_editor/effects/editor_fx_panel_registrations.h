#pragma once

// The operations the effect panels hand the editor once they start: the
// master panel's reload, playback read-back and parameter reveal, the right
// panel's row page refetch, read-back and reveal, and the timeline's per-row
// refetch and read-back. Each registration carries the lifetime of the panel that made
// it: once that panel is disposed the registration is withdrawn, so the
// editor never calls into a panel that is gone. A later registration
// replaces the one before. Message thread only; made with the editor and
// reached through EditorStateObjects.

#include "embedding/async/cancellation_token.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tramelo
{

template <typename... Args>
class RegisteredPanelCallback
{
public:
    using Function = std::function<void(Args...)>;

    RegisteredPanelCallback() = default;
    RegisteredPanelCallback(const RegisteredPanelCallback&) = delete;
    RegisteredPanelCallback& operator=(const RegisteredPanelCallback&) = delete;

    // The owner's token must be one its disposal cancels; a registration
    // that could never be withdrawn is refused (std::invalid_argument).
    void set(Function function, async::CancellationToken owner)
    {
        if (! function || ! owner.canBeCancelled())
            throw std::invalid_argument("A panel registers a function together with its lifetime");
        clear();
        if (owner.isCancelled())
            return;
        registered = std::move(function);
        alive = owner;
        withdrawal = owner.onCancel([this] { registered = nullptr; });
    }

    void clear() noexcept
    {
        withdrawal.reset();
        registered = nullptr;
        alive = {};
    }

    bool isSet() const noexcept { return registered != nullptr && ! alive.isCancelled(); }

    // Calls the registration when its panel still lives; true when it ran.
    // A copy runs, so the call may register again or clear.
    bool operator()(Args... args) const
    {
        if (! isSet())
            return false;
        const auto function = registered;
        function(args...);
        return true;
    }

private:
    Function registered;
    async::CancellationToken alive;
    async::CancellationToken::Registration withdrawal;
};

struct EditorFxPanelRegistrations
{
    // The master effects panel's chain reload, its parameter read-back
    // during playback and the reveal of one parameter (effect index, id).
    RegisteredPanelCallback<> masterFxPanelReload;
    RegisteredPanelCallback<> masterFxPanelPlaybackRefresh;
    RegisteredPanelCallback<std::int64_t, const std::string&> masterFxPanelRevealParameter;
    // The right panel's row effects page: the same two for its one effect,
    // and its refetch after an outside change of a row (row index; the page
    // refetches only for its own row).
    RegisteredPanelCallback<> tabletRowFxPlaybackRefresh;
    RegisteredPanelCallback<std::int64_t, const std::string&> tabletRowFxRevealParameter;
    RegisteredPanelCallback<std::int64_t> tabletRowFxRefresh;
    // The timeline's refetch of one row's effect views after an outside
    // change, and their read-back during playback (row index).
    RegisteredPanelCallback<std::int64_t> rowFxRefresh;
    RegisteredPanelCallback<std::int64_t> rowFxPlaybackRefresh;

    // An undo, a preset or a paste changed the row's chain or values: every view of it reads them again.
    void refreshRowPanels(std::int64_t row) const
    {
        rowFxRefresh(row);
        tabletRowFxRefresh(row);
    }

    // Every panel's read-back, rows first in order: what a playback tick refreshes.
    void refreshPanelsForPlayback(std::int64_t rowCount) const
    {
        for (std::int64_t row = 0; row < rowCount; ++row)
            rowFxPlaybackRefresh(row);
        tabletRowFxPlaybackRefresh();
        masterFxPanelPlaybackRefresh();
    }
};

} // namespace tramelo
