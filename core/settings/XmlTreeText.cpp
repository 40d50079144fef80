#include "core/settings/XmlTreeText.h"

namespace
{
/** The characters JUCE writes as they are. */
bool writtenAsItIs (juce::juce_wchar c) noexcept
{
    static const bool* const table = []
    {
        static bool legal[128] = {};

        for (int letter = 'a'; letter <= 'z'; ++letter)
            legal[letter] = legal[letter - 'a' + 'A'] = true;

        for (int digit = '0'; digit <= '9'; ++digit)
            legal[digit] = true;

        for (const char* p = " .,;:-()_+=?!$#@[]/|*%~{}'\\"; *p != 0; ++p)
            legal[(unsigned char)*p] = true;

        return legal;
    }();

    return c >= 0 && c < 128 && table[c];
}
} // namespace

bool XmlTreeText::Text::write (const void* data, size_t numBytes)
{
    bytes.append (static_cast<const char*> (data), numBytes);
    return true;
}

juce::String XmlTreeText::Text::toString() const
{
    return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
}

void XmlTreeText::writeEscaped (const juce::String& text, juce::OutputStream& out, bool inAttribute)
{
    for (auto t = text.getCharPointer();;)
    {
        // The characters written as they are go in runs, not one by one.
        auto run = t;

        while (writtenAsItIs (*run))
            ++run;

        if (run.getAddress() != t.getAddress())
        {
            out.write (t.getAddress(), (size_t)(run.getAddress() - t.getAddress()));
            t = run;
        }

        const auto c = t.getAndAdvance();

        if (c == 0)
            return;

        switch (c)
        {
            case '&':
                out.write ("&amp;", 5);
                break;
            case '"':
                out.write ("&quot;", 6);
                break;
            case '>':
                out.write ("&gt;", 4);
                break;
            case '<':
                out.write ("&lt;", 4);
                break;
            case '\n':
            case '\r':
                if (!inAttribute)
                {
                    out.writeByte ((char)c);
                    break;
                }
                [[fallthrough]];
            default:
                out << "&#" << (int)c << ';';
                break;
        }
    }
}

void XmlTreeText::writeStartTag (const juce::XmlElement& element, juce::OutputStream& out)
{
    out.writeByte ('<');
    out << element.getTagName();

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        out.writeByte (' ');
        out << element.getAttributeName (i);
        out.write ("=\"", 2);
        writeEscaped (element.getAttributeValue (i), out, true);
        out.writeByte ('"');
    }
}

void XmlTreeText::writeChildren (const juce::XmlElement& element, juce::OutputStream& out, const WriteInstead& writeInstead)
{
    for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        write (*child, out, writeInstead);
}

void XmlTreeText::write (const juce::XmlElement& element, juce::OutputStream& out, const WriteInstead& writeInstead)
{
    if (writeInstead && writeInstead (element, out))
        return;

    if (element.isTextElement())
    {
        writeEscaped (element.getText(), out, false);
        return;
    }

    writeStartTag (element, out);

    if (element.getFirstChildElement() == nullptr)
    {
        out.write ("/>", 2);
        return;
    }

    out.writeByte ('>');
    writeChildren (element, out, writeInstead);
    out.write ("</", 2);
    out << element.getTagName();
    out.writeByte ('>');
}

juce::String XmlTreeText::toText (const juce::XmlElement& element, const WriteInstead& writeInstead)
{
    Text text;
    write (element, text, writeInstead);
    return text.toString();
}
