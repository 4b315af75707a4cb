#pragma once

#include "app/models/audio_track.h"

#include <memory>
#include <utility>

namespace tramelo
{

// One clip of the open project. Copies share the one clip object, so the
// clip indexes and undo actions that key on the object follow every change
// to it; equality compares the clips' contents.
class EditorClip
{
public:
    EditorClip() : object(std::make_shared<AudioTrack>()) {}
    EditorClip(AudioTrack clip) : object(std::make_shared<AudioTrack>(std::move(clip))) {} // NOLINT: a clip value becomes a new object

    AudioTrack& operator*() const noexcept { return *object; }
    AudioTrack* operator->() const noexcept { return object.get(); }
    AudioTrack* get() const noexcept { return object.get(); }
    const std::shared_ptr<AudioTrack>& shared() const noexcept { return object; }

    bool isSameObject(const EditorClip& other) const noexcept { return object == other.object; }
    bool operator==(const EditorClip& other) const { return *object == *other.object; }

private:
    std::shared_ptr<AudioTrack> object;
};

} // namespace tramelo
