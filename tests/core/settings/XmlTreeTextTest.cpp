// The settings tree written as text by XmlTreeText is the text JUCE writes for it on one
// line, byte for byte, whatever its names, values and texts hold; an element the caller
// writes itself takes its place.

#include "core/settings/XmlTreeText.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
juce::String juceText (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

/** A seeded text of characters from every class JUCE escapes differently. */
juce::String randomText (std::mt19937& random)
{
    static const juce::juce_wchar pool[] = {'a', 'Z', '7', ' ', '.', '\'', '\\', '&', '"', '<', '>', '\n', '\r', '\t', 0x01, 0x7f,
                                            '`', '^', 0xe9, 0x3000, 0x1f3b5, 0xfffd, '%', '#', ';'};
    std::uniform_int_distribution<int> length (0, 12), pick (0, (int)std::size (pool) - 1);
    juce::String text;

    for (int i = length (random); --i >= 0;)
        text << juce::String::charToString (pool[pick (random)]);

    return text;
}

/** A tree of elements, attributes and texts, as deep and wide as the seed makes it. */
std::unique_ptr<juce::XmlElement> randomTree (std::mt19937& random, int depth)
{
    static const char* const tags[] = {"Sonorell", "Session", "job0", "Ch1", "ProcessingValue", "a"};
    std::uniform_int_distribution<int> pick (0, (int)std::size (tags) - 1), count (0, 4);
    auto element = std::make_unique<juce::XmlElement> (tags[pick (random)]);

    for (int i = count (random); --i >= 0;)
        element->setAttribute ("attr" + juce::String (i), randomText (random));

    // A text node only last: JUCE cannot write an element after a text node on one line.
    for (int i = depth > 0 ? count (random) : 0; --i >= 0;)
        element->addChildElement (randomTree (random, depth - 1).release());

    if (count (random) == 0)
        element->addTextElement (randomText (random));

    return element;
}
} // namespace

TEST (XmlTreeText, WritesWhatJuceWritesOnOneLine)
{
    std::mt19937 random (2024); // fixed seed

    for (int i = 0; i < 300; ++i)
    {
        const auto tree = randomTree (random, 3);
        ASSERT_EQ (XmlTreeText::toText (*tree), juceText (*tree)) << "tree " << i;
    }
}

TEST (XmlTreeText, AnElementWrittenInsteadTakesItsPlace)
{
    juce::XmlElement tree ("Sonorell");
    tree.createNewChildElement ("Core")->setAttribute ("watch", 1);
    auto* session = tree.createNewChildElement ("Session");
    tree.createNewChildElement ("IOProvider")->setAttribute ("OutputDir", "/out & more");

    const auto text = XmlTreeText::toText (tree, [session] (const juce::XmlElement& element, juce::OutputStream& out)
                                           {
                                               if (&element != session)
                                                   return false;

                                               XmlTreeText::writeStartTag (element, out);
                                               out << "><job0 a=\"1\"/></Session>";
                                               return true; });

    session->createNewChildElement ("job0")->setAttribute ("a", 1);
    EXPECT_EQ (text, juceText (tree));
}
