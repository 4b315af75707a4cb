#pragma once

#include "embedding/method_call.h"
#include "engine_plugin/bridge/engine_method_table.h"

namespace tramelo_engine
{

using MethodLookup = const EngineMethod* (*)(std::string_view name) noexcept;

// Finds the branch and runs it inside one exception guard: an exception that
// escapes while the result is still unanswered is answered "JUCE_ERROR", and
// the channel goes on working. Unknown and waiting names answer not implemented.
void dispatchMethodCall(TrameloEnginePlugin& plugin, const tramelo::embedding::MethodCall& call,
                        std::unique_ptr<tramelo::embedding::MethodResult> result, MethodLookup lookup = findEngineMethod);

} // namespace tramelo_engine
