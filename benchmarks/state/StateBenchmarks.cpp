// The XML gate, and a whole restore through it, on the costliest texts of a
// given size against a plain text of the same size. Each case builds its
// text from the product's own saved state; the plain twin is that state with
// ordinary characters in the preset name, padded to the same number of bytes.
// Every iteration times both: "Time" is the subject's (the CPU column counts
// both), and "vs_plain" is the subject's total over the twin's. "admitted"
// says whether the gate lets the subject through: refusals are timed too.
// Each case runs at a quarter of the gate's bound and at the bound: in linear
// time the ratio stays and the time grows fourfold.
//
//     StateBenchmarks [--benchmark_filter=<regex>]

#include "KVXmlGate.h"
#include "StateBlobs.h"
#include "VaristanePluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <string>

namespace
{
    using testhelpers::repeated;

    std::string savedText()
    {
        VaristaneAudioProcessor processor;
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);

        // Magic number and length before the text, a zero byte after it.
        return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    }

    const std::string& saved()
    {
        static const auto text = savedText();
        return text;
    }

    std::string insertedAt (const std::string& text, size_t at, const std::string& part)
    {
        return text.substr (0, at) + part + text.substr (at);
    }

    // The saved state with the preset name's value replaced.
    std::string withName (const std::string& name)
    {
        const std::string prefix ("<LastPresetInfo Name=\"");
        const auto at = saved().find (prefix) + prefix.size();
        return saved().substr (0, at) + name + saved().substr (saved().find ('"', at));
    }

    std::string insideParameters (const std::string& part)
    {
        const auto at = saved().find ('>', saved().find ("<parameters")) + 1;
        return insertedAt (saved(), at, part);
    }

    std::string afterRoot (const std::string& part)   { return saved() + part; }

    // How many units of this many bytes fit beside the saved state and the
    // given markup within the size.
    size_t unitsFitting (size_t size, size_t unitBytes, size_t markupBytes)
    {
        return (size - saved().size() - markupBytes) / unitBytes;
    }

    // Distinct short attribute names: "a" and a number in hex.
    std::string manyAttributes (size_t bytes)
    {
        std::string attributes;

        for (size_t i = 0; attributes.size() + 16 < bytes; ++i)
            attributes += " a" + juce::String::toHexString ((juce::int64) i).toStdString() + "=\"\"";

        return attributes;
    }

    size_t attributesIn (const std::string& text)
    {
        size_t count = 0;

        for (auto at = text.find ("=\""); at != std::string::npos; at = text.find ("=\"", at + 1))
            ++count;

        return count;
    }

    // The first count of those names, or fewer within the bytes.
    std::string attributesNamed (size_t count, size_t bytes)
    {
        std::string attributes;

        for (size_t i = 0; i < count && attributes.size() + 16 < bytes; ++i)
            attributes += " a" + juce::String::toHexString ((juce::int64) i).toStdString() + "=\"\"";

        return attributes;
    }

    // Values of as many references as the gate lets through in one value.
    std::string valuesOfMostReferences (size_t bytes)
    {
        const auto value = repeated ("&#1;", 8192);
        std::string attributes;

        for (size_t i = 0; attributes.size() + value.size() + 32 < bytes; ++i)
            attributes += " v" + std::to_string (i) + "=\"" + value + "\"";

        return attributes;
    }

    // Ordinary characters in a comment after the root, up to the size.
    std::string paddedTo (const std::string& text, size_t size)
    {
        return text + "<!--" + std::string (size - text.size() - 7, 'a') + "-->";
    }

    using Builder = std::function<std::string (size_t size)>;

    const std::pair<const char*, Builder> shapes[] = {
        // The references JUCE writes for characters XML forbids, where they
        // were once fed to expat one at a time.
        { "name_references",        [] (size_t size) { return withName (repeated ("&#1;", unitsFitting (size, 4, 0))); } },
        { "comment_references",     [] (size_t size) { return afterRoot ("<!--" + repeated ("&#1;", unitsFitting (size, 4, 7)) + "-->"); } },
        { "instruction_references", [] (size_t size) { return afterRoot ("<?x " + repeated ("&#1;", unitsFitting (size, 4, 6)) + "?>"); } },
        { "text_references",        [] (size_t size) { return insideParameters (repeated ("&#1;", unitsFitting (size, 4, 0))); } },
        { "entities_in_name",       [] (size_t size) { return withName (repeated ("&lt;", unitsFitting (size, 4, 0))); } },
        // Refused: one padded reference after all the others.
        { "padded_reference_last",  [] (size_t size) { return withName (repeated ("&#1;", unitsFitting (size, 4, 8)) + "&#00049;"); } },
        { "most_attributes",        [] (size_t size) { return insideParameters ("<PARAM" + manyAttributes (size - saved().size() - 9) + "/>"); } },
        // The most the gate admits: values of 8192 references each, and 32768 attributes in all.
        { "most_references_admitted", [] (size_t size) { return insideParameters ("<a" + valuesOfMostReferences (size - saved().size() - 5) + "/>"); } },
        { "most_attributes_admitted", [] (size_t size) { return paddedTo (insideParameters ("<PARAM" + attributesNamed (32768 - attributesIn (saved()) - 1, size - saved().size() - 32) + "/>"), size); } },
        // As deep as the gate allows: the root and the parameters, then 62 more.
        { "deepest_nesting",        [] (size_t size) { return insideParameters (repeated (repeated ("<a>", 62) + repeated ("</a>", 62),
                                                                                          unitsFitting (size, 62 * 7, 0))); } },
        // Refused at the first element past the bound.
        { "too_deep",               [] (size_t size) { return insideParameters (repeated ("<a>", unitsFitting (size, 3, 0))); } },
        { "longest_element_name",   [] (size_t size) { return insideParameters ("<" + std::string (unitsFitting (size, 1, 3), 'n') + "/>"); } },
        { "longest_attribute_name", [] (size_t size) { return insideParameters ("<a " + std::string (unitsFitting (size, 1, 8), 'n') + "=\"\"/>"); } },
        { "most_elements",          [] (size_t size) { return insideParameters (repeated ("<a/>", unitsFitting (size, 4, 0))); } },
    };

    // The saved state with a preset name of ordinary characters, as long as the text.
    std::string plainTwin (size_t size)
    {
        return withName (std::string (size - saved().size(), 'a'));
    }

    template <typename Call>
    double timed (Call&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void report (benchmark::State& state, double subjectTime, double plainTime, bool admitted, size_t bytes)
    {
        state.counters["vs_plain"] = plainTime > 0.0 ? subjectTime / plainTime : 0.0;
        state.counters["admitted"] = admitted ? 1.0 : 0.0;
        state.SetBytesProcessed ((int64_t) (bytes * (size_t) state.iterations()));
    }

    void gateAdmits (benchmark::State& state, const Builder& build)
    {
        const auto subject = build ((size_t) state.range (0));
        const auto plain = plainTwin (subject.size());
        auto subjectTime = 0.0, plainTime = 0.0;
        bool admitted = false;

        for (auto _ : state)
        {
            plainTime += timed ([&] { benchmark::DoNotOptimize (KVXmlGate::admits (plain.data(), plain.size())); });
            const auto time = timed ([&] { admitted = KVXmlGate::admits (subject.data(), subject.size()); });
            subjectTime += time;
            state.SetIterationTime (time);
        }

        report (state, subjectTime, plainTime, admitted, subject.size());
    }

    // setStateInformation on the product's processor, as a host calls it.
    void restore (benchmark::State& state, const Builder& build)
    {
        const auto subjectText = build ((size_t) state.range (0));
        const auto subject = testhelpers::stateBlobAround (subjectText);
        const auto plain = testhelpers::stateBlobAround (plainTwin (subjectText.size()));
        VaristaneAudioProcessor processor;
        auto subjectTime = 0.0, plainTime = 0.0;

        for (auto _ : state)
        {
            plainTime += timed ([&] { testhelpers::restoreState (processor, plain); });
            const auto time = timed ([&] { testhelpers::restoreState (processor, subject); });
            subjectTime += time;
            state.SetIterationTime (time);
        }

        report (state, subjectTime, plainTime, KVXmlGate::admits (subjectText.data(), subjectText.size()), subjectText.size());
    }

    void registerAll()
    {
        for (const auto& [name, build] : shapes)
        {
            for (auto* run : { benchmark::RegisterBenchmark ((std::string ("gate/") + name).c_str(), gateAdmits, build),
                               benchmark::RegisterBenchmark ((std::string ("restore/") + name).c_str(), restore, build) })
            {
                // A quarter of the bound and the bound: the ratio stays, the time scales with the size.
                run->Arg ((int64_t) KVXmlGate::maxTextBytes / 4)->Arg ((int64_t) KVXmlGate::maxTextBytes)
                   ->UseManualTime()->Unit (benchmark::kMillisecond);
            }
        }
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    registerAll();

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
