#pragma once

#include "app/core/json_text.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

// Creating a row for a later edit (a dropped sample, an assistant step).
// The first redo learns the new row's id; every later redo asks for that id
// again, so steps recorded after this one still find their row.
class RowCreateUndoAction final : public EditorUndoAction
{
public:
    struct Steps
    {
        // Given the id to ask for (none the first time), answers the new row's id.
        std::function<async::Task<std::int64_t>(std::optional<std::int64_t> expectedRowId)> createRow;
        std::function<async::Task<>(std::int64_t rowId)> deleteRow;
        std::function<async::Task<>(std::optional<std::int64_t> rowId)> select;
    };

    // createdRowId: the id a saved step's row had (a rebuilt step); none for a new step.
    RowCreateUndoAction(std::optional<std::int64_t> previousSelectedRowId, Json request, Steps steps,
                        std::optional<std::int64_t> createdRowId = std::nullopt)
        : previousSelected(previousSelectedRowId), creationRequest(std::move(request)), steps(std::move(steps)),
          createdRowId(createdRowId)
    {
    }

    async::Task<> redo() override { return redoImpl(); }
    async::Task<> undo() override { return undoImpl(); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return "Create row"; }
    // None until the first redo has created the row.
    std::optional<Json> toPersistedUndoCommand() const override;

    // What the row was made from ("name", "midi", "instrumentId", "position", "referenceRowId").
    const Json& request() const noexcept { return creationRequest; }

    std::int64_t currentRowId() const
    {
        if (! createdRowId.has_value())
            throw EditorStateError("row_create_not_applied");
        return *createdRowId;
    }

private:
    async::Task<> redoImpl()
    {
        const auto expected = createdRowId;
        auto creating = steps.createRow(expected);
        const auto created = co_await creating;
        if (expected.has_value() && created != *expected)
        {
            // A row under another id would break every later step that names the row.
            if (created >= 0)
            {
                auto deleting = steps.deleteRow(created);
                co_await deleting;
            }
            throw EditorStateError("row_create_identity_mismatch");
        }
        createdRowId = created;
        std::exception_ptr failure;
        try
        {
            auto selecting = steps.select(created);
            co_await selecting;
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        if (failure == nullptr)
            co_return;
        auto deleting = steps.deleteRow(created);
        co_await deleting;
        if (! expected.has_value())
            createdRowId.reset();
        std::rethrow_exception(failure);
    }

    async::Task<> undoImpl()
    {
        if (! createdRowId.has_value())
            throw EditorStateError("row_create_not_applied");
        auto deleting = steps.deleteRow(*createdRowId);
        co_await deleting;
        auto selecting = steps.select(previousSelected);
        co_await selecting;
    }

    std::optional<std::int64_t> previousSelected;
    Json creationRequest;
    Steps steps;
    std::optional<std::int64_t> createdRowId;
};

} // namespace tramelo
