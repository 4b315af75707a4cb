/*
 * Answers the application's calls on rows, track groups and the master channel. A handler reads
 * its arguments with a fallback for each missing one, runs the engine call on the message thread
 * and then replies. Calls that add, remove, reorder, rename or query rows return the engine's
 * answer; gain, pan, mute and group calls reply without a value, so the application is not told
 * whether the engine accepted them.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine::methods
{
namespace
{
// Used both for a new row and for a rename that carries no name.
constexpr const char* defaultRowName = "Row";

// One argument set for all three ways to create a row; addRow ignores referenceRowId.
struct NewRow
{
    std::int32_t referenceRowId;
    juce::String name;
    std::int32_t iconId;
    std::int32_t preferredRowId;
};

NewRow readNewRow(const EncodableMap* arguments)
{
    // The values must follow the field order of NewRow: three of them are 32-bit integers, and a
    // swap would compile unnoticed.
    return { readIntArgument(arguments, "referenceRowId", 0),
             toJuceString(readStringArgument(arguments, "name", defaultRowName)),
             readIntArgument(arguments, "iconId", 0),
             readIntArgument(arguments, "preferredRowId", -1) };
}

// The engine answers -1 for a refusal; a call that never ran answers 0.
template <typename Insert>
void answerNewRow(MethodContext& context, Insert insert)
{
    // The row is read before the hop and lives on this stack frame. The callback receives it by
    // reference and must not keep it beyond the call.
    const NewRow row = readNewRow(context.arguments);
    const int rowId = callOnMessageThread([&] { return insert(row); });
    context.result->success(EncodableValue(static_cast<std::int32_t>(rowId)));
}

// Arguments arrive as doubles and the engine takes floats, so the value is narrowed here, without
// clamping to a range.
float readGainOrPan(const EncodableMap* arguments, std::string_view key, double fallback)
{
    return static_cast<float>(readDoubleArgument(arguments, key, fallback));
}

// One group record: text keys become properties, values convert as vars.
juce::var groupPropertySet(const EncodableMap& record)
{
    // DynamicObject is reference-counted; the var returned below shares its ownership, so nothing
    // deletes it by hand. Entries whose key is not text are skipped.
    auto* properties = new juce::DynamicObject();
    for (const auto& [key, value] : record)
        if (const auto* name = key.getIf<std::string>())
            properties->setProperty(juce::Identifier(toJuceString(*name)), encodableToVar(value));
    return juce::var(properties);
}
} // namespace

void addRow(MethodContext& context)
{
    answerNewRow(context, [](const NewRow& row) { return engine().addRow(row.name, row.iconId, row.preferredRowId); });
}

void insertRowAbove(MethodContext& context)
{
    answerNewRow(context, [](const NewRow& row) {
        return engine().insertRowAbove(row.referenceRowId, row.name, row.iconId, row.preferredRowId);
    });
}

void insertRowBelow(MethodContext& context)
{
    answerNewRow(context, [](const NewRow& row) {
        return engine().insertRowBelow(row.referenceRowId, row.name, row.iconId, row.preferredRowId);
    });
}

void deleteRow(MethodContext& context)
{
    // A missing id becomes -1, not 0, so the call does not fall on row 0 by default.
    const std::int32_t rowId = readRowIdArgument(context.arguments, -1);
    context.result->success(EncodableValue(callOnMessageThread([rowId] { return engine().deleteRow(rowId); })));
}

void moveRowOrder(MethodContext& context)
{
    // With both positions missing this asks the engine to move 0 to 0.
    const std::int32_t from = readIntArgument(context.arguments, "from", 0);
    const std::int32_t to = readIntArgument(context.arguments, "to", 0);
    context.result->success(EncodableValue(callOnMessageThread([from, to] { return engine().moveRowOrder(from, to); })));
}

// A missing name does not leave the row's name as it is: the row is renamed to the default.
void renameRow(MethodContext& context)
{
    const std::int32_t rowId = readRowIdArgument(context.arguments, -1);
    const juce::String name = toJuceString(readStringArgument(context.arguments, "name", defaultRowName));
    context.result->success(EncodableValue(callOnMessageThread([&] { return engine().renameRow(rowId, name); })));
}

void setRowIcon(MethodContext& context)
{
    const std::int32_t rowId = readRowIdArgument(context.arguments, -1);
    const std::int32_t iconId = readIntArgument(context.arguments, "iconId", 0);
    context.result->success(EncodableValue(callOnMessageThread([rowId, iconId] { return engine().setRowIcon(rowId, iconId); })));
}

// Only the fetch runs on the message thread; the reply is built afterwards from the returned copy.
// An engine without rows gives an empty list, not an empty value.
void getRows(MethodContext& context)
{
    const auto rows = callOnMessageThread([] { return engine().getRows(); });
    EncodableList list;
    list.reserve(static_cast<size_t>(rows.size()));
    for (const auto& row : rows)
    {
        EncodableMap entry;
        // A juce::var converts to several number types, so the inner cast to int picks the
        // conversion before the value takes the reply's fixed width. A row without the property
        // reports 0.
        entry[EncodableValue("rowId")] = EncodableValue(static_cast<std::int32_t>(static_cast<int>(row.getProperty("rowId", 0))));
        entry[EncodableValue("name")] = EncodableValue(toUtf8(row.getProperty("name", {}).toString()));
        entry[EncodableValue("iconId")] = EncodableValue(static_cast<std::int32_t>(static_cast<int>(row.getProperty("iconId", 0))));
        list.emplace_back(std::move(entry));
    }
    context.result->success(EncodableValue(std::move(list)));
}

void setRowGain(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    // A missing gain is sent as 0.0 and not skipped, so the call always changes the row's gain
    // setting.
    const float gain = readGainOrPan(context.arguments, "gain", 0.0);
    callOnMessageThread([row, gain] { engine().setRowGain(row, gain); });
    context.result->success();
}

void muteRow(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    const bool mute = readBoolArgument(context.arguments, "mute", false);
    callOnMessageThread([row, mute] { engine().muteRow(row, mute); });
    context.result->success();
}

void isRowMuted(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    context.result->success(EncodableValue(callOnMessageThread([row] { return engine().isRowMuted(row); })));
}

// The fallback here is 0.0, while setTrackGroupMixState falls back to 0.5 for its pan.
void setRowPan(MethodContext& context)
{
    const std::int32_t row = readIntArgument(context.arguments, "row", 0);
    const float pan = readGainOrPan(context.arguments, "pan", 0.0);
    callOnMessageThread([row, pan] { engine().setRowPan(row, pan); });
    context.result->success();
}

void assignRowToGroup(MethodContext& context)
{
    // The arguments are read inside the lambda, so the borrowed map must stay valid until the
    // message-thread call is over.
    const EncodableMap* arguments = context.arguments;
    callOnMessageThread([arguments] {
        const juce::String groupId = toJuceString(readStringArgument(arguments, "groupId", {}));
        const std::int32_t row = readIntArgument(arguments, "row", 0);
        engine().assignRowToGroup(row, groupId);
    });
    context.result->success();
}

// Sends the whole mix state at once: a key left out does not keep the group's present value but
// sets the fallback, 2.0 for gain, 0.5 for pan and false for both switches.
void setTrackGroupMixState(MethodContext& context)
{
    const EncodableMap* arguments = context.arguments;
    callOnMessageThread([arguments] {
        const bool soloed = readBoolArgument(arguments, "soloed", false);
        const bool muted = readBoolArgument(arguments, "muted", false);
        const float pan = readGainOrPan(arguments, "pan", 0.5);
        const float gain = readGainOrPan(arguments, "gain", 2.0);
        const juce::String groupId = toJuceString(readStringArgument(arguments, "groupId", {}));
        // Gain comes before pan and muted before soloed, the reverse of the reading order above.
        // Each pair shares a type, so the compiler would not catch a swap.
        engine().setTrackGroupMixState(groupId, gain, pan, muted, soloed);
    });
    context.result->success();
}

void configureTrackGroups(MethodContext& context)
{
    juce::Array<juce::var> groups;
    // Items that are not maps are dropped silently, so a list holding nothing but such items
    // reaches the engine empty, just like a missing one.
    if (const auto* list = readListArgument(context.arguments, "groups"))
        for (const auto& item : *list)
            if (const auto* record = item.getIf<EncodableMap>())
                groups.add(groupPropertySet(*record));
    // Missing or empty: the engine removes every group.
    callOnMessageThread([&groups] { engine().configureTrackGroups(groups); });
    context.result->success();
}

// The master calls take no row and, like the row setters, send their fallback when the argument is
// missing: gain 0.0, pan 0.0 and mute false.
void setMasterGain(MethodContext& context)
{
    const float gain = readGainOrPan(context.arguments, "gain", 0.0);
    callOnMessageThread([gain] { engine().setMasterGain(gain); });
    context.result->success();
}

void muteMaster(MethodContext& context)
{
    const bool mute = readBoolArgument(context.arguments, "mute", false);
    callOnMessageThread([mute] { engine().muteMaster(mute); });
    context.result->success();
}

void setMasterPan(MethodContext& context)
{
    const float pan = readGainOrPan(context.arguments, "pan", 0.0);
    callOnMessageThread([pan] { engine().setMasterPan(pan); });
    context.result->success();
}

} // namespace tramelo_engine::methods
