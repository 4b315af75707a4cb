/*
 * Opens and closes plugin editor windows through the engine. The open methods differ in the keys
 * that name their target and in their error policy; openEditorCall does the shared part and turns
 * the reply into a bool. The window methods that return no value call the engine directly.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo
{
namespace
{
using Value = embedding::EncodableValue;

// The policy is a parameter because the live instrument row editor uses B where the other editors
// use C.
async::Task<bool> openEditorCall(std::string method, ErrorPolicy policy, embedding::EncodableMap arguments)
{
    return callEngine<bool>(EngineCall { std::move(method), policy, std::move(arguments) }, reply::flagOrFalse, false);
}
} // namespace

async::Task<bool> TrameloEngine::openTrackPluginEditor(int64_t rowIndex, int64_t effectIndex)
{
    return openEditorCall("openTrackPluginEditor", ErrorPolicy::C,
                          { { Value("row"), reply::wireInteger(rowIndex) },
                            { Value("effect"), reply::wireInteger(effectIndex) } });
}

async::Task<bool> TrameloEngine::openMasterPluginEditor(int64_t effectIndex)
{
    return openEditorCall("openMasterPluginEditor", ErrorPolicy::C,
                          { { Value("effect"), reply::wireInteger(effectIndex) } });
}

async::Task<bool> TrameloEngine::openMidiClipPluginEditor(int64_t clipId)
{
    return openEditorCall("openMidiClipPluginEditor", ErrorPolicy::C, { { Value("clip"), reply::wireInteger(clipId) } });
}

async::Task<bool> TrameloEngine::openLiveMidiInstrumentRowEditor(int64_t rowId)
{
    return openEditorCall("openLiveMidiInstrumentRowEditor", ErrorPolicy::B,
                          { { Value("rowId"), reply::wireInteger(rowId) } });
}

async::Task<> TrameloEngine::closeHostedPluginEditors()
{
    return callEngine(callWithoutArguments("closeHostedPluginEditors", ErrorPolicy::D));
}

// Takes no argument and sends detached as false, so this method can only ask the engine for that
// one setting.
async::Task<> TrameloEngine::setHostedPluginWindowsDetached()
{
    return callEngine(EngineCall { "setHostedPluginWindowsDetached", ErrorPolicy::C, { { Value("detached"), Value(false) } } });
}

} // namespace tramelo
