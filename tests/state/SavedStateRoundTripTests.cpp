/*
 * Checks that saved plugin states round-trip: states carrying preset names, non-parameter text of
 * awkward characters, oversized values, many keys or deep nesting are restored, saved again,
 * checked by KVXmlGate and restored into a fresh processor that must save the same blob byte for
 * byte. NonParProcessor and ManyKeysProcessor replace the non-parameter data manager with fixed
 * keys holding empty text. AwkwardText supplies strings of characters the XML writer escapes.
 * expectRestoreWithinTheBudget checks that a restore keeps the written non-parameter data within
 * KVPluginStateXML::maxNonParDataBytes and drops only values that would not fit. The fixture
 * deletes and recreates the default presets directory around each test, so preset tests start from
 * an empty folder.
 */
#include "ProcessorTestHelpers.h"
#include "BoundedRun.h"
#include "StateBlobs.h"
#include "StateTestProcessors.h"
#include "KVPluginStateXML.h"
#include "KVPresetsManager.h"
#include "KVXmlGate.h"

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using testhelpers::getParameter;
using testhelpers::ProcessorWithPresets;
using testhelpers::setParameter;

namespace
{
    constexpr auto save = testhelpers::saveState;
    constexpr auto restore = testhelpers::restoreState;

    // Checks a saved blob by skipping its first 8 bytes and its final byte and passing the text
    // between to the gate. A blob of 9 bytes or fewer is refused; the && keeps the text from being
    // read in that case.
    bool gateAdmitsBlob (const juce::MemoryBlock& blob)
    {
        const auto* text = static_cast<const char*> (blob.getData()) + 8;
        return blob.getSize() > 9 && KVXmlGate::admits (text, blob.getSize() - 9);
    }

    // Processor whose non-parameter data is the three keys alpha, beta and gamma, each starting as
    // empty text.
    struct NonParProcessor : public VaristaneAudioProcessor
    {
        // The constructor calls the override so the replacement manager and its keys exist before
        // any test touches them.
        NonParProcessor()   { createNonParDataManager(); }

        void createNonParDataManager() override
        {
            nonParDataManager = std::make_shared<KVNonParDataManager>();

            for (const auto* key : { "alpha", "beta", "gamma" })
                nonParDataManager->nonParValues[juce::Identifier (key)] = juce::String();
        }

        // Returns the values as text in the order nonParValues iterates, so two processors can be
        // compared as vectors.
        std::vector<juce::String> values() const
        {
            std::vector<juce::String> result;

            for (const auto& entry : nonParDataManager->nonParValues)
                result.push_back (entry.second.toString());

            return result;
        }
    };

    /** A product with the non-parameter keys given, or many named "k000",
        "k001" and so on, each holding an empty text.
    */
    struct ManyKeysProcessor : public VaristaneAudioProcessor
    {
        explicit ManyKeysProcessor (int numKeys) : ManyKeysProcessor (numberedKeys (numKeys)) {}

        // keys is set in the initialiser list before createNonParDataManager runs, because that
        // override reads it; keys are held const so a reopened processor can be built with the
        // same set.
        explicit ManyKeysProcessor (std::vector<juce::Identifier> keysToHold) : keys (std::move (keysToHold))
        {
            createNonParDataManager();
        }

        void createNonParDataManager() override
        {
            nonParDataManager = std::make_shared<KVNonParDataManager>();

            for (const auto& key : keys)
                nonParDataManager->nonParValues[key] = juce::String();
        }

        // Returns a map ordered by identifier, so results from different processors compare equal
        // when keys and values match.
        std::map<juce::Identifier, juce::String> values() const
        {
            std::map<juce::Identifier, juce::String> result;

            for (const auto& entry : nonParDataManager->nonParValues)
                result[entry.first] = entry.second.toString();

            return result;
        }

        // Pads each number to at least three digits, so 7 gives "k007" and the first 1000 keys
        // sort in numeric order; from 1000 on the names grow longer, for example "k1000".
        static std::vector<juce::Identifier> numberedKeys (int numKeys)
        {
            std::vector<juce::Identifier> result;

            for (int i = 0; i < numKeys; ++i)
                result.emplace_back ("k" + juce::String (i).paddedLeft ('0', 3));

            return result;
        }

        const std::vector<juce::Identifier> keys;
    };

    /** Bytes of ` key="value"` as a saved state writes it. */
    size_t writtenAttributeSize (const juce::Identifier& key, const juce::String& value)
    {
        // Writes a one-attribute element on a single line without a header and drops the 4 bytes
        // of "<v" and "/>". For key k000 and empty text, `<v k000=""/>` is 12 bytes, which leaves
        // 8.
        juce::XmlElement element ("v");
        element.setAttribute (key, value);
        return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).getNumBytesAsUTF8() - 4;
    }

    // Adds up the written size of every attribute the processor would put into NonParData.
    size_t writtenNonParData (const ManyKeysProcessor& processor)
    {
        size_t total = 0;

        for (const auto& [key, value] : processor.values())
            total += writtenAttributeSize (key, value);

        return total;
    }

    /** Restores a state holding the stored values into the processor and
        checks what it took: each value is the restored one or the one it
        had, together they stay within the budget, and a value left out would
        not have fit. Then its save is admitted and restores to itself.
    */
    void expectRestoreWithinTheBudget (ManyKeysProcessor& processor, const std::map<juce::Identifier, juce::String>& stored,
                                       const std::string& label)
    {
        // Values go into the hand-built text unescaped, so callers may store only characters that
        // are legal raw inside an attribute.
        std::string nonParData;

        for (const auto& [key, value] : stored)
            nonParData += " " + key.toString().toStdString() + "=\"" + value.toStdString() + "\"";

        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PlugInState ProductName=\"Varistane\"><parameters>"
                          "<PARAM id=\"PolarPattern\" value=\"0.75\"/></parameters><privateParameters/><NonParData"
                        + nonParData + "/></PlugInState>";
        // The hand-built state must pass the gate itself; otherwise the test would measure the
        // gate rather than the restore.
        ASSERT_TRUE (KVXmlGate::admits (text.data(), text.size())) << label << ": " << text.size() << " bytes";

        const auto before = processor.values();
        const auto writtenBefore = writtenNonParData (processor);
        // Moving PolarPattern away from 0.75 first makes the 0.75 read after the restore prove
        // that the state was taken.
        setParameter (processor, "PolarPattern", 0.25f);
        restore (processor, testhelpers::stateBlobAround (text));
        ASSERT_EQ (getParameter (processor, "PolarPattern"), 0.75f) << label;

        const auto after = processor.values();
        const auto written = writtenNonParData (processor);
        // The bound allows what was written before the restore, so a product already over the
        // budget is not required to shrink.
        EXPECT_LE (written, juce::jmax (KVPluginStateXML::maxNonParDataBytes, writtenBefore)) << label;

        for (const auto& [key, value] : after)
        {
            const auto found = stored.find (key);

            // A key the state left out, or whose stored value was not taken, must keep its value
            // from before the restore.
            if (found == stored.end() || value != found->second)
            {
                ASSERT_EQ (value, before.at (key)) << label << ", " << key.toString();

                if (found != stored.end())
                {
                    // Swapping the kept value for the offered one in the written total must exceed
                    // the budget; otherwise the restore dropped a value that would have fit.
                    EXPECT_GT (written - writtenAttributeSize (key, value) + writtenAttributeSize (key, found->second),
                               KVPluginStateXML::maxNonParDataBytes) << label << ", " << key.toString() << " would have fit";
                }
            }
        }

        // The processor's own save must pass the gate, restore into a fresh processor with the
        // same keys and reproduce itself byte for byte.
        const auto saved = save (processor);
        ASSERT_TRUE (gateAdmitsBlob (saved)) << label << ": " << saved.getSize() << " bytes";

        ManyKeysProcessor reopened (processor.keys);
        restore (reopened, saved);
        EXPECT_EQ (reopened.values(), after) << label;
        EXPECT_EQ (getParameter (reopened, "PolarPattern"), 0.75f) << label;
        EXPECT_EQ (save (reopened), saved) << label;
    }

    // Parameter values in a fixed order, so two processors compare as vectors.
    std::vector<float> parameterValues (KVPluginProcessorBase& processor)
    {
        return { getParameter (processor, "PluginState"), getParameter (processor, "PolarPattern"),
                 getParameter (processor, "OutputGain") };
    }

    void setRandomParameters (KVPluginProcessorBase& processor, std::mt19937& random)
    {
        setParameter (processor, "PolarPattern", std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
        setParameter (processor, "OutputGain", std::uniform_real_distribution<float> (-60.0f, 0.0f) (random));
        // The low bit of one draw sets PluginState to 0 or 1.
        setParameter (processor, "PluginState", (float) (random() & 1));
    }

    /** Text of the kinds JUCE's writer escapes: every control character,
        the non-characters U+FFFE and U+FFFF, surrogates, XML's own
        characters, non-ASCII and astral characters, and plain ASCII.
    */
    class AwkwardText
    {
    public:
        // The pool holds the control characters 1 to 31 with NUL left out, the listed specials and
        // the letters a to z. It has no '/', so a preset name built from it never adds a directory
        // level to the path joined below.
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
            // Lengths run from 1 to maxLength inclusive, so a generated text is never empty.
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

        // Public so a test can draw parameter values from the same stream that made the names.
        std::mt19937 random;

    private:
        std::vector<juce::juce_wchar> pool;
    };

    class SavedStateRoundTrip : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Starting from an empty directory keeps presets from one test out of the next one's
            // preset list.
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
    // Cases: a name with a control character, the whole pool in one name, 100 accented letters and
    // 60 random names of up to 40 characters.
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
        // Saving the preset must also make it the current one, because the restored state is
        // expected to name this file.
        ASSERT_EQ (source.presetsManager->savePreset (file, true), KVPresetsManager::saved) << label;
        ASSERT_EQ (source.presetsManager->getCurrentPresetFile(), file) << label << ": the preset it saved is not listed";

        // The parameters change after the preset is saved, so the state differs from the preset;
        // reopened, the product must still name the file and report it edited.
        setRandomParameters (source, names.random);
        const auto blob = save (source);
        ASSERT_TRUE (gateAdmitsBlob (blob)) << label;

        ProcessorWithPresets reopened;
        restore (reopened, blob);
        EXPECT_EQ (parameterValues (reopened), parameterValues (source)) << label;
        EXPECT_EQ (reopened.presetsManager->getCurrentPresetFile(), file) << label;
        EXPECT_TRUE (reopened.presetsManager->isEdited()) << label;
        EXPECT_EQ (save (reopened), blob) << label;

        // Each case deletes its file, so the next case starts without it.
        file.deleteFile();
    }
}

TEST_F (SavedStateRoundTrip, NonParameterDataOfAnyTextIsAdmittedAndRestores)
{
    // Text and parameters draw from separate seeds.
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
    // 270000 raw ">" written back as "&gt;" would take 1,080,000 bytes.
    const auto huge = declaration + "<PlugInState ProductName=\"Varistane\"><parameters><PARAM id=\"PolarPattern\" value=\"0.75\"/>"
                      "</parameters><privateParameters/><NonParData alpha=\"" + std::string (270000, '>') + "\"/></PlugInState>";

    NonParProcessor processor;
    testhelpers::runBounded ("restoring", [&] { restore (processor, testhelpers::stateBlobAround (huge)); });
    ASSERT_EQ (getParameter (processor, "PolarPattern"), 0.75f);
    // Only the oversized value is dropped; the parameter from the same state is still restored
    // above.
    EXPECT_EQ (processor.values()[0], juce::String()) << "a value too large to save again is ignored";

    const auto saved = save (processor);
    ASSERT_TRUE (gateAdmitsBlob (saved));

    NonParProcessor reopened;
    restore (reopened, saved);
    EXPECT_EQ (getParameter (reopened, "PolarPattern"), 0.75f);

    // A state nested as deep as the gate allows saves as a preset that is
    // listed, one level deeper inside the preset file: the restore keeps
    // nothing of the tree below the parameter entries.
    const auto nestedInParameters = [&declaration] (size_t levels)
    {
        return declaration + "<PlugInState ProductName=\"Varistane\"><parameters><PARAM id=\"PolarPattern\" value=\"0.75\"/>"
             + testhelpers::repeated ("<a>", levels) + testhelpers::repeated ("</a>", levels) + "</parameters><privateParameters/></PlugInState>";
    };

    // PlugInState and parameters take two levels, so levels copies of <a> put the deepest element
    // at exactly maxDepth, and one more goes past it.
    const auto levels = (size_t) KVXmlGate::maxDepth - 2;
    const auto deep = nestedInParameters (levels);
    ASSERT_TRUE (KVXmlGate::admits (deep.data(), deep.size()));
    ASSERT_FALSE (KVXmlGate::admits (nestedInParameters (levels + 1).data(), nestedInParameters (levels + 1).size()));

    ProcessorWithPresets withPresets;
    restore (withPresets, testhelpers::stateBlobAround (deep));
    ASSERT_EQ (getParameter (withPresets, "PolarPattern"), 0.75f);

    const auto file = KVPresetsManager::defaultDirectory.getChildFile ("Deep.xml");
    // The preset wraps the state one level deeper than the state blob, so this checks that the
    // written file still passes the gate.
    ASSERT_EQ (withPresets.presetsManager->savePreset (file, false), KVPresetsManager::saved);
    EXPECT_EQ (withPresets.presetsManager->getNumPresets(), 1);
    EXPECT_EQ (withPresets.presetsManager->getCurrentPresetFile(), file);
    const auto written = file.loadFileAsString().toStdString();
    EXPECT_TRUE (KVXmlGate::admits (written.data(), written.size()));
}

TEST_F (SavedStateRoundTrip, ManyValuesAtTheirBoundStillSaveToAdmittedText)
{
    // Each value alone fits its bound, written; the state holding them fits
    // the gate's; written together with the rest they would not. Characters
    // written as they are and ones JUCE's writer writes several times longer.
    const juce::juce_wchar pool[] = { '>', '>', 0xe9, 0x1f600, 'a' };
    std::mt19937 random (0xb0d9);

    std::vector<size_t> writtenCharSizes;

    for (const auto c : pool)
        writtenCharSizes.push_back (writtenAttributeSize ("v", juce::String::charToString (c)) - writtenAttributeSize ("v", {}));

    // Adds random characters until the next would take the written size past maxNonParValueBytes,
    // so each value written sits at or just under its bound. Successive calls draw fresh
    // characters from the shared stream.
    const auto valueAtTheBound = [&]
    {
        juce::String value;
        size_t size = 0;

        for (;;)
        {
            const auto choice = random() % std::size (pool);
            size += writtenCharSizes[choice];

            if (size > KVPluginStateXML::maxNonParValueBytes)
                return value;

            value += juce::String::charToString (pool[choice]);
        }
    };

    for (int trial = 0; trial < 12; ++trial)
    {
        // 70 keys as found, then any number up to what the gate admits.
        const auto numKeys = trial == 0 ? 70 : 1 + (int) (random() % 120);
        const auto label = "trial " + std::to_string (trial) + ", " + std::to_string (numKeys) + " keys";

        // Some keys hold values of the product's own before the restore,
        // some are missing from the state.
        ManyKeysProcessor processor (numKeys);
        std::map<juce::Identifier, juce::String> stored;

        for (const auto& [key, value] : processor.values())
        {
            // From trial 2 on, about one key in eight gets a value of the product's own, and, as a
            // separate draw, about one in eight is left out of the state.
            if (trial > 1 && random() % 8 == 0)
                processor.nonParDataManager->setNonParValue (key, valueAtTheBound());

            if (trial > 1 && random() % 8 == 0)
                continue;

            stored[key] = valueAtTheBound();
        }

        expectRestoreWithinTheBudget (processor, stored, label);
    }
}

TEST_F (SavedStateRoundTrip, RestoresOfMaximalValuesKeepTheBudgetAndTheValuesLeftOut)
{
    // 4,094 ">" write as 16,376 bytes, so ` k000="..."` takes 16,384: 32 of
    // them fill the budget exactly, 64 would fill the gate's whole bound.
    const auto maximal = [] (char c, size_t bytes) { return juce::String (std::string (bytes, c)); };
    // Both write as 16,376 bytes: 4094 times four for "&gt;", and 16,376 plain letters written as
    // they are.
    const auto greater = maximal ('>', 4094);
    const auto plain = maximal ('x', 16376);

    struct Offer
    {
        size_t first, last;     // the keys offered, k000 being 0
        juce::String value;
    };

    struct Case
    {
        const char* name;
        int numKeys;
        std::map<size_t, juce::String> own;          // the product's values before the first restore
        std::vector<std::vector<Offer>> restores;    // one after the other
    };

    // Key 32 holds 4092 ">", 8 written bytes fewer than a maximal value. Together with 31 maximal
    // values and the empty k000 attribute of 8 bytes, that is 31 × 16,384 + 16,376 + 8, the 32 ×
    // 16,384 budget exactly.
    std::map<size_t, juce::String> fullBudget { { 32, maximal ('>', 4092) } };

    for (size_t k = 1; k < 32; ++k)
        fullBudget[k] = greater;

    std::map<size_t, juce::String> ownEverywhere;

    for (size_t k = 0; k < 64; ++k)
        ownEverywhere[k] = "kept " + juce::String ((int) k);

    // Taken in turn: only half of 64 maximal values fit the budget; values of the product's own
    // are kept where offers do not fit; plain values of equal size are offered across the cut at
    // key 32; emptying the first half frees room for the second; key 0 can grow only if key 1's
    // shrinking in the same restore is counted.
    const Case cases[] = {
        { "64 maximal values into empty ones",                    64, {},            { { { 0, 63, greater } } } },
        { "64 maximal values into values of the product's own",   64, ownEverywhere, { { { 0, 63, greater } } } },
        { "64 maximal values, then others as long across the cut", 64, ownEverywhere, { { { 0, 63, greater } }, { { 16, 47, plain } } } },
        { "64 maximal values, the first half emptied, the rest again", 64, {},
          { { { 0, 63, greater } }, { { 0, 31, "" } }, { { 32, 63, greater } } } },
        { "a shrinking value makes room for an earlier one",      33, fullBudget,    { { { 0, 0, greater }, { 1, 1, "" } } } },
    };

    for (const auto& c : cases)
    {
        ManyKeysProcessor processor (c.numKeys);
        const auto keys = processor.values();
        // Looks up the key at a position in identifier order, which matches the numbering for
        // these three-digit names.
        const auto keyAt = [&keys] (size_t index) { return std::next (keys.begin(), (long) index)->first; };

        for (const auto& [index, value] : c.own)
            processor.nonParDataManager->setNonParValue (keyAt (index), value);

        for (size_t r = 0; r < c.restores.size(); ++r)
        {
            std::map<juce::Identifier, juce::String> stored;

            for (const auto& offer : c.restores[r])
                for (auto k = offer.first; k <= offer.last; ++k)
                    stored[keyAt (k)] = offer.value;

            expectRestoreWithinTheBudget (processor, stored, std::string (c.name) + ", restore " + std::to_string (r + 1));

            // An ASSERT inside the helper only returns from the helper, so this stops the
            // remaining restores of a failed case.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F (SavedStateRoundTrip, ASaveLeavesOutWhatARestoreWouldNotTakeBack)
{
    struct Case
    {
        const char* name;
        std::map<juce::Identifier, juce::var> own;      // the product's values
        std::set<juce::Identifier> leftOut;             // keys a state cannot carry
        size_t numWritten;                              // the first of the others, in key order
        bool savesToItself;
    };

    const auto greater = [] (size_t count) { return juce::var (juce::String (std::string (count, '>'))); };
    std::vector<Case> cases;

    // More keys than a text may hold attributes.
    cases.push_back ({ "40,000 keys", {}, {}, KVPluginStateXML::maxNonParValues, true });

    // Only the first maxNonParValues keys in key order are expected to be written.
    for (const auto& key : ManyKeysProcessor::numberedKeys (40000))
        cases.back().own[key] = "v" + key.toString();

    // Keys no reader would read back as written sort among those it would;
    // values of other types than text are written as their text.
    cases.push_back ({ "keys that are no ASCII name", {}, {}, 5, true });

    // These names are left out of the written state; the five remaining keys are all written.
    for (const auto& key : { juce::String ("1a"), juce::String ("a/b"), juce::String ("base64:x"), juce::String ("x:y"),
                             juce::String ("-a"), juce::String (".a"), juce::String ("a<"), juce::String ("a\""),
                             juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9") })
    {
        cases.back().own[key] = "v";
        cases.back().leftOut.insert (key);
    }

    // A number, a bool, a memory block and a void var are expected as their toString text; the
    // void one writes as empty text.
    cases.back().own["Z"] = 3.5;
    cases.back().own["_b"] = true;
    cases.back().own["a"] = juce::var (juce::MemoryBlock ("\x00\x01\xff", 3));
    cases.back().own["c-d.e9"] = "kept";
    cases.back().own["zz"] = juce::var();

    // k000 is over its bound and left out, so only k001 is written; the reopened product's own
    // empty k000 is written next time, so the save is not expected to reproduce itself.
    cases.push_back ({ "a value over its bound", { { "k000", greater (4097) }, { "k001", greater (4094) } }, { "k000" }, 1, false });

    // 64 values that fill 16 KiB each: together twice the budget.
    cases.push_back ({ "values of the product's own over the budget", {}, {}, 32, false });

    // 64 values of 16,384 written bytes each; only the first 32 are expected to be written.
    for (const auto& key : ManyKeysProcessor::numberedKeys (64))
        cases.back().own[key] = greater (4094);

    for (const auto& c : cases)
    {
        std::vector<juce::Identifier> keys, expected;

        for (const auto& entry : c.own)
        {
            keys.push_back (entry.first);

            // Expected keys are the first numWritten keys, in key order, that are not in leftOut.
            if (c.leftOut.count (entry.first) == 0 && expected.size() < c.numWritten)
                expected.push_back (entry.first);
        }

        ManyKeysProcessor source (keys);

        for (const auto& [key, value] : c.own)
            source.nonParDataManager->setNonParValue (key, value);

        const auto saved = save (source);
        ASSERT_TRUE (gateAdmitsBlob (saved)) << c.name << ": " << saved.getSize() << " bytes";

        const auto state = KVXmlGate::parseStateBlob (saved.getData(), (int) saved.getSize());
        ASSERT_NE (state, nullptr) << c.name;
        const auto* written = state->getChildByName ("NonParData");
        ASSERT_NE (written, nullptr) << c.name;
        // The written attributes must match the expected keys in number and order, each holding
        // its value as text.
        ASSERT_EQ ((size_t) written->getNumAttributes(), expected.size()) << c.name;

        for (int i = 0; i < written->getNumAttributes(); ++i)
        {
            const auto& key = expected[(size_t) i];
            ASSERT_EQ (written->getAttributeName (i), key.toString()) << c.name;
            EXPECT_EQ (written->getAttributeValue (i), c.own.at (key).toString()) << c.name;
        }

        // Reopened, each value is the one written or the product's default.
        ManyKeysProcessor reopened (keys);
        restore (reopened, saved);
        size_t restored = 0;

        for (const auto& [key, value] : reopened.values())
        {
            if (written->hasAttribute (key.toString()) && value == written->getStringAttribute (key))
                ++restored;
            else
                ASSERT_EQ (value, juce::String()) << c.name << ", " << key.toString();
        }

        // Where values were left out, the reopened product's own for those
        // keys are written next time, and may take a value's room.
        EXPECT_GE (restored + (c.savesToItself ? 0 : 1), expected.size()) << c.name;

        if (c.savesToItself)
        {
            EXPECT_EQ (save (reopened), saved) << c.name;
        }
    }
}
