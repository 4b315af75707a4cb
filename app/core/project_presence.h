#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace tramelo
{

// A running copy's mark that it has a project open, so that another copy's
// save never deletes audio only this copy's clips, history or clipboard name.
// A shared flock on a lock file of the project in the private cache folder,
// named after the project folder's inode number (kept by a rename), never in the
// project folder: nothing of it travels with a bundle, a version or an
// upload. The kernel drops it however the copy ends.
class ProjectPresence
{
public:
    ~ProjectPresence();
    ProjectPresence(const ProjectPresence&) = delete;
    ProjectPresence& operator=(const ProjectPresence&) = delete;

    // Marks the project open in this process until the last holder lets go;
    // holders of one project in this process share one mark. Blocking (waits
    // while another copy's clean-up runs): on a worker. Throws the
    // file-system error when the mark cannot be made.
    static std::shared_ptr<ProjectPresence> enter(const std::filesystem::path& projectDir);

    // Runs action when no other running copy has the project open, keeping
    // every copy from opening it until action ends; false, without running
    // it, when another copy has it open or that cannot be told. Blocking.
    static bool whileAlone(const std::filesystem::path& projectDir, const std::function<void()>& action);

    // The folder of the lock files, in the private cache folder.
    static std::filesystem::path locksFolder();

    struct Mark;

private:
    explicit ProjectPresence(std::shared_ptr<Mark> mark) noexcept : mark(std::move(mark)) {}
    std::shared_ptr<Mark> mark;
};

} // namespace tramelo
