#pragma once

#include <set>

namespace tramelo
{

// The faders whose gesture was ended while the pointer stayed down (an exit
// that was then abandoned). The rest of such a press changes nothing and its
// release records nothing; the next press starts afresh. A value set while
// the press is still held (a screen reader's, the keys') comes as a gesture
// of its own: it plays and records, and the held press stays ended after it,
// or its remaining moves would play with no step to take them back.
template <typename Fader>
class EndedFaderPresses
{
public:
    void markEnded(const Fader& fader) { ended.insert(fader); }

    void gestureStarts(const Fader& fader)
    {
        if (ended.erase(fader) > 0)
            heldThroughGesture.insert(fader);
    }

    bool ignoresMoves(const Fader& fader) const { return ended.contains(fader); }

    // Whether this end is the release of an ended press, which records nothing.
    bool releasesEndedPress(const Fader& fader)
    {
        if (ended.erase(fader) > 0)
            return true;
        if (heldThroughGesture.erase(fader) > 0)
            ended.insert(fader);
        return false;
    }

private:
    std::set<Fader> ended;
    std::set<Fader> heldThroughGesture;
};

} // namespace tramelo
