#pragma once

namespace tramelo::testing
{

// While it lives, flock in this test binary fails with the error, as on a
// filesystem that keeps no locks for what is asked (a network share).
// Letting go of a lock still reaches the C library.
class LocksRefused
{
public:
    explicit LocksRefused(int error);
    ~LocksRefused();
    LocksRefused(const LocksRefused&) = delete;
    LocksRefused& operator=(const LocksRefused&) = delete;
};

} // namespace tramelo::testing
