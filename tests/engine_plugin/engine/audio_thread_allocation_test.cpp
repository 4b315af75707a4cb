// Replaces the global allocation functions for this test executable so that
// allocations made inside the virtual device's callback can be counted.
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> callbackAllocations { 0 };

void* allocate(std::size_t size)
{
    if (tramelo_engine::VirtualAudioIODevice::isInsideDeviceCallback())
        callbackAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (tramelo_engine::VirtualAudioIODevice::isInsideDeviceCallback())
        callbackAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace tramelo_engine::testing
{
namespace
{
class AudioThreadAllocationTest : public EngineTest,
                                  public ::testing::WithParamInterface<VirtualAudioDeviceOptions::Pacing>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        auto options = VirtualAudioIODeviceType::getOptions();
        savedOptions = options;
        options.pacing = GetParam();
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();

        // Every kind of bus stage: rows with sources, a volume lane, pan and
        // gain, a group with its meter, master gain and pan.
        for (int i = 0; i < 8; ++i)
            engine->addRow("Row", 0);
        for (int i = 0; i < 9; ++i)
        {
            JuceEngineTestAccess::addRowChainNode(*engine, i, std::make_unique<ConstantSourceProcessor>(0.01f));
            engine->setTrackAutomationPoints(i, { { 0.0, 0.2f }, { 500.0, 1.0f } });
            engine->setRowPan(i, 0.1f * static_cast<float>(i));
        }
        engine->configureTrackGroups({ groupVar("A", { 2, 3, 4 }, 1.5, 0.3) });
        engine->setMasterGain(1.8f);
        engine->setMasterPan(0.4f);
        // Playing through a short loop with the metronome on: loop splits,
        // wraps and clicks all happen while allocations are counted.
        engine->setMetronomeBpm(240.0);
        engine->setMetronomeEnabled(true);
        engine->setLoopRegion(true, 0.0, 0.25);
        ASSERT_TRUE(engine->play());
        drainMessages();
    }

    void TearDown() override
    {
        EngineTest::TearDown();
        VirtualAudioIODeviceType::setOptions(savedOptions);
    }

    // Waits (message loop running) until the device has rendered `count` more blocks.
    void letDeviceRender(int count)
    {
        auto* d = device();
        ASSERT_NE(d, nullptr);
        if (GetParam() == VirtualAudioDeviceOptions::Pacing::manual)
        {
            d->renderBlocks(count);
            return;
        }
        const auto target = d->getRenderedBlockCount() + count;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (d->getRenderedBlockCount() < target && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        ASSERT_GE(d->getRenderedBlockCount(), target);
    }

    VirtualAudioDeviceOptions savedOptions;
};

TEST_P(AudioThreadAllocationTest, SteadyStateRenderingAllocatesNothing)
{
    letDeviceRender(8); // warm-up: the graph installs its render sequence
    callbackAllocations = 0;
    letDeviceRender(64);
    EXPECT_EQ(callbackAllocations.load(), 0);

    auto* d = device();
    ASSERT_NE(d, nullptr);
    juce::AudioBuffer<float> tail(2, 512);
    d->discardCapturedOutput();
    letDeviceRender(1);
    d->readCapturedOutput(tail);
    EXPECT_GT(std::abs(tail.getSample(1, 511)), 0.0f) << "the graph really rendered";
}

INSTANTIATE_TEST_SUITE_P(Pacing, AudioThreadAllocationTest,
                         ::testing::Values(VirtualAudioDeviceOptions::Pacing::manual,
                                           VirtualAudioDeviceOptions::Pacing::realTime),
                         [](const auto& info) {
                             return info.param == VirtualAudioDeviceOptions::Pacing::manual ? "Manual" : "RealTime";
                         });

} // namespace
} // namespace tramelo_engine::testing
