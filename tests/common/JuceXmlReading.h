#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace testhelpers
{
    /** The document element JUCE's own reader makes of the UTF-8 text,
        without the text and CDATA children the XML gate leaves out.
    */
    inline std::unique_ptr<juce::XmlElement> readByJuce (const char* text, size_t numBytes)
    {
        struct Text
        {
            static void remove (juce::XmlElement& element)
            {
                for (auto* child = element.getFirstChildElement(); child != nullptr;)
                {
                    auto* next = child->getNextElement();

                    if (child->isTextElement())
                        element.removeChildElement (child, true);
                    else
                        remove (*child);

                    child = next;
                }
            }
        };

        auto element = juce::XmlDocument::parse (juce::String::fromUTF8 (text, (int) numBytes));

        if (element != nullptr)
            Text::remove (*element);

        return element;
    }

    /** The element as one line of text, to compare trees by. */
    inline juce::String writtenOnOneLine (const juce::XmlElement* element)
    {
        return element != nullptr ? element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : juce::String ("(no element)");
    }
}
