#include "engine_plugin/bridge/engine_readiness_source.h"

#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine
{
namespace
{
// The engine does not count device epochs yet: its generation stays 0 and
// the callback is never run, so no readiness event is sent until it does.
class JuceEngineReadinessSource final : public EngineReadinessSource
{
public:
    std::int64_t readinessGeneration() const noexcept override { return 0; }
    void setReadinessChangedCallback(std::function<void()>) override { JuceEngine::getInstance(); }
};
} // namespace

EngineReadinessSource& juceEngineReadinessSource()
{
    static JuceEngineReadinessSource source;
    return source;
}

} // namespace tramelo_engine
