#pragma once

#include <array>

//==============================================================================
/** The processor's inner loops: gain ramps, the weighted sum of the two
    capsules, the settled dry/wet mix and the decaying peak levels.

    They promise the output of the plain per-sample algorithm bit for bit
    (ramp, mix in double, round to float, write both channels) and its levels
    to rounding: the levels are worked out per chunk of samples with
    precomputed decay powers instead of one decay per sample. The vector paths
    only save time.
*/
namespace PatternMixKernels
{
    // Levels decay per sample; the loops work in chunks of this many samples
    // and weight each sample by the decay still due within its chunk.
    constexpr int levelChunkLength = 16;
    using DecayPowers = std::array<double, levelChunkLength + 1>;

    struct GainSet
    {
        double front, rear, output;
    };

    struct LevelSet
    {
        double inputLeft, inputRight, outputLeft, outputRight;
    };

    /** The dry/wet mixer's gains once its crossfade has settled. With them the
        loops write processed * wet + input * dry themselves, exactly as the
        mixer would.
    */
    struct SettledMix
    {
        float wet, dry;
    };

    /** Ramps each gain towards its target by at most rampStep per sample,
        mixes, writes the result to both channels and updates the levels.
        Without a settled mix the processed signal alone is written.
    */
    void renderRamping (float* front, float* rear, int numSamples,
                        const GainSet& targets, GainSet& gains, LevelSet& levels,
                        double rampStep, const DecayPowers& powers,
                        const SettledMix* settled = nullptr) noexcept;

    /** Gains already at their targets: the output renderRamping would give,
        bit for bit, for less work.
    */
    void renderSteady (float* front, float* rear, int numSamples,
                       const GainSet& gains, LevelSet& levels, const DecayPowers& powers,
                       const SettledMix* settled = nullptr) noexcept;

    /** decay^k for k = 0 ... levelChunkLength, formed by repeated products. */
    DecayPowers makeDecayPowers (double decay) noexcept;
}
