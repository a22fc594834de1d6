/*
 * Reads and writes WAV files as float sample buffers, measures peak and RMS levels over a sample
 * range, and builds a synthetic two-channel test recording. readWav and writeWav report failures
 * through their bool result and the error string, and they leave the buffer or the file unfinished
 * when they fail. measureLevels and formatDb turn a buffer into printable dBFS figures.
 * TwoCapsuleRecording::make positions its tones using the section timing constants that the header
 * declares.
 */
#include "AudioFiles.h"

namespace varistane::hosting
{

bool readWav (const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // createReaderFor returns null for a missing file or for a format that none of the registered
    // readers accepts; the null check below turns that into an error message.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "cannot read audio from " + file.getFullPathName();
        return false;
    }

    // AudioBuffer sizes are int, so a longer file is rejected here rather than being silently
    // truncated by the cast below.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = "file too long: " + file.getFullPathName();
        return false;
    }

    const auto length = (int) reader->lengthInSamples;
    samples.setSize ((int) reader->numChannels, length);
    // The two trailing true arguments fill the left and right channels from the reader's first two
    // channels.
    reader->read (&samples, 0, length, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, juce::String& error)
{
    // createOutputStream appends to an existing file, so the old file is removed first to avoid
    // leaving stale bytes after the new data.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) samples.getNumChannels(),
                                                                          32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write WAV to " + file.getFullPathName();
        return false;
    }

    // If writer creation failed above, the unique_ptr still owned the stream and freed it. From
    // here on, the writer is destroyed at return and closes the stream it owns.
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
    {
        error = "write failed: " + file.getFullPathName();
        return false;
    }

    return true;
}

Levels measureLevels (const juce::AudioBuffer<float>& samples, int startSample, int numSamples)
{
    // The start and end are clamped to the buffer. For a 1000-sample buffer with startSample -50
    // and numSamples 200, start becomes 0 and end becomes 150, because the end is computed from
    // the unclamped start.
    const auto start = juce::jlimit (0, samples.getNumSamples(), startSample);
    const auto end = juce::jlimit (start, samples.getNumSamples(), startSample + juce::jmax (0, numSamples));

    double peak = 0.0;
    double sumOfSquares = 0.0;
    // Samples from every channel are pooled into one count, so the RMS is taken over all channels
    // together rather than averaged per channel.
    long long count = 0;

    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
    {
        const auto* data = samples.getReadPointer (ch);

        for (int i = start; i < end; ++i)
        {
            const auto value = (double) data[i];
            peak = juce::jmax (peak, std::abs (value));
            sumOfSquares += value * value;
            ++count;
        }
    }

    auto toDb = [] (double gain)
    {
        // For example, a gain of 0.25 gives -12.04 dB. Zero gain maps to negative infinity instead
        // of calling log10(0).
        return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
    };

    Levels levels;
    levels.peakDb = toDb (peak);
    // An empty range leaves count at 0, so the RMS keeps its default of negative infinity and no
    // division by zero happens.
    levels.rmsDb = count > 0 ? toDb (std::sqrt (sumOfSquares / (double) count)) : levels.rmsDb;
    return levels;
}

juce::String formatDb (double db)
{
    // Anything below -200 dB is shown as silence, as is negative infinity.
    if (! std::isfinite (db) || db < -200.0)
        return "-inf";

    return juce::String (db, 2);
}

juce::AudioBuffer<float> TwoCapsuleRecording::make (double sampleRate)
{
    // At 48000 Hz, 3.5 seconds gives 168000 samples per channel, and clear() makes everything
    // outside the tones silent.
    const auto total = (int) std::lround (totalSeconds() * sampleRate);
    juce::AudioBuffer<float> recording (2, total);
    recording.clear();

    const auto sectionLength = (int) std::lround (sectionSeconds * sampleRate);
    // At 48000 Hz the fade is 480 samples. The jmax keeps it at least one sample so the division
    // below never divides by zero.
    const auto fadeLength = juce::jmax (1, (int) std::lround (fadeSeconds * sampleRate));

    auto addTone = [&] (int channel, Section section, double frequency)
    {
        const auto first = (int) std::lround (sectionStart (section) * sampleRate);
        auto* data = recording.getWritePointer (channel);

        // The second bound stops a section that rounding pushes past the buffer end. The phase
        // uses i, so each tone starts at phase zero in its own section.
        for (int i = 0; i < sectionLength && first + i < total; ++i)
        {
            // Raised-cosine fades keep the section edges free of clicks.
            const auto edge = juce::jmin (i, sectionLength - 1 - i);
            // The edge value is the distance to the nearer end of the section. At edge 0 the fade
            // is 0, and it rises to 1 at edge 480.
            const auto fade = edge >= fadeLength ? 1.0
                                                 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge / fadeLength);
            const auto phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
            data[first + i] = (float) (amplitude * fade * std::sin (phase));
        }
    };

    addTone (0, Section::front, frontFrequency);
    addTone (1, Section::rear, rearFrequency);
    // In the last section both channels carry their own tone, while the earlier sections each fill
    // only one channel.
    addTone (0, Section::both, frontFrequency);
    addTone (1, Section::both, rearFrequency);
    return recording;
}

} // namespace varistane::hosting
