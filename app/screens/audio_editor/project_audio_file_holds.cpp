/*
 * Keeps one shared set of file names that are in use, so a clean-up on another thread removes a
 * file only when nothing claims its name. Hold objects enter names into a State under its mutex,
 * and a CleanUp asks the same State before it runs the caller's remove function. That function
 * runs without the mutex; meanwhile the name stands in the removing set, which makes a new hold on
 * the same name wait. Only bare file names are compared, so the folder part of a path plays no
 * role.
 */
#include "app/screens/audio_editor/project_audio_file_holds.h"

#include "embedding/temp_sibling_name.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace tramelo
{

struct ProjectAudioFileHolds::State
{
    std::mutex lock;
    std::condition_variable removalEnded;
    // A multiset, because two holds may carry one name: after the first is released, the second
    // still protects the file.
    std::multiset<std::string> held;
    // Being removed by a clean-up, outside the lock.
    std::set<std::string> removing;
    // Given up while a clean-up ran; kept until the clean-ups end.
    std::set<std::string> givenUp;
    // Clean-ups may overlap. With two running, the end of the first takes this from 2 to 1 and
    // givenUp stays; only 0 clears it.
    int cleanUps = 0;

    // The writers' temp siblings: ".<stem>." with their own suffix.
    static bool isTempSiblingOf(const std::string& fileName, const std::string& held)
    {
        const auto prefix = tempSiblingPrefix(held);
        return fileName.size() > prefix.size() && fileName.compare(0, prefix.size(), prefix) == 0;
    }

    bool keeps(const std::string& fileName) const
    {
        const auto named = [&fileName](const auto& names) {
            if (names.count(fileName) != 0)
                return true;
            // Only names with a leading dot can be temp siblings, so other names skip the walk
            // through the whole set.
            if (fileName.empty() || fileName.front() != '.')
                return false;
            for (const auto& name : names)
                if (isTempSiblingOf(fileName, name))
                    return true;
            return false;
        };
        return named(held) || named(givenUp);
    }
};

ProjectAudioFileHolds::ProjectAudioFileHolds() : state(std::make_shared<State>()) {}

ProjectAudioFileHolds::Hold::Hold(std::shared_ptr<State> s) : state(std::move(s)) {}

ProjectAudioFileHolds::Hold::Hold(Hold&& other) noexcept
    : state(std::move(other.state)), names(std::move(other.names))
{
    other.names.clear();
}

ProjectAudioFileHolds::Hold& ProjectAudioFileHolds::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other)
    {
        // The names held so far must be given up first; overwritten, they would stay in the shared
        // set with no owner to take them out.
        release();
        state = std::move(other.state);
        names = std::move(other.names);
        other.names.clear();
    }
    return *this;
}

void ProjectAudioFileHolds::Hold::add(const std::filesystem::path& file)
{
    auto name = file.filename().string();
    if (state == nullptr || name.empty())
        return;
    std::unique_lock<std::mutex> guard(state->lock);
    addHeld(guard, std::move(name));
}

bool ProjectAudioFileHolds::Hold::addUnlessHeld(const std::filesystem::path& file)
{
    auto name = file.filename().string();
    // No holds to share the name with: a hold of none holds nothing.
    if (state == nullptr || name.empty())
        return true;
    std::unique_lock<std::mutex> guard(state->lock);
    if (state->held.count(name) != 0)
        return false;
    addHeld(guard, std::move(name));
    return true;
}

void ProjectAudioFileHolds::Hold::addHeld(std::unique_lock<std::mutex>& guard, std::string name)
{
    // Entered before the wait, which lets go of the mutex: a clean-up that asks in that gap
    // already finds the name held.
    state->held.insert(name);
    // A file a clean-up is removing at this moment is gone when this returns.
    state->removalEnded.wait(guard, [&] { return state->removing.count(name) == 0; });
    names.push_back(std::move(name));
}

void ProjectAudioFileHolds::Hold::release() noexcept
{
    if (state == nullptr || names.empty())
        return;
    const std::lock_guard<std::mutex> guard(state->lock);
    for (auto& name : names)
    {
        // Erasing by iterator takes out one occurrence; erasing by value would also end other
        // holds on the name. Both sets change under one lock, so a clean-up never sees the name in
        // neither.
        if (const auto found = state->held.find(name); found != state->held.end())
            state->held.erase(found);
        if (state->cleanUps > 0)
            state->givenUp.insert(std::move(name));
    }
    names.clear();
}

ProjectAudioFileHolds::Hold ProjectAudioFileHolds::hold(const std::vector<std::filesystem::path>& files)
{
    Hold made(state);
    for (const auto& file : files)
        made.add(file);
    return made;
}

ProjectAudioFileHolds::CleanUp::CleanUp(std::shared_ptr<State> s) : state(std::move(s))
{
    const std::lock_guard<std::mutex> guard(state->lock);
    ++state->cleanUps;
}

ProjectAudioFileHolds::CleanUp::~CleanUp()
{
    const std::lock_guard<std::mutex> guard(state->lock);
    if (--state->cleanUps == 0)
        state->givenUp.clear();
}

void ProjectAudioFileHolds::CleanUp::removeUnlessHeld(const std::string& fileName, const std::function<void()>& remove) const
{
    {
        const std::lock_guard<std::mutex> guard(state->lock);
        // The question and the mark share one lock, so no hold can slip in between them unnoticed.
        if (state->keeps(fileName))
            return;
        state->removing.insert(fileName);
    }
    // Removed outside the lock: holds taken or given up meanwhile (on the
    // message thread too) never wait for the disk, only a hold on this very
    // file does.
    const auto ended = [this, &fileName] {
        {
            const std::lock_guard<std::mutex> guard(state->lock);
            state->removing.erase(fileName);
        }
        state->removalEnded.notify_all();
    };
    try
    {
        remove();
    }
    catch (...)
    {
        // The mark must go on failure too, or a later hold on this name would wait forever.
        ended();
        throw;
    }
    ended();
}

std::shared_ptr<const ProjectAudioFileHolds::CleanUp> ProjectAudioFileHolds::beginCleanUp() const
{
    return std::make_shared<const CleanUp>(state);
}

} // namespace tramelo
