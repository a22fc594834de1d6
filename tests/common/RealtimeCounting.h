#pragma once

// Counts heap allocations, frees and mutex locks made on one thread. A program
// that compiles RealtimeCounting.cpp replaces the global allocation functions
// and the mutex entry points with counting ones; plug-ins loaded into it
// resolve their calls to them too. Linux (glibc) only.

namespace realtimecounting
{
    struct Counts
    {
        long allocations = 0;
        long frees = 0;
        long locks = 0;
    };

    /** Counts on the constructing thread until stop() or destruction. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope() noexcept;

        void stop() noexcept;
        Counts result() const noexcept;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };
}
