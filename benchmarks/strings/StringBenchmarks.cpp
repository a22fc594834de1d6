// JUCE's String made from part of a long UTF-8 text, as its TextEditor does
// once per word: String (CharPointer_UTF8, maxChars) costs the characters it
// takes, not the rest of the text (cmake/JuceUtf8Fix.cmake). Each iteration
// makes 2,000 Strings of 8 characters at places spread through one text; the
// time stays the same whatever the text's size.
//
//     StringBenchmarks [--benchmark_filter=<regex>]

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace
{
    constexpr size_t numCalls = 2000;
    constexpr size_t charsPerCall = 8;

    // Words of letters and of two- and three-byte characters, to size bytes.
    std::string longText (size_t size)
    {
        const std::string words ("caf\xc3\xa9 vari\xc3\xa9t\xc3\xa9 plain words \xe2\x82\xac 5 ");
        std::string text;
        text.reserve (size + words.size());

        while (text.size() < size)
            text += words;

        text.resize (size);

        // Not inside a character at the end.
        while ((static_cast<unsigned char> (text.back()) & 0xc0) == 0x80)
            text.pop_back();

        if (static_cast<unsigned char> (text.back()) >= 0xc0)
            text.pop_back();

        return text;
    }

    // Where each String starts: at a character, spread evenly.
    std::vector<size_t> startsIn (const std::string& text)
    {
        std::vector<size_t> starts;

        for (size_t i = 0; i < numCalls; ++i)
        {
            auto at = i * (text.size() - 64) / numCalls;

            while ((static_cast<unsigned char> (text[at]) & 0xc0) == 0x80)
                ++at;

            starts.push_back (at);
        }

        return starts;
    }

    void countedConstruction (benchmark::State& state)
    {
        const auto text = longText ((size_t) state.range (0));
        const auto starts = startsIn (text);
        size_t numBytes = 0;

        for (auto _ : state)
        {
            for (auto at : starts)
            {
                const juce::String word (juce::CharPointer_UTF8 (text.c_str() + at), charsPerCall);
                numBytes += word.getNumBytesAsUTF8();
            }
        }

        benchmark::DoNotOptimize (numBytes);
        state.counters["calls"] = (double) numCalls;
    }
}

BENCHMARK (countedConstruction)->Name ("counted/2000_calls_into")
    ->Arg (64 << 10)->Arg (1 << 20)->Arg (4 << 20)
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
