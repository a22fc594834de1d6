// Hostile audio at the capsule inputs: NaN, infinities, denormals, full-scale
// squares and the largest floats, at every step pattern, with the effect on,
// off, while it crossfades and while the gains ramp. Once the input is clean
// again nothing of it may be left: not in the output, not in the levels, not
// on the meters.
//
// Each case runs two processors through the same blocks; the twin gets
// silence where the subject gets the hostile stretch. Only the levels keep a
// memory of the signal, so from the first clean block on the two outputs must
// be identical, and the subject's levels must fall back onto the twin's.

#include "ProcessorTestHelpers.h"
#include "RenderHelpers.h"
#include "VaristanePluginEditor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using testhelpers::setParameter;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // The hostile stretch: a block of the prepared size, one longer (processed
    // in slices) and a short one ending in a partial level chunk, so the
    // vector and the scalar paths all see it.
    constexpr int hostileBlocks[] = { blockSize, 1000, 77 };
    constexpr int hostileLength = blockSize + 1000 + 77;

    // Clean input afterwards. A hostile peak of 2 has fallen to 0.2 after a
    // second, below what the clean noise keeps the levels at.
    constexpr int recoveryBlocks = (int) sampleRate / blockSize;

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    float square (int i)  { return (i / 24) % 2 == 0 ? 1.0f : -1.0f; }   // 1 kHz at 48 kHz

    struct Hostile
    {
        const char* name;
        float (*source) (int channel, int index);   // index within the stretch

        // The output stays finite while this plays.
        bool finiteOutput;

        // Its peak falls below the clean signal's within the recovery time.
        bool boundedPeak;
    };

    const Hostile hostileCases[] = {
        { "NaN",                 [] (int, int) { return nan; },                                      false, true },
        { "+Inf",                [] (int, int) { return inf; },                                      false, true },
        { "-Inf",                [] (int, int) { return -inf; },                                     false, true },
        { "+Inf front, -Inf rear", [] (int c, int) { return c == 0 ? inf : -inf; },                  false, true },
        { "NaN front only",      [] (int c, int i) { return c == 0 ? nan : 0.5f * square (i); },     false, true },
        { "one Inf and one NaN in a tone",
          [] (int c, int i) { return i == 100 ? inf : i == hostileLength - 7 ? nan : 0.25f * square (i + c); },
          false, true },
        { "denormals",           [] (int c, int i) { return (i + c) % 2 == 0 ? 1e-40f : -1e-40f; }, true, true },
        { "smallest denormal",   [] (int, int) { return std::numeric_limits<float>::denorm_min(); }, true, true },
        { "tail into denormals", [] (int, int i) { return 1e-36f * std::pow (0.97f, (float) i); },   true, true },
        { "full-scale square",   [] (int, int i) { return square (i); },                             true, true },
        { "full-scale square, capsules opposed", [] (int c, int i) { return c == 0 ? square (i) : -square (i); },
          true, true },
        { "largest floats",      [] (int c, int) { return c == 0 ? std::numeric_limits<float>::max()
                                                                 : -std::numeric_limits<float>::max(); },
          false, false },
    };

    enum class Moment { on, off, switchingOff, switchingOn, ramping };

    const struct { Moment moment; const char* name; } moments[] = {
        { Moment::on, "on" },
        { Moment::off, "off" },
        { Moment::switchingOff, "crossfading to off" },
        { Moment::switchingOn, "crossfading to on" },
        { Moment::ramping, "pattern and volume ramping" },
    };

    constexpr float stepPatterns[] = { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f };

    using Levels = std::array<double, 4>;

    Levels levelsOf (const VaristaneAudioProcessor& p)
    {
        return { p.inputLevelLeft.load(), p.inputLevelRight.load(), p.outputLevelLeft.load(), p.outputLevelRight.load() };
    }

    const char* const levelNames[] = { "input left", "input right", "output left", "output right" };

    bool isSubnormal (float x)  { return std::fpclassify (x) == FP_SUBNORMAL; }

    /** A subject and its twin, fed block by block. */
    struct Rig
    {
        Rig()
        {
            for (auto* p : { &subject, &twin })
                p->prepareToPlay (sampleRate, blockSize);   // as loaded: no layout change
        }

        void set (const juce::String& id, float value)
        {
            setParameter (subject, id, value);
            setParameter (twin, id, value);
        }

        // Clean noise, different in every block, the same for both.
        void clean (int numSamples)
        {
            std::mt19937 rng ((unsigned) ++blockNumber);
            std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

            subjectBlock.setSize (2, numSamples);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    subjectBlock.setSample (c, i, dist (rng));

            twinBlock.makeCopyOf (subjectBlock);
            processBoth();
        }

        void cleanFor (int numSamples)
        {
            for (int done = 0; done < numSamples; done += blockSize)
                clean (juce::jmin (blockSize, numSamples - done));
        }

        void hostile (const Hostile& h, int start, int numSamples)
        {
            ++blockNumber;
            subjectBlock.setSize (2, numSamples);
            twinBlock.setSize (2, numSamples);
            twinBlock.clear();

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    subjectBlock.setSample (c, i, h.source (c, start + i));

            processBoth();
        }

        void processBoth()
        {
            subject.processBlock (subjectBlock, midi);
            twin.processBlock (twinBlock, midi);
        }

        // Settles at a pattern, then starts the change the moment names and
        // plays one more block, so the hostile stretch lands inside it.
        void reach (float pattern, Moment moment)
        {
            set ("PolarPattern", pattern);

            if (moment == Moment::off || moment == Moment::switchingOn)
                set ("PluginState", 0.0f);

            cleanFor (8192);

            if (moment == Moment::switchingOff)
                set ("PluginState", 0.0f);
            else if (moment == Moment::switchingOn)
                set ("PluginState", 1.0f);
            else if (moment == Moment::ramping)
            {
                set ("PolarPattern", pattern < 0.5f ? 1.0f : 0.0f);
                set ("OutputGain", -6.0f);
            }

            clean (blockSize);
        }

        VaristaneAudioProcessor subject, twin;
        juce::AudioBuffer<float> subjectBlock, twinBlock;
        juce::MidiBuffer midi;
        int blockNumber = 0;
    };

    // The first difference between the two outputs of a block, or -1.
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int& channel)
    {
        for (channel = 0; channel < 2; ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (std::memcmp (a.getReadPointer (channel) + i, b.getReadPointer (channel) + i, sizeof (float)) != 0)
                    return i;

        return -1;
    }

    ::testing::AssertionResult levelsSane (const Levels& levels)
    {
        for (size_t k = 0; k < 4; ++k)
            if (! (std::isfinite (levels[k]) && levels[k] >= 0.0))
                return ::testing::AssertionFailure() << levelNames[k] << " level " << levels[k];

        return ::testing::AssertionSuccess();
    }

    /** The hostile stretch, then a second of clean input, checking every
        block on the way.
    */
    ::testing::AssertionResult playAndRecover (Rig& rig, const Hostile& h, const std::function<void()>& afterEachBlock = {})
    {
        using ::testing::AssertionFailure;

        auto start = 0;

        for (const auto length : hostileBlocks)
        {
            rig.hostile (h, start, length);
            start += length;

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < length; ++i)
                {
                    const auto y = rig.subjectBlock.getSample (c, i);

                    if (h.finiteOutput && ! std::isfinite (y))
                        return AssertionFailure() << "output " << y << " while hostile, sample " << i;

                    if (isSubnormal (y))
                        return AssertionFailure() << "denormal output " << y << " while hostile, sample " << i;
                }
            }

            if (auto sane = levelsSane (levelsOf (rig.subject)); ! sane)
                return sane << " while hostile";

            if (afterEachBlock)
                afterEachBlock();
        }

        auto previous = levelsOf (rig.subject);

        for (int block = 0; block < recoveryBlocks; ++block)
        {
            rig.clean (blockSize);

            int channel = 0;

            if (const auto i = firstDifference (rig.subjectBlock, rig.twinBlock, channel); i >= 0)
                return AssertionFailure() << "clean block " << block << ", channel " << channel << ", sample " << i << ": "
                                          << rig.subjectBlock.getSample (channel, i) << " where the twin has "
                                          << rig.twinBlock.getSample (channel, i);

            const auto levels = levelsOf (rig.subject);
            const auto twinLevels = levelsOf (rig.twin);

            if (auto sane = levelsSane (levels); ! sane)
                return sane << " in clean block " << block;

            for (size_t k = 0; k < 4; ++k)
            {
                // The subject heard all the twin heard and more; what more it
                // heard can only decay.
                if (levels[k] < twinLevels[k])
                    return AssertionFailure() << levelNames[k] << " below the twin's in clean block " << block;

                if (levels[k] > twinLevels[k] && levels[k] > previous[k])
                    return AssertionFailure() << levelNames[k] << " rose from " << previous[k] << " to " << levels[k]
                                              << " on what the twin did not hear, clean block " << block;
            }

            previous = levels;

            if (afterEachBlock)
                afterEachBlock();
        }

        if (h.boundedPeak)
        {
            const auto twinLevels = levelsOf (rig.twin);

            for (size_t k = 0; k < 4; ++k)
                if (previous[k] != twinLevels[k])
                    return AssertionFailure() << levelNames[k] << " " << previous[k] << " after a second of clean input, "
                                              << "the twin's " << twinLevels[k];
        }

        return ::testing::AssertionSuccess();
    }
}

//==============================================================================
TEST (HostileAudio, NothingSurvivesIntoTheCleanInputAtAnyPatternOrMoment)
{
    for (const auto& h : hostileCases)
    {
        for (const auto& m : moments)
        {
            for (const auto pattern : stepPatterns)
            {
                SCOPED_TRACE (juce::String (h.name) + ", pattern " + juce::String (pattern) + ", " + m.name);

                Rig rig;
                ASSERT_EQ (rig.subject.getTotalNumInputChannels(), 2);
                ASSERT_EQ (rig.subject.getTotalNumOutputChannels(), 2);

                rig.reach (pattern, m.moment);

                // One detailed failure says more than hundreds.
                ASSERT_TRUE (playAndRecover (rig, h));
            }
        }
    }
}

TEST (HostileAudio, TheCallersFloatingPointModeIsRestored)
{
    // The processor flushes denormals for its own call only; the host's mode,
    // whichever it is, is back when processBlock returns.
    for (const auto hostFlushes : { false, true })
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (hostFlushes);

        const Hostile denormals { "denormals", [] (int, int i) { return i % 2 == 0 ? 1e-40f : -1e-40f; }, true, true };
        Rig rig;
        rig.hostile (denormals, 0, blockSize);

        EXPECT_EQ (juce::FloatVectorOperations::areDenormalsDisabled(), hostFlushes);
    }

    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
}

//==============================================================================
TEST (HostileAudio, TheMetersShowTheLevelsThroughoutAndRecover)
{
    using EditorTestHelpers::render;
    using EditorTestHelpers::samePixels;

    for (const auto& h : hostileCases)
    {
        SCOPED_TRACE (h.name);

        Rig rig;
        VaristaneAudioProcessorEditor editor (rig.subject);

        MetersIndicator* meters[] = { &editor.inputMeterLeft, &editor.inputMeterRight,
                                      &editor.outputMeterLeft, &editor.outputMeterRight };

        // What each meter must look like for a level: a meter of its own kind
        // and size, given the level directly.
        const auto expectShows = [&] (const Levels& levels, const char* when)
        {
            for (size_t k = 0; k < 4; ++k)
            {
                MetersIndicator reference (k % 2 == 1);
                reference.setSize (meters[k]->getWidth(), meters[k]->getHeight());
                reference.setLevel ((float) levels[k]);

                EXPECT_TRUE (samePixels (render (*meters[k], 1), render (reference, 1)))
                    << levelNames[k] << " meter " << when << ", level " << levels[k];
            }
        };

        rig.reach (0.375f, Moment::switchingOff);
        editor.timerCallback();

        auto ticks = 0;
        const auto tick = [&]
        {
            editor.timerCallback();

            // The hostile stretch and the first clean blocks closely, then now and then.
            if (++ticks <= 4 || ticks % 20 == 0)
                expectShows (levelsOf (rig.subject), "after a tick");
        };

        ASSERT_TRUE (playAndRecover (rig, h, tick));

        editor.timerCallback();
        const auto levels = levelsOf (rig.subject);
        expectShows (levels, "at the end");

        if (h.boundedPeak)
        {
            // Back on the clean signal: every bar shows something below full scale.
            MetersIndicator empty (false), full (false);

            for (auto* m : { &empty, &full })
                m->setSize (meters[0]->getWidth(), meters[0]->getHeight());

            full.setLevel (1.0f);

            for (size_t k = 0; k < 4; ++k)
            {
                EXPECT_GT (levels[k], 0.1) << levelNames[k];
                EXPECT_LT (levels[k], 1.0) << levelNames[k];
            }

            EXPECT_FALSE (samePixels (render (*meters[0], 1), render (empty, 1)));
            EXPECT_FALSE (samePixels (render (*meters[0], 1), render (full, 1)));
        }
    }
}
