#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testhelpers
{
    /** Runs the work on a thread with a host-sized stack and waits until it
        is done. Work that never returns (a parser caught in a loop) cannot be
        stopped, so after a generous bound the test program reports it and
        ends at once rather than hanging the suite.
    */
    inline void runBounded (const juce::String& what, std::function<void()> work,
                            size_t stackBytes = 1 << 20, int timeoutMs = 60000)
    {
        struct Worker : public juce::Thread
        {
            Worker (std::function<void()> w, size_t stack)  : juce::Thread ("bounded work", stack), job (std::move (w)) {}

            void run() override
            {
                job();
                done.signal();
            }

            std::function<void()> job;
            juce::WaitableEvent done;
        };

        auto worker = std::make_unique<Worker> (std::move (work), stackBytes);
        ASSERT_TRUE (worker->startThread());

        if (! worker->done.wait (timeoutMs))
        {
            ADD_FAILURE() << what << " did not return within " << timeoutMs / 1000 << " s";
            std::fprintf (stderr, "%s did not return within %d s: stopping the test program\n",
                          what.toRawUTF8(), timeoutMs / 1000);
            std::fflush (nullptr);
            worker.release();
            std::_Exit (1);
        }

        worker->stopThread (-1);
    }
}
