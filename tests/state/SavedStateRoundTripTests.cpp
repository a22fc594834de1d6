#include "ProcessorTestHelpers.h"
#include "BoundedRun.h"
#include "StateBlobs.h"
#include "StateTestProcessors.h"
#include "KVPresetsManager.h"
#include "KVXmlGate.h"

#include <random>
#include <string>
#include <vector>

using testhelpers::getParameter;
using testhelpers::ProcessorWithPresets;
using testhelpers::setParameter;

namespace
{
    constexpr auto save = testhelpers::saveState;
    constexpr auto restore = testhelpers::restoreState;

    bool gateAdmitsBlob (const juce::MemoryBlock& blob)
    {
        const auto* text = static_cast<const char*> (blob.getData()) + 8;
        return blob.getSize() > 9 && KVXmlGate::admits (text, blob.getSize() - 9);
    }

    struct NonParProcessor : public VaristaneAudioProcessor
    {
        NonParProcessor()   { createNonParDataManager(); }

        void createNonParDataManager() override
        {
            nonParDataManager = std::make_shared<KVNonParDataManager>();

            for (const auto* key : { "alpha", "beta", "gamma" })
                nonParDataManager->nonParValues[juce::Identifier (key)] = juce::String();
        }

        std::vector<juce::String> values() const
        {
            std::vector<juce::String> result;

            for (const auto& entry : nonParDataManager->nonParValues)
                result.push_back (entry.second.toString());

            return result;
        }
    };

    std::vector<float> parameterValues (KVPluginProcessorBase& processor)
    {
        return { getParameter (processor, "PluginState"), getParameter (processor, "PolarPattern"),
                 getParameter (processor, "OutputGain") };
    }

    void setRandomParameters (KVPluginProcessorBase& processor, std::mt19937& random)
    {
        setParameter (processor, "PolarPattern", std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
        setParameter (processor, "OutputGain", std::uniform_real_distribution<float> (-60.0f, 0.0f) (random));
        setParameter (processor, "PluginState", (float) (random() & 1));
    }

    /** Text of the kinds JUCE's writer escapes: every control character,
        the non-characters U+FFFE and U+FFFF, surrogates, XML's own
        characters, non-ASCII and astral characters, and plain ASCII.
    */
    class AwkwardText
    {
    public:
        explicit AwkwardText (unsigned seed) : random (seed)
        {
            for (juce::juce_wchar c = 1; c < 32; ++c)
                pool.push_back (c);

            for (const juce::juce_wchar c : std::initializer_list<juce::juce_wchar> {
                     0xfffe, 0xffff, 0xd800, 0xdfff, 0xfffd, 0xe9, 0x6f22, 0x1f600, 0x10ffff,
                     '&', '<', '>', '"', '\'', ' ', '~', '\\', 0x7f, 0x85 })
                pool.push_back (c);

            for (juce::juce_wchar c = 'a'; c <= 'z'; ++c)
                pool.push_back (c);
        }

        /** Characters chosen at random, never a '/' or a NUL. */
        juce::String next (int maxLength)
        {
            juce::String text;
            const auto length = std::uniform_int_distribution<int> (1, maxLength) (random);

            for (int i = 0; i < length; ++i)
                text += juce::String::charToString (pool[std::uniform_int_distribution<size_t> (0, pool.size() - 1) (random)]);

            return text;
        }

        /** Each character of the pool once, in order. */
        juce::String everyCharacter() const
        {
            juce::String text;

            for (const auto c : pool)
                text += juce::String::charToString (c);

            return text;
        }

        std::mt19937 random;

    private:
        std::vector<juce::juce_wchar> pool;
    };

    class SavedStateRoundTrip : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            KVPresetsManager::defaultDirectory.deleteRecursively();
            ASSERT_TRUE (KVPresetsManager::defaultDirectory.createDirectory().wasOk());
        }

        void TearDown() override
        {
            KVPresetsManager::defaultDirectory.deleteRecursively();
        }
    };
}

//==============================================================================
TEST_F (SavedStateRoundTrip, AStateNamingAPresetWithAnyNameIsAdmittedAndRestores)
{
    AwkwardText names (0x5eed);
    std::vector<juce::String> cases { "Vocal\x01", names.everyCharacter(),
                                      juce::String::repeatedString (juce::String::charToString (0xe9), 100) };

    for (int i = 0; i < 60; ++i)
        cases.push_back (names.next (40));

    for (const auto& name : cases)
    {
        const auto label = "preset name " + name.quoted() + " (" + juce::String (name.length()) + " characters)";

        // Joined as text: getChildFile would take a leading "~" for a home folder.
        const auto file = juce::File (juce::File::addTrailingSeparator (KVPresetsManager::defaultDirectory.getFullPathName())
                                      + name + ".xml");

        ProcessorWithPresets source;
        ASSERT_EQ (source.presetsManager->savePreset (file, true), KVPresetsManager::saved) << label;
        ASSERT_EQ (source.presetsManager->getCurrentPresetFile(), file) << label << ": the preset it saved is not listed";

        setRandomParameters (source, names.random);
        const auto blob = save (source);
        ASSERT_TRUE (gateAdmitsBlob (blob)) << label;

        ProcessorWithPresets reopened;
        restore (reopened, blob);
        EXPECT_EQ (parameterValues (reopened), parameterValues (source)) << label;
        EXPECT_EQ (reopened.presetsManager->getCurrentPresetFile(), file) << label;
        EXPECT_TRUE (reopened.presetsManager->isEdited()) << label;
        EXPECT_EQ (save (reopened), blob) << label;

        file.deleteFile();
    }
}

TEST_F (SavedStateRoundTrip, NonParameterDataOfAnyTextIsAdmittedAndRestores)
{
    AwkwardText text (0xda7a);
    std::mt19937 random (7);

    for (int i = 0; i < 200; ++i)
    {
        NonParProcessor source;

        for (auto& entry : source.nonParDataManager->nonParValues)
            entry.second = i == 0 ? text.everyCharacter() : text.next (i < 190 ? 30 : 1500);

        setRandomParameters (source, random);
        const auto blob = save (source);
        ASSERT_TRUE (gateAdmitsBlob (blob)) << "case " << i;

        NonParProcessor reopened;
        restore (reopened, blob);
        EXPECT_EQ (reopened.values(), source.values()) << "case " << i;
        EXPECT_EQ (parameterValues (reopened), parameterValues (source)) << "case " << i;
        EXPECT_EQ (save (reopened), blob) << "case " << i;
    }
}

TEST_F (SavedStateRoundTrip, AdmittedStatesThatWouldGrowStillSaveToAdmittedText)
{
    // JUCE's writer turns each ">" into "&gt;": a value that fills most of
    // the gate's bound would save to four times that.
    const std::string declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
    const auto huge = declaration + "<PlugInState ProductName=\"Varistane\"><parameters><PARAM id=\"PolarPattern\" value=\"0.75\"/>"
                      "</parameters><privateParameters/><NonParData alpha=\"" + std::string (270000, '>') + "\"/></PlugInState>";

    NonParProcessor processor;
    testhelpers::runBounded ("restoring", [&] { restore (processor, testhelpers::stateBlobAround (huge)); });
    ASSERT_EQ (getParameter (processor, "PolarPattern"), 0.75f);
    EXPECT_EQ (processor.values()[0], juce::String()) << "a value too large to save again is ignored";

    const auto saved = save (processor);
    ASSERT_TRUE (gateAdmitsBlob (saved));

    NonParProcessor reopened;
    restore (reopened, saved);
    EXPECT_EQ (getParameter (reopened, "PolarPattern"), 0.75f);

    // A state nested as deep as the gate allows saves as a preset that is listed.
    const auto deep = declaration + "<PlugInState ProductName=\"Varistane\"><parameters><PARAM id=\"PolarPattern\" value=\"0.75\"/>"
                      "</parameters><privateParameters/>" + testhelpers::repeated ("<a>", 62) + testhelpers::repeated ("</a>", 62) + "</PlugInState>";
    ASSERT_TRUE (KVXmlGate::admits (deep.data(), deep.size()));

    ProcessorWithPresets withPresets;
    restore (withPresets, testhelpers::stateBlobAround (deep));
    ASSERT_EQ (getParameter (withPresets, "PolarPattern"), 0.75f);

    const auto file = KVPresetsManager::defaultDirectory.getChildFile ("Deep.xml");
    ASSERT_EQ (withPresets.presetsManager->savePreset (file, false), KVPresetsManager::saved);
    EXPECT_EQ (withPresets.presetsManager->getNumPresets(), 1);
    EXPECT_EQ (withPresets.presetsManager->getCurrentPresetFile(), file);
    EXPECT_NE (KVXmlGate::parseFile (file), nullptr);
}
