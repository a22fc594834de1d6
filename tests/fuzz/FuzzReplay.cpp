// Runs corpus files through the fuzz harnesses' invariant checks, so that the
// checked-in seeds and regression inputs are checked in every build.
//
//     VaristaneFuzzReplay state|preset <file or folder>...
#include "FuzzChecks.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const juce::String harness (argc > 1 ? argv[1] : "");

    if (argc < 3 || (harness != "state" && harness != "preset"))
    {
        std::fprintf (stderr, "usage: %s state|preset <file or folder>...\n", argv[0]);
        return 2;
    }

    fuzzchecks::initialise (harness == "preset");

    juce::Array<juce::File> inputs;

    for (int i = 2; i < argc; ++i)
    {
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]);

        if (path.isDirectory())
        {
            auto found = path.findChildFiles (juce::File::findFiles, false);
            found.sort();
            inputs.addArray (found);
        }
        else
        {
            inputs.add (path);
        }
    }

    if (inputs.isEmpty())
    {
        std::fprintf (stderr, "no inputs found\n");
        return 1;
    }

    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;

        if (! input.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "cannot read %s\n", input.getFullPathName().toRawUTF8());
            return 1;
        }

        fuzzchecks::setInputName (input.getFileName());

        const auto* data = static_cast<const std::uint8_t*> (bytes.getData());

        if (harness == "state")
            fuzzchecks::checkStateBlob (data, bytes.getSize());
        else
            fuzzchecks::checkPresetFile (data, bytes.getSize());
    }

    std::printf ("%s: %d inputs hold every invariant\n", harness.toRawUTF8(), inputs.size());
    return 0;
}
