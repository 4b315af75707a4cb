/*
 * Stands in for an audio output whose open() and close() a test can watch from another thread.
 * Both sides share one Record: the output updates its counters under the lock, and the test reads
 * them with read() or stalls an open by setting holdOpen.
 */
#pragma once

#include "app/helpers/media/juce_sample_preview_player.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tramelo::testing
{

// An output that records the threads that open and close it; an open can be
// held until the test lets it go, as a slow device's would.
class RecordingPreviewOutput final : public SamplePreviewOutput
{
public:
    struct Record
    {
        std::mutex lock;
        std::condition_variable changed;
        bool holdOpen = false;
        bool opening = false;
        int opens = 0;
        int closes = 0;
        std::optional<std::thread::id> closedOn;

        template <typename T>
        T read(T Record::* field)
        {
            const std::lock_guard held(lock);
            return this->*field;
        }
        void releaseOpen()
        {
            {
                // The flag changes under the lock, so a waiting open() cannot check the old value
                // and then miss the wake-up that follows.
                const std::lock_guard held(lock);
                holdOpen = false;
            }
            changed.notify_all();
        }
    };

    explicit RecordingPreviewOutput(std::shared_ptr<Record> recordTo) : record(std::move(recordTo)) {}

    std::string open(juce::AudioSource& source) override
    {
        std::unique_lock held(record->lock);
        record->opening = true;
        // The wait gives up the mutex, so while the open is held a test can read opening as true
        // and opens as still 0.
        record->changed.wait(held, [&] { return ! record->holdOpen; });
        source.prepareToPlay(512, 48000.0);
        opened = &source;
        ++record->opens;
        return {};
    }

    void close() override
    {
        const std::lock_guard held(record->lock);
        opened->releaseResources();
        ++record->closes;
        record->closedOn = std::this_thread::get_id();
    }

private:
    std::shared_ptr<Record> record;
    juce::AudioSource* opened = nullptr;
};

} // namespace tramelo::testing
