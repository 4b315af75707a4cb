#pragma once

// The files of the project's audio folder that an operation under way still
// needs although no clip and no undo step names them yet: the copy an import
// converts, the render of a glue or a mix capture, from the moment its name
// is picked until its clip has joined the project (or the operation has
// removed its file), and the files of the clips a failed glue brings back.
// The save's clean-up keeps them, and the hidden temp siblings their
// writers rename over them (".<stem>." and a suffix).
//
// Holds are taken and given up on any thread; a clean-up asks on its
// worker. A hold given up while a clean-up runs stays until that clean-up
// ends: its clip may have joined after the clean-up took the list of clips.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tramelo
{

class ProjectAudioFileHolds
{
    struct State;

public:
    ProjectAudioFileHolds();

    ProjectAudioFileHolds(const ProjectAudioFileHolds&) = delete;
    ProjectAudioFileHolds& operator=(const ProjectAudioFileHolds&) = delete;

    // One operation's files, given up when it goes.
    class Hold
    {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold() { release(); }

        // Before the file is made or looked for. One thread at a time may
        // add to a hold; clean-ups may ask meanwhile. Waits only while a
        // clean-up removes a file of that very name.
        void add(const std::filesystem::path& file);
        // The same, unless another hold has that name: of operations that
        // picked one name at once, only one gets it. False when it is held.
        bool addUnlessHeld(const std::filesystem::path& file);
        void release() noexcept;

    private:
        friend class ProjectAudioFileHolds;
        explicit Hold(std::shared_ptr<State> state);
        void addHeld(std::unique_lock<std::mutex>& guard, std::string name);

        std::shared_ptr<State> state;
        std::vector<std::string> names;
    };

    Hold hold(const std::vector<std::filesystem::path>& files = {});

    // A clean-up's view of the holds, from when it takes its list of clips
    // until the last copy goes.
    class CleanUp
    {
    public:
        explicit CleanUp(std::shared_ptr<State> state);
        ~CleanUp();

        CleanUp(const CleanUp&) = delete;
        CleanUp& operator=(const CleanUp&) = delete;

        // Runs remove unless the folder's file of that name is held. A hold
        // on a file that is there already (a reused copy) either keeps it or,
        // taken while it is being removed, waits and finds it gone.
        void removeUnlessHeld(const std::string& fileName, const std::function<void()>& remove) const;

    private:
        std::shared_ptr<State> state;
    };

    std::shared_ptr<const CleanUp> beginCleanUp() const;

private:
    std::shared_ptr<State> state;
};

} // namespace tramelo
