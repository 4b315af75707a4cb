/*
 * Forwards the readiness counter and its change callback to the recorder of the engine singleton.
 * The engine is looked up again on each call, so the adapter holds no state and one shared
 * instance is enough.
 */
#include "engine_plugin/bridge/engine_readiness_source.h"

#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine
{
namespace
{
class JuceEngineReadinessSource final : public EngineReadinessSource
{
public:
    std::int64_t readinessGeneration() const noexcept override
    {
        return JuceEngine::getInstance().recorder().getRecordingReadinessGeneration();
    }

    void setReadinessChangedCallback(std::function<void()> callback) override
    {
        JuceEngine::getInstance().recorder().setRecordingReadinessCallback(std::move(callback));
    }
};
} // namespace

EngineReadinessSource& juceEngineReadinessSource()
{
    static JuceEngineReadinessSource source;
    return source;
}

} // namespace tramelo_engine
