#pragma once

#include "embedding/encodable_value.h"
#include "embedding/method_result.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace tramelo_engine
{

class TrameloEnginePlugin;

using tramelo::embedding::EncodableList;
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;

// What one branch works with. A synchronous branch answers `result` once; an
// asynchronous one moves it into its job.
struct MethodContext
{
    TrameloEnginePlugin& plugin;
    const tramelo::embedding::EncodableMap* arguments;
    std::unique_ptr<tramelo::embedding::MethodResult>& result;
    // The name the call came under, for branches that serve two names.
    std::string_view methodName {};
};

using MethodHandler = void (*)(MethodContext&);

struct EngineMethod
{
    std::string_view name;
    // Null while the engine side of the method is not built: the call is
    // answered not implemented.
    MethodHandler handler;
};

inline constexpr size_t engineMethodCount = 207;

// Every name of the engine channel, in its order of matching.
const std::array<EngineMethod, engineMethodCount>& engineMethods() noexcept;

// Exact byte equality, over the table and then the few names only the
// application's client sends; null for a name the channel does not know.
const EngineMethod* findEngineMethod(std::string_view name) noexcept;

} // namespace tramelo_engine
