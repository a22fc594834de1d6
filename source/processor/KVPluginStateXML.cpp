#include "KVPluginStateXML.h"
#include "KVPluginProcessorBase.h"
#include "KVPresetsManager.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace
{
    const juce::String productName ("Varistane");
    constexpr int productVersion = 0x20000;

    // A parameter entry in a value tree state's tree, and its attributes.
    const juce::Identifier parameterEntryType ("PARAM");
    const juce::Identifier parameterIdAttr ("id");
    const juce::Identifier parameterValueAttr ("value");

    // Only the part before the first colon counts, compared with case.
    bool hasRootTag (const juce::XmlElement& state)
    {
        return state.getTagName().upToFirstOccurrenceOf (":", false, false)
            == KVPluginStateXML::rootTreeTag.toString();
    }

    // First child whose tag matches ignoring case; later namesakes never count.
    juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;

        return nullptr;
    }

    // The longest path the platform takes, with its terminating zero: in
    // bytes, or on Windows in UTF-16 units (MAX_PATH).
   #if JUCE_WINDOWS
    constexpr size_t pathLimit = 260;
   #elif defined (PATH_MAX)
    constexpr size_t pathLimit = PATH_MAX;
   #else
    constexpr size_t pathLimit = 4096;
   #endif

    bool fitsPathLimit (const juce::String& path)
    {
       #if JUCE_WINDOWS
        return juce::CharPointer_UTF16::getBytesRequiredFor (path.getCharPointer()) / 2 < pathLimit;
       #else
        return path.getNumBytesAsUTF8() < pathLimit;
       #endif
    }

    // Only a full path the platform could open names a preset file: juce::File
    // would resolve anything else against the current folder or, for "~user",
    // look the user up in the password database (JUCE counts "~" names as
    // absolute); and it cleans a path in time that grows with the square of
    // its runs of separators, so the bound also bounds that.
    juce::File presetFileNamed (const juce::String& name)
    {
        if (! juce::File::isAbsolutePath (name) || name.startsWithChar ('~') || ! fitsPathLimit (name))
            return {};

        return juce::File (name);
    }

    // The value a parameter ends up with when the tree state hands it one:
    // clamped, snapped and sent through its normalised form, until that no
    // longer changes it.
    float settledValue (const juce::RangedAudioParameter& parameter, float value)
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto next = parameter.convertFrom0to1 (parameter.convertTo0to1 (value));

            if (next == value)
                break;

            value = next;
        }

        return value;
    }

    float settledDefault (const juce::RangedAudioParameter& parameter)
    {
        return settledValue (parameter, parameter.convertFrom0to1 (parameter.getDefaultValue()));
    }

    // Longer texts are no number the product writes (a double takes at most 24).
    constexpr int maxNumberChars = 64;

    // XML turns white space written in an attribute into spaces; tabs and
    // line breaks get in only as character references. These four are the
    // blanks, whatever the C library's locale counts as white space
    // (juce::String::trim asks it, and C.UTF-8 takes an em space for one).
    bool isBlank (char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Reads the whole text as a decimal number, the way the product writes
    // them, without JUCE's number reader (it overflows on huge exponents).
    // Surrounding blanks and a leading "+" are allowed; "inf" is a number,
    // "nan" and everything else not. Values beyond a double's range go to
    // infinity, or to zero when too small.
    std::optional<double> readNumber (const juce::String& text)
    {
        const char* first = text.toRawUTF8();
        const char* last = first + text.getNumBytesAsUTF8();

        while (first != last && isBlank (*first))
            ++first;

        while (last != first && isBlank (last[-1]))
            --last;

        if (first == last || last - first > maxNumberChars)
            return {};

        if (*first == '+' && last - first > 1 && first[1] != '-')
            ++first;

        double value = 0.0;
        const auto result = std::from_chars (first, last, value, std::chars_format::general);

        if (result.ptr != last)
            return {};

        if (result.ec == std::errc::result_out_of_range)
        {
            const auto* exponent = std::find_if (first, last, [] (char c) { return c == 'e' || c == 'E'; });
            const auto negative = *first == '-';
            const auto tooSmall = exponent != last && exponent + 1 != last && exponent[1] == '-';

            if (tooSmall)
                return negative ? -0.0 : 0.0;

            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }

        if (result.ec != std::errc() || std::isnan (value))
            return {};

        return value;
    }

    // The tree as the tree state would save it once installed, built from
    // the stored element without JUCE's value-tree reader (text inside it
    // would trip JUCE, "base64:" attributes would allocate what they ask
    // for): one entry per parameter, with its id and the value it ends up
    // with, and nothing else, so that saving after a restore costs what the
    // product's own state costs, restores to the same values and saves to
    // itself. JUCE reads every child element, of any type, and the last
    // entry of an id wins; an entry with no value gives the default, one
    // whose value is not a number keeps the value the parameter had. A
    // parameter without an entry gets its default, which is what the tree
    // state gives it. Entries keep the order of the stored ones.
    juce::ValueTree settledTree (juce::AudioProcessorValueTreeState& treeState, const juce::Identifier& treeType,
                                 const juce::XmlElement& stored)
    {
        std::map<juce::String, float> values;

        for (auto* parameter : treeState.processor.getParameters())
            if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (auto* raw = treeState.getRawParameterValue (withID->paramID))
                    values[withID->paramID] = raw->load();

        std::vector<juce::String> order;

        for (auto* entry : stored.getChildIterator())
        {
            if (entry->isTextElement())
                continue;

            const auto paramID = entry->getStringAttribute (parameterIdAttr);
            const auto found = values.find (paramID);

            if (found == values.end())
                continue;

            auto& parameter = *treeState.getParameter (paramID);

            if (! entry->hasAttribute (parameterValueAttr.toString()))
                found->second = settledDefault (parameter);
            else if (const auto value = readNumber (entry->getStringAttribute (parameterValueAttr)))
                found->second = settledValue (parameter, (float) *value);

            if (std::find (order.begin(), order.end(), paramID) == order.end())
                order.push_back (paramID);
        }

        for (auto& known : values)
        {
            if (std::find (order.begin(), order.end(), known.first) != order.end())
                continue;

            known.second = settledDefault (*treeState.getParameter (known.first));
            order.push_back (known.first);
        }

        juce::ValueTree tree (treeType);

        for (const auto& paramID : order)
        {
            juce::ValueTree entry (parameterEntryType);
            entry.setProperty (parameterIdAttr, paramID, nullptr);
            entry.setProperty (parameterValueAttr, (double) values[paramID], nullptr);
            tree.appendChild (entry, nullptr);
        }

        return tree;
    }

    // The tree's type is passed in, not read from treeState.state: another
    // thread may be replacing that tree, under a lock only JUCE holds.
    void replaceTree (juce::AudioProcessorValueTreeState& treeState, const juce::Identifier& treeType,
                      const juce::XmlElement& state)
    {
        if (auto* child = findChild (state, treeType.toString()))
            treeState.replaceState (settledTree (treeState, treeType, *child));
    }

    // Bytes of ` key="value"` as JUCE's writer writes the attribute (it
    // escapes the value), and of the escaped value alone.
    struct WrittenSize
    {
        size_t attribute, value;
    };

    WrittenSize writtenSize (const juce::Identifier& key, const juce::String& value)
    {
        juce::XmlElement element ("v");
        element.setAttribute (key, value);
        const auto written = element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).getNumBytesAsUTF8();
        const auto attribute = written - 4; // "<v" and "/>"
        return { attribute, attribute - (size_t) key.toString().getNumBytesAsUTF8() - 4 };
    }

    // Keys a state carries: ASCII names, which the gate and JUCE's reader
    // both read as the name written. No colon, so no key takes a prefix the
    // gate refuses ("base64:").
    bool isCarriedKey (const juce::Identifier& key)
    {
        const auto* c = key.getCharPointer().getAddress();
        const auto isLetter = [] (char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; };

        if (! isLetter (*c))
            return false;

        while (*++c != 0)
            if (! (isLetter (*c) || (*c >= '0' && *c <= '9') || *c == '-' || *c == '.'))
                return false;

        return true;
    }

    // The entries a state carries, in key order: the first maxNonParValues
    // whose key is carried. Each comes with its value as text and its size
    // as a save writes it: zero for a value over the per-value bound, which
    // a save leaves out because a restore would not take it back.
    template <typename Visit>
    void forEachCarriedEntry (const KVNonParDataManager& manager, Visit&& visit)
    {
        size_t count = 0;

        for (const auto& entry : manager.nonParValues)
        {
            if (! isCarriedKey (entry.first))
                continue;

            if (count++ == KVPluginStateXML::maxNonParValues)
                return;

            const auto value = entry.second.toString();
            const auto size = writtenSize (entry.first, value);
            visit (entry.first, value, size.value <= KVPluginStateXML::maxNonParValueBytes ? size.attribute : 0);
        }
    }

    // Which of the stored values a restore takes, in key order. Each must fit
    // the per-value bound, and together with the values kept they must fit
    // the budget: first every value that takes no more than the one it
    // replaces, then the others in key order while they fit. So the values
    // end up within the budget unless the product's own already exceeded it.
    std::vector<std::pair<juce::Identifier, juce::String>> valuesToTake (const KVNonParDataManager& manager,
                                                                          const juce::XmlElement& stored)
    {
        struct Candidate
        {
            juce::Identifier key;
            juce::String value;
            size_t size, currentSize;
            bool taken;
        };

        std::vector<Candidate> candidates;
        size_t total = 0;

        forEachCarriedEntry (manager, [&] (const juce::Identifier& key, const juce::String&, size_t currentSize)
        {
            total += currentSize;

            if (! stored.hasAttribute (key.toString()))
                return;

            const auto value = stored.getStringAttribute (key);
            const auto size = writtenSize (key, value);

            if (size.value <= KVPluginStateXML::maxNonParValueBytes)
                candidates.push_back ({ key, value, size.attribute, currentSize, false });
        });

        for (auto& candidate : candidates)
        {
            if (candidate.size <= candidate.currentSize)
            {
                candidate.taken = true;
                total -= candidate.currentSize - candidate.size;
            }
        }

        for (auto& candidate : candidates)
        {
            if (! candidate.taken && total - candidate.currentSize + candidate.size <= KVPluginStateXML::maxNonParDataBytes)
            {
                candidate.taken = true;
                total += candidate.size - candidate.currentSize;
            }
        }

        std::vector<std::pair<juce::Identifier, juce::String>> taken;

        for (const auto& candidate : candidates)
            if (candidate.taken)
                taken.emplace_back (candidate.key, candidate.value);

        return taken;
    }
}

//==============================================================================
KVPluginStateXML::KVPluginStateXML (KVPluginProcessorBase* processorToServe)
    : processor (processorToServe)
{
}

std::unique_ptr<juce::XmlElement> KVPluginStateXML::getPluginXMLState() const
{
    if (processor == nullptr)
        return {};

    juce::ValueTree root (rootTreeTag);
    root.setProperty (productNameTag, productName, nullptr);
    root.setProperty (productVersionTag, productVersion, nullptr);

    // Without a presets manager: no preset, not edited. The file is looked up
    // under the manager's lock, the flag read after it, both before the
    // state lock is taken.
    const auto presets = processor->presetsManager;
    const auto presetPath = presets != nullptr ? presets->getCurrentPresetFile().getFullPathName() : juce::String();

    juce::ValueTree presetInfo (presetTreeTag);
    presetInfo.setProperty (presetTreeNameAttr, presetPath, nullptr);
    presetInfo.setProperty (presetTreeEditedAttr, presets != nullptr && presets->isEdited(), nullptr);
    root.addChild (presetInfo, 0, nullptr);

    const juce::ScopedLock lock (stateLock);
    root.addChild (processor->valueTreeState.copyState(), 1, nullptr);
    root.addChild (processor->hiddenProcessor.valueTreeState.copyState(), 2, nullptr);

    juce::ValueTree nonParData (nonParDataTag);

    if (auto manager = processor->nonParDataManager)
    {
        // Only what a restore takes back, written as text (JUCE would write a
        // binary value under a "base64:" name, which the gate refuses).
        const juce::ScopedLock valuesLock (manager->valuesLock);
        size_t total = 0;

        forEachCarriedEntry (*manager, [&] (const juce::Identifier& key, const juce::String& value, size_t size)
        {
            if (size > 0 && total + size <= maxNonParDataBytes)
            {
                total += size;
                nonParData.setProperty (key, value, nullptr);
            }
        });
    }

    root.addChild (nonParData, 3, nullptr);

    return root.createXml();
}

void KVPluginStateXML::setPluginXMLState (juce::XmlElement& state) const
{
    if (processor == nullptr || ! hasRootTag (state))
        return;

    {
        const juce::ScopedLock lock (stateLock);

        replaceTree (processor->valueTreeState, KVPluginProcessorBase::treeType, state);
        replaceTree (processor->hiddenProcessor.valueTreeState, HiddenProcessor::treeType, state);

        // Read from the element's attributes as text, which is what a value
        // tree made from it would hold, and only what fits: see valuesToTake.
        if (auto* nonParXml = findChild (state, nonParDataTag.toString()))
        {
            if (auto manager = processor->nonParDataManager)
            {
                {
                    const juce::ScopedLock valuesLock (manager->valuesLock);

                    // Chosen first: a setter may add entries while we apply them.
                    for (const auto& [key, value] : valuesToTake (*manager, *nonParXml))
                        manager->setNonParValue (key, value);
                }

                processor->nonParamsDataUpdated();
            }
        }
    }

    // After the parameters, whose changes mark the preset edited, so that the
    // stored flag is the one that stays. Without a presets manager nothing
    // would use the file, so none is made.
    if (auto manager = processor->presetsManager)
    {
        if (auto* presetInfo = findChild (state, presetTreeTag.toString()))
        {
            const auto edited = presetInfo->getBoolAttribute (presetTreeEditedAttr, false);
            manager->setCurrentPresetFile (presetFileNamed (presetInfo->getStringAttribute (presetTreeNameAttr)), edited);
        }
    }
}

bool KVPluginStateXML::validatePluginXMLState (juce::XmlElement& state)
{
    if (processor == nullptr || ! hasRootTag (state))
        return false;

    if (state.getStringAttribute (productNameTag) != productName)
        return false;

    if (findChild (state, KVPluginProcessorBase::treeType.toString()) == nullptr)
        return false;

    if (findChild (state, HiddenProcessor::treeType.toString()) == nullptr)
        return false;

    // A "NonParData" element always makes a valid value tree: it is found by
    // its name, so it is never text.
    return true;
}
