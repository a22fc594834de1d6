#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace varistane::hosting
{

bool readWav (const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate, juce::String& error);

/** Writes 32-bit float WAV, so levels above full scale survive. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, juce::String& error);

struct Levels
{
    double peakDb = -std::numeric_limits<double>::infinity();
    double rmsDb = -std::numeric_limits<double>::infinity();
};

/** Peak and RMS in dBFS over all channels of a range of samples (clipped to the buffer). */
Levels measureLevels (const juce::AudioBuffer<float>& samples, int startSample, int numSamples);

/** "-12.04", or "-inf" for silence. */
juce::String formatDb (double db);

/** A test recording of a dual-capsule microphone (left = front capsule, right =
    rear capsule): a tone at the front, then another at the rear, then both.
    Each capsule is a cardioid facing its own side, so a source straight ahead
    or behind reaches one channel only.
*/
struct TwoCapsuleRecording
{
    static constexpr double leadInSeconds = 0.5;       // silence: lets gain ramps settle
    static constexpr double sectionSeconds = 1.0;
    static constexpr double frontFrequency = 1000.0;
    static constexpr double rearFrequency = 400.0;
    static constexpr double amplitude = 0.25;          // -12 dBFS peak per source
    static constexpr double fadeSeconds = 0.01;

    enum class Section { front, rear, both };

    static double sectionStart (Section section) noexcept
    {
        return leadInSeconds + sectionSeconds * (double) static_cast<int> (section);
    }

    static double totalSeconds() noexcept { return leadInSeconds + 3.0 * sectionSeconds; }

    static juce::AudioBuffer<float> make (double sampleRate);
};

} // namespace varistane::hosting
