// varistane-host: loads a VST3 or LV2 plug-in as a DAW does and drives it from
// the command line (describe, set parameters, render WAV files, save and
// restore state, snapshot the editor). Also writes a two-capsule test
// recording and measures WAV levels.

#include "AudioFiles.h"
#include "PluginHosting.h"

#include <iostream>

namespace
{

using namespace varistane::hosting;

// A failing action returns 1 and bad command-line syntax returns 2, so scripts can tell the two
// apart.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char* const usageText = R"(varistane-host: loads a VST3 or LV2 plug-in like a DAW and drives it.

Usage:
  varistane-host load <plugin> [--rate HZ] [--block N] [action ...]
  varistane-host make-recording <out.wav> [--rate HZ]
  varistane-host levels <file.wav> [--sections] [--window START END ...]
  varistane-host --help

<plugin> is a .vst3 bundle, an .lv2 bundle folder, or the URI of an LV2
plug-in installed where LV2 hosts look. A bundle given by path is used even
when another copy of the same plug-in is installed.

Options of "load":
  --rate HZ                 sample rate to prepare the plug-in with (48000);
                            --render uses the input file's rate
  --block N                 block size (512)
  --as-loaded               keep the buses as the plug-in declares them
                            (by default every bus is switched on, as a DAW does)

Actions of "load", carried out in the order given (none given: --describe):
  --describe                print name, maker, version, format, buses and the
                            parameters with their IDs, labels, defaults, values
  --set NAME=VALUE          set a parameter, by host-side ID or by name, to a
                            plain value as the plug-in reads text:
                            --set "Volume=-12" --set "Plugin State=off"
  --set-normalised NAME=X   set a parameter to a normalised value 0..1
  --render IN.wav OUT.wav   process IN.wav through the plug-in into OUT.wav
                            (32-bit float) and print the output's levels
  --save-state FILE         write the state the host would store to FILE
  --load-state FILE         restore a state written by --save-state
  --editor-snapshot OUT.png open the editor, let it draw and save what the
                            display shows as PNG (needs a display: run under
                            xvfb-run; no window manager is needed)

Parameter changes and restored state reach a hosted plug-in with the next
processed block, so the tool processes one silent block after each.

"make-recording" writes a 48 kHz (or --rate) stereo WAV of a dual-capsule
microphone, left = front capsule, right = rear capsule: 0.5 s of silence,
then 1 s of a 1 kHz tone at the front, 1 s of a 400 Hz tone at the rear, and
1 s of both (each tone -12 dBFS peak).

"levels" prints peak and RMS in dBFS over all channels: of the whole file,
of each --window (seconds), and with --sections of the three sections of a
recording made by "make-recording" (edges trimmed).

Exit status: 0 on success, 1 when an action fails, 2 on a usage error.
)";

// Usage errors also point to --help, unlike failure below.
int usageError (const juce::String& message)
{
    std::cerr << "varistane-host: " << message << "\n(see varistane-host --help)" << std::endl;
    return exitUsage;
}

int failure (const juce::String& message)
{
    std::cerr << "varistane-host: " << message << std::endl;
    return exitFailure;
}

// Only digits, signs, dots and exponent letters are accepted before conversion. For example, "1e3"
// becomes 1000, while "12 dB" and "abc" are rejected instead of being read as 12 or 0.
bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;

    value = trimmed.getDoubleValue();
    return true;
}

// A sample rate to write or prepare at.
bool parseSampleRate (const juce::String& text, double& rate)
{
    // A rate outside 8000 to 384000 Hz is rejected as a usage error. Both make-recording and load
    // use this check.
    return parseNumber (text, rate) && rate >= 8000.0 && rate <= 384000.0;
}

const char* const sampleRateUsage = "--rate needs a sample rate between 8000 and 384000";

void printLevels (const juce::String& what, const Levels& levels)
{
    std::cout << what << "  peak " << formatDb (levels.peakDb) << " dBFS  RMS "
              << formatDb (levels.rmsDb) << " dBFS" << std::endl;
}

//==============================================================================
int makeRecording (const juce::StringArray& args)
{
    // The first argument that does not start with "--" becomes the output path. A second such
    // argument is reported as unexpected.
    juce::String outPath;
    double rate = 48000.0;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--rate")
        {
            if (++i >= args.size() || ! parseSampleRate (args[i], rate))
                return usageError (sampleRateUsage);
        }
        else if (outPath.isEmpty() && ! args[i].startsWith ("--"))
        {
            outPath = args[i];
        }
        else
        {
            return usageError ("unexpected argument: " + args[i]);
        }
    }

    if (outPath.isEmpty())
        return usageError ("make-recording needs an output file");

    juce::String error;
    // Relative paths are resolved against the working directory. Absolute paths are used as they
    // stand.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);

    // The same rate is used both to generate the samples and for the WAV header.
    if (! writeWav (file, TwoCapsuleRecording::make (rate), rate, error))
        return failure (error);

    std::cout << "wrote " << file.getFullPathName() << " (" << rate << " Hz, stereo, "
              << TwoCapsuleRecording::totalSeconds() << " s)" << std::endl;
    return 0;
}

int levels (const juce::StringArray& args)
{
    juce::String path;
    bool sections = false;
    std::vector<std::pair<double, double>> windows;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--sections")
        {
            sections = true;
        }
        else if (args[i] == "--window")
        {
            double start = 0.0, end = 0.0;

            // A window needs two more arguments after it, both numeric, with the end not before
            // the start. A zero-length window is allowed and measures as silence.
            if (i + 2 >= args.size() || ! parseNumber (args[i + 1], start) || ! parseNumber (args[i + 2], end) || end < start)
                return usageError ("--window needs a start and an end time in seconds");

            windows.emplace_back (start, end);
            // This skips the two values just consumed so the loop does not treat them as
            // arguments.
            i += 2;
        }
        else if (path.isEmpty() && ! args[i].startsWith ("--"))
        {
            path = args[i];
        }
        else
        {
            return usageError ("unexpected argument: " + args[i]);
        }
    }

    if (path.isEmpty())
        return usageError ("levels needs a WAV file");

    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    juce::String error;

    if (! readWav (juce::File::getCurrentWorkingDirectory().getChildFile (path), samples, rate, error))
        return failure (error);

    printLevels ("whole file   ", measureLevels (samples, 0, samples.getNumSamples()));

    auto measureWindow = [&] (const juce::String& label, double start, double end)
    {
        // Seconds are rounded to sample indices. For example, 1.6 s to 2.4 s at 48000 Hz gives
        // samples 76800 to 115200. measureLevels clips any part that falls outside the file.
        const auto first = (int) std::lround (start * rate);
        const auto last = (int) std::lround (end * rate);
        printLevels (label, measureLevels (samples, first, last - first));
    };

    if (sections)
    {
        // Skip the fades and what is left of a gain ramp at each section's edges.
        constexpr double trim = 0.1;
        using Section = TwoCapsuleRecording::Section;
        // The labels are padded to a common width so the printed columns line up with "whole
        // file".
        const std::pair<const char*, Section> names[] = { { "front source ", Section::front },
                                                          { "rear source  ", Section::rear },
                                                          { "both sources ", Section::both } };

        for (const auto& [label, section] : names)
        {
            const auto start = TwoCapsuleRecording::sectionStart (section);
            // For the front section, which runs from 0.5 s to 1.5 s, the measured window is 0.6 s
            // to 1.4 s.
            measureWindow (label, start + trim, start + TwoCapsuleRecording::sectionSeconds - trim);
        }
    }

    for (const auto& [start, end] : windows)
        measureWindow (juce::String (start, 3) + "-" + juce::String (end, 3) + " s", start, end);

    return 0;
}

//==============================================================================
struct Action
{
    // The option exactly as typed, which perform matches against, followed by the values parse
    // took for it.
    juce::String name;
    juce::StringArray arguments;
};

// Parses the whole command line first, then loads the plug-in once and performs the actions in
// order on that one instance. Options such as --rate therefore apply wherever they appear, even
// after an action.
class LoadCommand
{
public:
    int run (const juce::StringArray& args)
    {
        // A non-zero result is a usage exit code, returned before anything is loaded.
        if (const auto result = parse (args); result != 0)
            return result;

       #if JUCE_LINUX
        // Opened before the plug-in loads: see X11Display.
        if (std::any_of (actions.begin(), actions.end(), [] (const Action& a) { return a.name == "--editor-snapshot"; }))
            display = std::make_unique<X11Display>();
       #endif

        juce::String error;
        instance = host.load (pluginPath, sampleRate, blockSize, error);

        if (instance == nullptr)
            return failure (error);

        // As a DAW does before processing: every bus the plug-in offers is used.
        if (! asLoaded)
            instance->enableAllBuses();

        instance->prepareToPlay (sampleRate, blockSize);
        int result = 0;

        // The first action that fails stops the run, and its exit code becomes the command's
        // result.
        for (const auto& action : actions)
            if ((result = perform (action)) != 0)
                break;

        // The instance is released and destroyed here, before the host that created it goes out of
        // scope.
        instance->releaseResources();
        instance.reset();
        return result;
    }

private:
    int parse (const juce::StringArray& args)
    {
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // On success the helper advances i past the value it takes, so the loop does not see
            // that value again.
            auto takeValue = [&] (juce::String& value)
            {
                if (i + 1 >= args.size())
                    return false;
                value = args[++i];
                return true;
            };

            juce::String value;
            double number = 0.0;

            if (arg == "--rate")
            {
                if (! takeValue (value) || ! parseSampleRate (value, number))
                    return usageError (sampleRateUsage);
                sampleRate = number;
            }
            else if (arg == "--block")
            {
                // The value is truncated to int, so "--block 100.7" gives 100.
                if (! takeValue (value) || ! parseNumber (value, number) || number < 1.0 || number > 65536.0)
                    return usageError ("--block needs a block size between 1 and 65536");
                blockSize = (int) number;
            }
            else if (arg == "--as-loaded")
            {
                asLoaded = true;
            }
            else if (arg == "--describe")
            {
                actions.push_back ({ arg, {} });
            }
            else if (arg == "--set" || arg == "--set-normalised" || arg == "--save-state"
                     || arg == "--load-state" || arg == "--editor-snapshot")
            {
                if (! takeValue (value))
                    return usageError (arg + " needs an argument");
                // This covers both --set and --set-normalised. The split into name and value
                // happens later, in setParameter.
                if (arg.startsWith ("--set") && ! value.containsChar ('='))
                    return usageError (arg + " needs NAME=VALUE");
                actions.push_back ({ arg, { value } });
            }
            else if (arg == "--render")
            {
                if (i + 2 >= args.size())
                    return usageError ("--render needs an input and an output file");
                // Both file names are kept as typed and resolved against the working directory
                // only when the action runs.
                actions.push_back ({ arg, { args[i + 1], args[i + 2] } });
                i += 2;
            }
            else if (pluginPath.isEmpty() && ! arg.startsWith ("--"))
            {
                pluginPath = arg;
            }
            else
            {
                return usageError ("unexpected argument: " + arg);
            }
        }

        if (pluginPath.isEmpty())
            return usageError ("load needs a plug-in");

        // With no actions, the tool describes the plug-in, as the usage text states.
        if (actions.empty())
            actions.push_back ({ "--describe", {} });

        return 0;
    }

    juce::File fileArgument (const juce::String& path) const
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    int perform (const Action& action)
    {
        const auto& name = action.name;

        if (name == "--describe")
        {
            std::cout << describe (*instance, host.getDescription()) << std::flush;
            return 0;
        }

        if (name == "--set" || name == "--set-normalised")
            return setParameter (action.arguments[0], name == "--set-normalised");

        if (name == "--render")
            return renderFile (fileArgument (action.arguments[0]), fileArgument (action.arguments[1]));

        if (name == "--save-state")
        {
            // The message shows the path as typed, while the file written is the one resolved
            // against the working directory.
            if (! saveState (*instance, fileArgument (action.arguments[0])))
                return failure ("cannot write state to " + action.arguments[0]);
            return 0;
        }

        if (name == "--load-state")
        {
            if (! loadState (*instance, fileArgument (action.arguments[0])))
                return failure ("cannot read state from " + action.arguments[0]);
            processSilentBlock (*instance, blockSize);
            return 0;
        }

        if (name == "--editor-snapshot")
            return snapshot (fileArgument (action.arguments[0]));

        return failure ("unknown action " + name);
    }

    int setParameter (const juce::String& assignment, bool normalised)
    {
        // The split is on the last "=", so a name may itself contain "=". For example, "A=B=3"
        // sets parameter "A=B" to "3".
        const auto key = assignment.upToLastOccurrenceOf ("=", false, false).trim();
        const auto text = assignment.fromLastOccurrenceOf ("=", false, false).trim();
        auto* parameter = findParameter (*instance, key);

        if (parameter == nullptr)
            return failure ("the plug-in has no parameter \"" + key + "\"");

        if (normalised)
        {
            double value = 0.0;
            if (! parseNumber (text, value) || value < 0.0 || value > 1.0)
                return usageError ("--set-normalised needs a value from 0 to 1");
            parameter->setValueNotifyingHost ((float) value);
        }
        else
        {
            setParameterFromText (*parameter, text);
        }

        // The value printed below is read back after a processed block, so it shows what the
        // plug-in accepted rather than what was typed.
        processSilentBlock (*instance, blockSize);
        std::cout << parameter->getName (256) << " = " << parameter->getCurrentValueAsText()
                  << " (normalised " << parameter->getValue() << ")" << std::endl;
        return 0;
    }

    int renderFile (const juce::File& in, const juce::File& out)
    {
        juce::AudioBuffer<float> input;
        double fileRate = 0.0;
        juce::String error;

        if (! readWav (in, input, fileRate, error))
            return failure (error);

        // When the file's rate differs, the plug-in is prepared again at that rate. The new rate
        // stays in sampleRate for the rest of the actions and is the rate the output is written
        // at.
        if (! juce::approximatelyEqual (fileRate, sampleRate))
        {
            sampleRate = fileRate;
            instance->releaseResources();
            instance->prepareToPlay (sampleRate, blockSize);
        }

        const auto output = render (*instance, input, blockSize);

        if (! writeWav (out, output, sampleRate, error))
            return failure (error);

        printLevels ("rendered " + out.getFileName() + ":", measureLevels (output, 0, output.getNumSamples()));
        return 0;
    }

    int snapshot (const juce::File& out)
    {
        juce::String error;
       #if JUCE_LINUX
        // The display is null here unless a --editor-snapshot action made run open one.
        const auto image = snapshotEditor (*instance, display.get(), error);
       #else
        const auto image = snapshotEditor (*instance, nullptr, error);
       #endif

        if (! image.isValid())
            return failure ("editor snapshot: " + error);

        // The file is deleted first because the output stream appends to an existing file.
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return failure ("cannot write " + out.getFullPathName());

        std::cout << "editor snapshot " << image.getWidth() << " x " << image.getHeight()
                  << " written to " << out.getFullPathName() << std::endl;
        return 0;
    }

   #if JUCE_LINUX
    // This member is declared first so it is destroyed last, after the host and the plug-in
    // instance.
    std::unique_ptr<X11Display> display;
   #endif
    PluginHost host;
    bool asLoaded = false;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String pluginPath;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::vector<Action> actions;
};

} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Running with no arguments prints the usage text but exits with status 2, while an explicit
    // help request exits with 0.
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        std::cout << usageText;
        return args.isEmpty() ? exitUsage : 0;
    }

    const auto command = args[0];
    // The command name is removed so each subcommand sees only its own arguments.
    args.remove (0);

    if (command == "make-recording")
        return makeRecording (args);

    if (command == "levels")
        return levels (args);

    if (command == "load")
    {
        // JUCE's GUI initialisation is set up only for load, which hosts plug-ins and may open an
        // editor. It lasts until run returns.
        const juce::ScopedJuceInitialiser_GUI juce;
        return LoadCommand().run (args);
    }

    // An unrecognised command is reported as a usage error and gives exit status 2.
    return usageError ("unknown command: " + command);
}
