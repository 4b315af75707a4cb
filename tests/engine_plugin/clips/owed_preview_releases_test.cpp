/*
 * Checks that a preview note's release which finds the event queue full is still played, once and
 * in its place among the queued events. The rig pushes through OwedPreviewReleases, which takes
 * note of a refused release, and its consumer asks for owed endings ahead of each popped event and
 * again after the pops. What was played is logged as text, so a case is a list of steps and the
 * log it must leave. A discard has to empty the queue and forget the owed releases together.
 */
#include "engine_plugin/clips/bounded_event_queue.h"
#include "engine_plugin/clips/owed_preview_releases.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo_engine
{
namespace
{
struct OwedRigNote
{
    bool on = false;
    int pitch = 0;
};

// A four-cell preview queue and its consumer, played as the processors play
// theirs: an owed release is weighed ahead of every popped event, and after
// the pops.
struct OwedReleasesRig
{
    BoundedEventQueue<OwedRigNote, 4> queue;
    OwedPreviewReleases owed;
    std::vector<std::string> played;

    // The third argument marks a release. A release refused by a full queue still answers true,
    // since it is then owed; every key here is on channel 1.
    bool push(bool on, int pitch) { return owed.push(queue, OwedRigNote { on, pitch }, ! on, 1, pitch); }

    void fillWithOtherKeys()
    {
        // This goes to the queue directly, past the owed releases, and stops at the first refusal.
        // The keys count up from 1, so with one cell already taken it adds 1, 2 and 3.
        for (int pitch = 1; queue.push(OwedRigNote { true, pitch }); ++pitch)
        {
        }
    }

    void pop(int most)
    {
        const auto ending = [this](int, int pitch) { played.push_back("end " + std::to_string(pitch)); };
        OwedRigNote note;
        std::uint64_t at = 0;
        for (int i = 0; i < most && queue.pop(note, at); ++i)
        {
            // The owed endings must come before the popped event is logged: if the event at this
            // position is a new note-on of the same key, an ending played after it would cut the
            // new note.
            owed.settleAhead(1, note.pitch, at, ending);
            played.push_back((note.on ? "on " : "off ") + std::to_string(note.pitch));
        }
    }

    void settleDrainedOnly()
    {
        // With no later event to pop, settleAhead would not be called again, so a release refused
        // behind the last event is ended from here, judged by the next position to pop.
        owed.settleDrained(queue.nextPopPosition(),
                           [this](int, int pitch) { played.push_back("end " + std::to_string(pitch)); });
    }

    void drainAll()
    {
        // Sixteen is more than the queue's four cells, so the pops run until it is empty.
        pop(16);
        settleDrainedOnly();
    }
};

using Played = std::vector<std::string>;

TEST(OwedPreviewReleases, ARefusedReleaseEndsItsKeyOncePerReleaseInQueueOrder)
{
    const struct
    {
        const char* name;
        std::function<void(OwedReleasesRig&)> steps;
        Played expected;
    } cases[] = {
        { "ahead of a note-on of its key queued after it",
          [](OwedReleasesRig& rig) {
              // Note-on 60 and keys 1 to 3 fill the four cells and the release is refused. One pop
              // frees a cell for the second note-on, so the ending has to land between key 3 and
              // that note.
              ASSERT_TRUE(rig.push(true, 60));
              rig.fillWithOtherKeys();
              ASSERT_TRUE(rig.push(false, 60)) << "owed";
              rig.pop(1);
              ASSERT_TRUE(rig.push(true, 60)) << "takes the refused position";
          },
          { "on 60", "on 1", "on 2", "on 3", "end 60", "on 60" } },
        { "a key held twice whose two releases were refused",
          [](OwedReleasesRig& rig) {
              ASSERT_TRUE(rig.push(true, 60));
              ASSERT_TRUE(rig.push(true, 60));
              rig.pop(2);
              rig.fillWithOtherKeys();
              ASSERT_TRUE(rig.push(false, 60));
              ASSERT_TRUE(rig.push(false, 60));
          },
          { "on 60", "on 60", "on 1", "on 2", "on 3", "on 4", "end 60", "end 60" } },
        { "a release refused again after a note-on of its key went through",
          [](OwedReleasesRig& rig) {
              ASSERT_TRUE(rig.push(true, 60));
              rig.pop(1);
              rig.fillWithOtherKeys();
              ASSERT_TRUE(rig.push(false, 60));
              rig.pop(1);
              ASSERT_TRUE(rig.push(true, 60));
              ASSERT_TRUE(rig.push(false, 60));
          },
          // The first note ends late, with the second.
          { "on 60", "on 1", "on 2", "on 3", "on 4", "on 60", "end 60", "end 60" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto rig = std::make_unique<OwedReleasesRig>();
        c.steps(*rig);
        rig->drainAll();
        EXPECT_EQ(rig->played, c.expected);
        // The second drain finds an empty queue; a release that stayed owed after being played
        // would add another ending to the log.
        rig->drainAll();
        EXPECT_EQ(rig->played, c.expected) << "nothing is ended again";
    }
}

// A discard silences every preview note: a release owed then would end a
// later note of its key.
TEST(OwedPreviewReleases, ADiscardForgetsWhatWasOwed)
{
    for (const bool settledBeforeTheDiscard : { false, true })
    {
        SCOPED_TRACE(settledBeforeTheDiscard ? "still owed after a settle" : "owed");
        auto rig = std::make_unique<OwedReleasesRig>();
        ASSERT_TRUE(rig->push(true, 60));
        rig->pop(1);
        rig->fillWithOtherKeys();
        ASSERT_TRUE(rig->push(false, 60));
        if (settledBeforeTheDiscard)
        {
            // One pop leaves three events ahead of the refused release, so this settle comes too
            // early to end key 60 and the release is still owed when the discard comes.
            rig->pop(1);
            rig->settleDrainedOnly();
        }
        rig->queue.drain();
        rig->owed.forget();
        rig->played.clear();

        // The same key is used again on purpose: an ending left over from before the discard would
        // show beside this note-on.
        ASSERT_TRUE(rig->push(true, 60));
        rig->drainAll();
        EXPECT_EQ(rig->played, (Played { "on 60" }));

        rig->fillWithOtherKeys();
        ASSERT_TRUE(rig->push(false, 60));
        rig->drainAll();
        EXPECT_EQ(rig->played, (Played { "on 60", "on 1", "on 2", "on 3", "on 4", "end 60" }))
            << "a release refused after the discard is owed once";
    }
}

} // namespace
} // namespace tramelo_engine
