#include "engine_plugin/engine/asset_work_stop.h"

namespace tramelo_engine
{

bool assetWorkAskedToStop() noexcept
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

AssetWorkStop::AssetWorkStop() : job(juce::ThreadPoolJob::getCurrentThreadPoolJob())
{
    if (job == nullptr)
        return;
    job->addListener(this);
    // Asked before the listener was in place: no signal comes any more.
    if (job->shouldExit())
        source.cancel();
}

AssetWorkStop::~AssetWorkStop()
{
    if (job != nullptr)
        job->removeListener(this);
}

} // namespace tramelo_engine
