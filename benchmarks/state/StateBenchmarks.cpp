// The XML gate, and a whole restore through it, on the costliest texts of a
// given size against a plain text of the same size. Each case builds its
// text from the product's own saved state; the plain twin is that state with
// ordinary characters in the preset name, padded to the same number of bytes.
// Every iteration times both: "Time" is the subject's (the CPU column counts
// both), and "vs_plain" is the subject's total over the twin's. "admitted"
// says whether the gate lets the subject through: refusals are timed too.
// Each case runs at 64 KiB, 256 KiB and the gate's bound (1 MiB): in linear
// time the ratio stays and the time grows with the size.
//
// The cases: every attribute the state code reads filled with hostile text
// ("<attribute>/<filler>"), the shapes that cost JUCE's own reader more than
// their size, and runs of 8 restores, each text naming what no earlier one
// named ("run8/...", timed against 8 plain restores).
//
//     StateBenchmarks [--benchmark_filter=<regex>]

#include "BenchmarkMain.h"
#include "KVXmlGate.h"
#include "StateBlobs.h"
#include "VaristanePluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using testhelpers::repeated;

    /** The product with one non-parameter value, so that restores read one. */
    struct ProcessorWithValue : public VaristaneAudioProcessor
    {
        ProcessorWithValue()    { createNonParDataManager(); }

        void createNonParDataManager() override
        {
            nonParDataManager = std::make_shared<KVNonParDataManager>();
            nonParDataManager->nonParValues[juce::Identifier ("k")] = juce::String();
        }
    };

    std::string savedText()
    {
        ProcessorWithValue processor;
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

    // The saved state with the value of the attribute written as the prefix says replaced.
    std::string withValue (const std::string& prefix, const std::string& value)
    {
        const auto at = saved().find (prefix) + prefix.size();
        return saved().substr (0, at) + value + saved().substr (saved().find ('"', at));
    }

    std::string withName (const std::string& name)    { return withValue ("<LastPresetInfo Name=\"", name); }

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

    // Elements of as many attributes as the gate lets one element hold,
    // sharing their names, count attributes in all or fewer within the bytes.
    std::string attributesNamed (size_t count, size_t bytes)
    {
        std::string elements;
        const auto perElement = KVXmlGate::maxDistinctNames - 64;

        for (size_t i = 0; i < count && elements.size() + 32 < bytes; ++i)
        {
            if (i % perElement == 0)
                elements += (i > 0 ? "/><PARAM" : "<PARAM");

            elements += " a" + juce::String::toHexString ((juce::int64) (i % perElement)).toStdString() + "=\"\"";
        }

        return elements + "/>";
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

    // The most names a text may add to the product's own.
    constexpr size_t mostNewNames = KVXmlGate::maxDistinctNames - 16;

    // Distinct names, each sorting before the one written before it, each
    // between the opening and closing markup, within the bytes; the prefix
    // makes them names no other text uses.
    std::string descendingNames (const std::string& open, const std::string& close, size_t bytes, size_t count,
                                 const std::string& prefix = "n")
    {
        std::string names;

        for (size_t i = 0; i < count; ++i)
        {
            const auto name = open + prefix + juce::String::toHexString ((juce::int64) (0xfffffff - i)).toStdString() + close;

            if (names.size() + name.size() + 64 > bytes)
                break;

            names += name;
        }

        return names;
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
        { "most_attributes_admitted", [] (size_t size) { return paddedTo (insideParameters (attributesNamed (32768 - attributesIn (saved()), size - saved().size() - 32)), size); } },
        // As deep as the gate allows: the root and the parameters, then 62 more.
        { "deepest_nesting",        [] (size_t size) { return insideParameters (repeated (repeated ("<a>", 62) + repeated ("</a>", 62),
                                                                                          unitsFitting (size, 62 * 7, 0))); } },
        // Refused at the first element past the bound.
        { "too_deep",               [] (size_t size) { return insideParameters (repeated ("<a>", unitsFitting (size, 3, 0))); } },
        { "longest_element_name",   [] (size_t size) { return insideParameters ("<" + std::string (unitsFitting (size, 1, 3), 'n') + "/>"); } },
        { "longest_attribute_name", [] (size_t size) { return insideParameters ("<a " + std::string (unitsFitting (size, 1, 8), 'n') + "=\"\"/>"); } },
        { "most_elements",          [] (size_t size) { return insideParameters (repeated ("<a/>", unitsFitting (size, 4, 0))); } },
        // JUCE pools every name in one sorted array: names each sorting
        // before the last, as many as fit (refused past the bound), and as
        // many as the gate admits, the rest of the text plain.
        { "distinct_element_names",   [] (size_t size) { return insideParameters (descendingNames ("<", "/>", size - saved().size(), 1u << 30)); } },
        { "distinct_attribute_names", [] (size_t size) { return insideParameters ("<a" + descendingNames (" ", "=\"\"", size - saved().size() - 5, 1u << 30) + "/>"); } },
        { "most_element_names_admitted",   [] (size_t size) { return paddedTo (insideParameters (descendingNames ("<", "/>", size - saved().size(), mostNewNames)), size); } },
        { "most_attribute_names_admitted", [] (size_t size) { return paddedTo (insideParameters ("<a" + descendingNames (" ", "=\"\"", size - saved().size(), mostNewNames) + "/>"), size); } },
    };

    // "Attribute" and where its value starts in the saved state.
    const std::pair<const char*, const char*> readAttributes[] = {
        { "ProductName",    "ProductName=\"" },
        { "ProductVersion", "ProductVersion=\"" },
        { "Name",           "<LastPresetInfo Name=\"" },
        { "Edited",         "Edited=\"" },
        { "PARAM_id",       "<PARAM id=\"" },
        { "PARAM_value",    "id=\"PolarPattern\" value=\"" },
        { "NonParData",     "<NonParData k=\"" },
    };

    // The longest the gate admits: letters, then the most references a value may hold.
    std::string lettersThenReferences (const std::string& reference, size_t bytes)
    {
        const auto references = repeated (reference, 8192);
        return std::string (bytes - juce::jmin (bytes, references.size()), 'b') + references;
    }

    // Hostile texts of at most the given length.
    const std::pair<const char*, std::string (*) (size_t)> fillers[] = {
        { "separators",         [] (size_t n) { return std::string (n - 1, '/') + "a"; } },
        { "trailing_separators", [] (size_t n) { return "/a" + std::string (n - 2, '/'); } },
        { "a_double_slash",     [] (size_t n) { return "/" + repeated ("a//", (n - 1) / 3); } },
        { "dot_slash",          [] (size_t n) { return "/" + repeated ("./", (n - 1) / 2); } },
        { "up_a_level",         [] (size_t n) { return "/" + repeated ("a/../", (n - 1) / 5); } },
        { "backslashes",        [] (size_t n) { return "/" + std::string (n - 1, '\\'); } },
        { "tildes",             [] (size_t n) { return "~" + repeated ("/~", (n - 1) / 2); } },
        { "letters_references", [] (size_t n) { return lettersThenReferences ("&#1;b", n); } },
        { "letters_entities",   [] (size_t n) { return lettersThenReferences ("&lt;", n); } },
        { "blanks",             [] (size_t n) { return std::string (n, ' '); } },
        { "digits",             [] (size_t n) { return std::string (n, '1'); } },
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
        ProcessorWithValue processor;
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

    // Eight restores of texts like the builder's, each naming attributes
    // that no text before it named, against eight plain ones.
    std::string freshNames (size_t size, size_t count)
    {
        static int run = 0;
        const auto prefix = "r" + std::to_string (run++) + "_";
        return paddedTo (insideParameters ("<a" + descendingNames (" ", "=\"\"", size - saved().size(), count, prefix) + "/>"), size);
    }

    const std::pair<const char*, size_t> freshRuns[] = {
        { "run8/fresh_attribute_names",          32768 - 16 },       // as many as the attribute bound allows
        { "run8/fresh_attribute_names_admitted", mostNewNames },
    };

    void restoreRun (benchmark::State& state, size_t count)
    {
        const auto size = (size_t) state.range (0);
        const auto plain = testhelpers::stateBlobAround (plainTwin (size));
        ProcessorWithValue processor;
        auto subjectTime = 0.0, plainTime = 0.0;
        bool admitted = false;

        for (auto _ : state)
        {
            std::vector<juce::MemoryBlock> subjects;

            for (int i = 0; i < 8; ++i)
            {
                const auto text = freshNames (size, count);
                admitted = KVXmlGate::admits (text.data(), text.size());
                subjects.push_back (testhelpers::stateBlobAround (text));
            }

            plainTime += timed ([&] { for (int i = 0; i < 8; ++i) testhelpers::restoreState (processor, plain); });
            const auto time = timed ([&] { for (const auto& subject : subjects) testhelpers::restoreState (processor, subject); });
            subjectTime += time;
            state.SetIterationTime (time);
        }

        report (state, subjectTime, plainTime, admitted, 8 * size);
    }

    void sized (benchmark::internal::Benchmark* run)
    {
        run->Arg (64 << 10)->Arg (256 << 10)->Arg ((int64_t) KVXmlGate::maxTextBytes)
           ->UseManualTime()->Unit (benchmark::kMillisecond);
    }

    void registerAll()
    {
        std::vector<std::pair<std::string, Builder>> cases (std::begin (shapes), std::end (shapes));

        for (const auto& [attribute, prefix] : readAttributes)
            for (const auto& [filler, fill] : fillers)
                cases.emplace_back (std::string (attribute) + "/" + filler,
                                    [prefix = prefix, fill = fill] (size_t size) { return withValue (prefix, fill (size - saved().size())); });

        for (const auto& [name, build] : cases)
        {
            sized (benchmark::RegisterBenchmark (("gate/" + name).c_str(), gateAdmits, build));
            sized (benchmark::RegisterBenchmark (("restore/" + name).c_str(), restore, build));
        }

        for (const auto& [name, count] : freshRuns)
            sized (benchmark::RegisterBenchmark (name, restoreRun, count));
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    registerAll();

    return runBenchmarks (argc, argv);
}
