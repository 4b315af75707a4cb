#pragma once

// A fake engine with live effect chains behind the real channel: one chain
// per row and the master's, answered as the engine answers the chain calls
// (names, ids, instance ids, parameters, bypass, state), with switches for the
// ways a plug-in fails to come back: quarantined, refused, an insert that
// never shows, a state block refused, a call that hangs.

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo::testing
{

struct FakeEffect
{
    std::string id;
    std::string name;
    std::string instanceId;
    bool bypassed = false;
    std::string state;
    // Parameter name to value; the engine lists them by id and name alike.
    std::vector<std::pair<std::string, double>> parameters;
    bool listsParameters = true;
    int unlistedParameterReads = 0;   // reads answered with no parameters before it lists them
};

class FakeEffectChainEngine
{
public:
    using EncodableValue = embedding::EncodableValue;
    using EncodableMap = embedding::EncodableMap;
    using EncodableList = embedding::EncodableList;
    // Calls answered later: the result and what makes its answer.
    using HeldCalls = std::vector<std::pair<std::unique_ptr<embedding::MethodResult>, std::function<EncodableValue()>>>;

    std::map<std::int64_t, std::vector<FakeEffect>> rows;
    std::vector<FakeEffect> master;
    std::set<std::string> quarantined;
    std::set<std::string> refusedInserts;      // insert answers false
    std::set<std::string> invisibleInserts;    // insert answers true, the chain never shows it
    std::set<std::string> refusedStates;       // setState answers false
    std::set<std::string> silentParameters;    // never lists its parameters
    std::map<std::string, std::vector<std::pair<std::string, double>>> parametersOf;   // by inserted id
    std::map<std::string, int> lateParameters;   // by inserted id: reads answered empty before it lists them
    std::set<std::string> hangingInserts;      // the insert is answered only when released
    std::set<std::string> hangingParameterReads;   // by effect id: its next parameter read is answered when released
    bool idsShorterThanNames = false;
    std::vector<std::string> log;              // mutating calls, e.g. "insert 0 Reverb", "set 0 1 Mix=0.5"
    int batchDepth = 0;
    int batchEnds = 0;

    // Answers a call; false when it is not one of the chain calls.
    bool handle(const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result,
                HeldCalls& held);

    std::vector<FakeEffect>& chainOf(const EncodableValue& arguments, bool& isMaster);
    std::vector<std::string> namesOf(const std::vector<FakeEffect>& chain) const;

private:
    int nextInstance = 1;
};

// A FakeEngineTest whose chain calls go to a FakeEffectChainEngine; a method
// in `held` waits for releaseHeld as in FakeEngineTest.
class FakeEffectChainTest : public FakeEngineTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Answers the hanging calls now (inserted effects land then).
    void releaseHanging();

    FakeEffectChainEngine engine;
    FakeEffectChainEngine::HeldCalls hanging;
};

} // namespace tramelo::testing
