/*
 * Counts, per thread, the heap allocations, frees and mutex lock attempts made while a
 * realtimecounting::Scope is open, by replacing the C allocator, pthread_mutex_lock and trylock,
 * and every form of operator new and delete. Each replacement bumps a thread-local tally and then
 * forwards to glibc's own entry points, so behaviour is unchanged. C++ new and delete go through
 * the replaced malloc and free, so one new counts once. Open a Scope, run the code under test,
 * then stop it and read result.
 */
#include "RealtimeCounting.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include <malloc.h>
#include <pthread.h>

extern "C"
{
    // glibc's internal allocator entry points; calling them from the replacements below avoids
    // recursing into those replacements.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    // The implementation behind the public names, reached without going
    // through the replacements below.
    int realMutexLock (pthread_mutex_t*);
    int realMutexTrylock (pthread_mutex_t*);
}

// Binds each declared name to that exact versioned export, so the call skips the
// pthread_mutex_lock and trylock defined further down.
__asm__ (".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

namespace
{
    // Thread-local, so allocations made by other threads at the same time never reach the counts
    // of the thread that opened a Scope.
    thread_local bool counting = false;
    thread_local realtimecounting::Counts counts;

    inline void noteAllocation() noexcept   { if (counting) ++counts.allocations; }
    // free of null is not counted, so deleting a null pointer leaves the counts alone.
    inline void noteFree (void* p) noexcept { if (counting && p != nullptr) ++counts.frees; }
    inline void noteLock() noexcept         { if (counting) ++counts.locks; }

    // Size 0 is raised to 1 so new still returns a distinct non-null block; failure throws
    // bad_alloc.
    void* allocateOrThrow (size_t size)
    {
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
    {
        if (auto* p = memalign ((size_t) alignment, size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

//==============================================================================
extern "C"
{
    void* malloc (size_t size) noexcept                           { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) noexcept                 { noteAllocation(); return __libc_calloc (n, size); }
    // Any realloc call counts as one allocation, even one that shrinks or releases the block.
    void* realloc (void* p, size_t size) noexcept                 { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) noexcept       { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) noexcept  { noteAllocation(); return __libc_memalign (alignment, size); }
    void free (void* p) noexcept                                  { noteFree (p); __libc_free (p); }

    // The result is 0 or ENOMEM only according to whether a block came back.
    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept      { noteLock(); return realMutexLock (mutex); }
    // Each trylock attempt counts, whether or not it gets the lock.
    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept   { noteLock(); return realMutexTrylock (mutex); }
}

void* operator new (size_t size)                                        { return allocateOrThrow (size); }
void* operator new[] (size_t size)                                      { return allocateOrThrow (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept        { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept      { return std::malloc (size == 0 ? 1 : size); }
void* operator new (size_t size, std::align_val_t a)                    { return allocateAlignedOrThrow (size, a); }
void* operator new[] (size_t size, std::align_val_t a)                  { return allocateAlignedOrThrow (size, a); }
void* operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { return memalign ((size_t) a, size == 0 ? 1 : size); }
void* operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return memalign ((size_t) a, size == 0 ? 1 : size); }

// Every delete form, including the aligned ones, goes to free, which also releases blocks from
// memalign.
void operator delete (void* p) noexcept                                         { std::free (p); }
void operator delete[] (void* p) noexcept                                       { std::free (p); }
void operator delete (void* p, size_t) noexcept                                 { std::free (p); }
void operator delete[] (void* p, size_t) noexcept                               { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                  { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                       { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                     { std::free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept               { std::free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept             { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

//==============================================================================
namespace realtimecounting
{
    // Opening a Scope resets the counts. A Scope nested on the same thread wipes the outer one's
    // tally, and its end stops counting for both.
    Scope::Scope() noexcept             { counts = {}; counting = true; }
    Scope::~Scope() noexcept            { counting = false; }
    void Scope::stop() noexcept         { counting = false; }
    Counts Scope::result() const noexcept { return counts; }
}
