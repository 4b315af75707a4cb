/*
 * Answers method channel calls from an in-memory model of rows and clip lengths. The handler set
 * by install() records the call, then tries a held method, a fixed reply, the test's own hook and
 * a scripted getRows failure, in that order, before answer() changes the model and builds the
 * reply. Tests set the public fields ahead of the calls they should affect and read rows, calls
 * and clipLengths afterwards. The handler captures this, so the double must outlive the channel's
 * use of it.
 */
#pragma once

#include "embedding/method_channel.h"
#include "tramelo_engine/juce_mutation_result.h"
#include "tramelo_engine/reply_values.h"
#include "tests/support/clip_batch_records.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tramelo::testing
{

// A small engine behind the real channel for project loads: rows with ids
// (a preferred id is granted when free) that can be moved, clips loaded by
// id from files that exist, and the project-clip-load bracket. Every call is
// recorded; the answers that tests turn into failures are plain fields.
class ProjectLoadEngineDouble
{
public:
    using EncodableValue = embedding::EncodableValue;
    using EncodableMap = embedding::EncodableMap;
    using EncodableList = embedding::EncodableList;

    struct Row
    {
        std::int64_t id = 0;
        std::string name;
        std::int64_t icon = 0;
    };
    struct Call
    {
        std::string method;
        EncodableValue arguments;
    };

    std::vector<Row> rows;
    std::map<std::int64_t, double> clipLengths;     // engine clip id -> seconds
    std::vector<Call> calls;
    // Begins not yet matched by an end; back at zero once a load has closed what it opened.
    int openBrackets = 0;
    std::deque<JuceMutationResult> bracketEndAnswers;   // then success
    int refuseNewRows = 0;                                // this many next new rows (added or inserted) answer -1
    std::int64_t grantedInsteadOfPreferred = -1;         // >= 0: the next new row's preferred id is answered with this
    int failRowReads = 0;                                 // this many next row lists answer an error reply
    // When false, calls stops growing while the replies go on as before.
    bool recordCalls = true;

    // Puts a row straight into the model without a recorded call. The next free id moves past it:
    // id 7 on a fresh double makes the next one 8, while a lower id leaves the counter alone.
    void addEngineRow(std::int64_t id, std::string name)
    {
        rows.push_back({ id, std::move(name), 0 });
        nextRowId = std::max(nextRowId, id + 1);
    }

    void install(const embedding::MethodChannel& channel)
    {
        channel.setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            if (recordCalls)
                calls.push_back({ call.method(), call.arguments() });
            // As the engine, one asked to start holds a row from then on.
            if (call.method() == "initialise" && rows.empty())
                addEngineRow(nextRowId, "Track 1");
            // Checked before the fixed replies, so a method in both stays unanswered. A held call
            // does not reach answer(), so the model stays as it is, apart from the first row that
            // initialise adds above.
            if (held.count(call.method()) != 0)
            {
                heldResults.push_back(std::move(result));
                return;
            }
            if (const auto fixed = fixedReplies.find(call.method()); fixed != fixedReplies.end())
            {
                result->reply(fixed->second);
                return;
            }
            // The hook gets the result by reference. When it returns true it has to have answered
            // or taken the result over; when it returns false the result must still be there,
            // because the code below replies through it.
            if (otherCalls && otherCalls(call, result))
                return;
            if (call.method() == "getRows" && failRowReads > 0)
            {
                --failRowReads;
                result->reply(embedding::MethodReply::makeError("JUCE_ERROR", std::string("rows unavailable")));
                return;
            }
            result->reply(embedding::MethodReply::makeSuccess(answer(call.method(), call.arguments())));
        });
    }

    // Methods answered with a fixed reply instead of the model's.
    std::map<std::string, embedding::MethodReply> fixedReplies;
    // Methods kept unanswered until releaseHeld.
    std::set<std::string> held;
    // Answers the calls it takes (true) before the model does, when set: an effect chain fake, say.
    std::function<bool(const embedding::MethodCall&, std::unique_ptr<embedding::MethodResult>&)> otherCalls;

    // Gives the same reply to each waiting call, in the order they came, without running the
    // model. The method names stay in held, so later calls to them wait again.
    void releaseHeld(const embedding::MethodReply& reply = embedding::MethodReply::makeSuccess({}))
    {
        // The list is taken out first because a reply may lead to another held call, which would
        // append to the vector while the loop walks it.
        auto waiting = std::move(heldResults);
        heldResults.clear();
        for (auto& result : waiting)
            result->reply(reply);
    }

    // Returns copies in the order the calls came, so they stay valid while calls grows.
    std::vector<Call> callsOf(const std::string& method) const
    {
        std::vector<Call> found;
        for (const auto& call : calls)
            if (call.method == method)
                found.push_back(call);
        return found;
    }

    // Unlike field(), this does not check that the arguments are a map, so it suits calls known to
    // carry one. The result is a reference and may point into the call, so keep the call alive
    // while using it.
    static const EncodableValue& argument(const Call& call, const char* key)
    {
        return reply::entry(call.arguments.as<EncodableMap>(), key);
    }

    std::vector<std::int64_t> rowIds() const
    {
        std::vector<std::int64_t> ids;
        for (const auto& row : rows)
            ids.push_back(row.id);
        return ids;
    }

private:
    std::vector<std::unique_ptr<embedding::MethodResult>> heldResults;
    static EncodableValue code(JuceMutationResult result) { return EncodableValue(static_cast<int>(result)); }

    // Arguments that are no map give an empty value, so answer() can ask for a field of a call
    // that carried none. The empty value is static because it is returned by reference.
    static const EncodableValue& field(const EncodableValue& arguments, const char* key)
    {
        static const EncodableValue none;
        return arguments.is<EncodableMap>() ? reply::entry(arguments.as<EncodableMap>(), key) : none;
    }

    // Ids and indexes that are absent or not numbers are read as -1, which normally matches no row
    // and fails the range checks.
    EncodableValue answer(const std::string& method, const EncodableValue& arguments)
    {
        if (method == "addRow" || method == "insertRowAbove" || method == "insertRowBelow")
        {
            // A refusal adds no row and uses up no id.
            if (refuseNewRows > 0)
            {
                --refuseNewRows;
                return reply::wireInteger(-1);
            }
            auto id = nextRowId;
            if (const auto& preferred = field(arguments, "preferredRowId"); reply::isNumber(preferred))
            {
                // The scripted id wins over the wanted one and is reset to -1 as it is used, so it
                // serves one row. It is spent only on a call that sends a preferred id. Otherwise
                // a wanted id is granted if positive and free: with row 5 present and the counter
                // at 6, asking for 5 gives 6.
                const auto wanted = reply::integerOr(preferred, -1);
                if (grantedInsteadOfPreferred >= 0)
                    id = std::exchange(grantedInsteadOfPreferred, -1);
                else if (wanted > 0 && std::none_of(rows.begin(), rows.end(), [wanted](const Row& r) { return r.id == wanted; }))
                    id = wanted;
            }
            // An insert goes next to its reference row; an add, or an unknown reference, at the end.
            auto at = rows.end();
            if (method != "addRow")
            {
                const auto reference = reply::integerOr(field(arguments, "referenceRowId"), -1);
                at = std::find_if(rows.begin(), rows.end(), [reference](const Row& r) { return r.id == reference; });
                // The end check keeps an unknown reference from stepping past the end; the row is
                // then appended.
                if (at != rows.end() && method == "insertRowBelow")
                    ++at;
            }
            rows.insert(at, { id, reply::textForm(field(arguments, "name")), reply::integerOr(field(arguments, "iconId"), 0) });
            nextRowId = std::max(nextRowId, id + 1);
            return reply::wireInteger(id);
        }
        if (method == "removeRow")
            return EncodableValue(std::erase_if(rows, [id = reply::integerOr(field(arguments, "rowId"), -1)](const Row& r) {
                                      return r.id == id;
                                  }) > 0);
        if (method == "moveRowOrder")
        {
            // The row taken out at `from` lands at index `to` of the list.
            const auto from = reply::integerOr(field(arguments, "from"), -1);
            // The target index counts in the list after the row is taken out. With A, B, C, a move
            // from 0 to 2 leaves B, C and then inserts at 2, giving B, C, A. An index equal to the
            // row count is refused.
            const auto to = reply::integerOr(field(arguments, "to"), -1);
            const auto count = static_cast<std::int64_t>(rows.size());
            if (from < 0 || from >= count || to < 0 || to >= count)
                return EncodableValue(false);
            // Copied first, because erasing shifts the later rows into its place.
            const auto moved = rows[static_cast<std::size_t>(from)];
            rows.erase(rows.begin() + from);
            rows.insert(rows.begin() + to, moved);
            return EncodableValue(true);
        }
        if (method == "renameRow" || method == "setRowIcon")
        {
            const auto id = reply::integerOr(field(arguments, "rowId"), -1);
            for (auto& row : rows)
                if (row.id == id)
                {
                    if (method == "renameRow")
                        row.name = reply::textForm(field(arguments, "name"));
                    else
                        row.icon = reply::integerOr(field(arguments, "iconId"), 0);
                    return EncodableValue(true);
                }
            return EncodableValue(false);
        }
        if (method == "getRows")
        {
            EncodableList list;
            for (const auto& row : rows)
                list.emplace_back(EncodableMap { { EncodableValue("rowId"), reply::wireInteger(row.id) },
                                                 { EncodableValue("name"), EncodableValue(row.name) },
                                                 { EncodableValue("iconId"), reply::wireInteger(row.icon) } });
            return EncodableValue(std::move(list));
        }
        if (method == "loadClipDetailed")
        {
            const auto path = reply::textForm(field(arguments, "path"));
            std::error_code ignored;
            // The overload with an error code makes a failed check count as no file instead of
            // throwing.
            if (! std::filesystem::is_regular_file(path, ignored))
                return code(JuceMutationResult::missingMedia);
            const auto length = reply::realOr(field(arguments, "lengthSec"), 0.0);
            // A length that is absent, zero or negative is stored as 2 seconds. Loading the same
            // clip id again overwrites its length.
            clipLengths[reply::integerOr(field(arguments, "clip"), -1)] = length > 0.0 ? length : 2.0;
            return code(JuceMutationResult::success);
        }
        if (method == "unloadClips")
        {
            std::int64_t unloaded = 0;   // the engine answers how many it unloaded
            // Only ids that were loaded count, and each once: for 1, 1, 9 with only clip 1 loaded
            // the answer is 1. Arguments without a list unload nothing.
            if (const auto& ids = field(arguments, "clips"); ids.is<EncodableList>())
                for (const auto& id : ids.as<EncodableList>())
                    unloaded += static_cast<std::int64_t>(clipLengths.erase(reply::integerOr(id, -1)));
            return reply::wireInteger(unloaded);
        }
        if (method == "getTrackDuration")
        {
            const auto found = clipLengths.find(reply::integerOr(field(arguments, "track"), -1));
            return EncodableValue(found != clipLengths.end() ? found->second : 0.0);
        }
        if (method == "beginProjectClipLoad")
        {
            ++openBrackets;
            return {};
        }
        if (method == "endProjectClipLoadDetailed")
        {
            // An end without a begin is refused before the scripted answers are looked at, so it
            // uses none of them up.
            if (openBrackets == 0)
                return code(JuceMutationResult::invalidInput);
            // The bracket closes even when the scripted answer below is a failure.
            --openBrackets;
            if (bracketEndAnswers.empty())
                return code(JuceMutationResult::success);
            const auto answer = bracketEndAnswers.front();
            bracketEndAnswers.pop_front();
            return code(answer);
        }
        if (method == "updateClipTimelineBatch" || method == "updateClipFadesBatch")
        {
            // Only the number of records is answered; their timeline and fade values are not kept
            // in the model.
            return reply::wireInteger(static_cast<std::int64_t>(clipBatchRecordCount(arguments)));
        }
        if (method == "configureAudioDevice")
            return EncodableValue(true);
        // An engine with no plug-ins installed answers its scans with an empty list.
        if (method == "scanPlugins" || method == "rescanPlugins")
            return EncodableValue(EncodableList {});
        // Methods without a branch above, initialise among them, succeed with an empty value.
        return {};
    }

    // Rises past each id given through addEngineRow or a new row and does not fall, so a removed
    // row's id does not come back by itself.
    std::int64_t nextRowId = 1;
};

} // namespace tramelo::testing
