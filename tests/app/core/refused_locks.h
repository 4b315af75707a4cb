#pragma once

namespace tramelo::testing
{

// Where the folders of a test stand to be.
enum class LockingFilesystem
{
    networkShare,
    local,
};

// While it lives, flock in this test binary fails with the error, and
// fstatfs reports every folder as on the filesystem given: a network share
// that keeps no locks for what is asked, or a local one where the error is a
// real fault. Letting go of a lock still reaches the C library.
class LocksRefused
{
public:
    LocksRefused(int error, LockingFilesystem where);
    ~LocksRefused();
    LocksRefused(const LocksRefused&) = delete;
    LocksRefused& operator=(const LocksRefused&) = delete;
};

} // namespace tramelo::testing
