#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

/** Writes an XML element as text exactly as JUCE writes it on one line without a header
    (XmlElement::toString with singleLine() and withoutHeader(), the form in which a
    PropertiesFile keeps an XML value), except where the caller writes an element itself:
    the settings tree's thousands of stored jobs are written straight as text instead of
    being built as elements first, and one profile's text serves every job that ran with it.

    Thread: any; a plain function of its arguments. */
class XmlTreeText
{
public:
    /** Called for every element below (and at) the one written: returns true when it wrote
        the element's whole text itself, false to leave it to the writer. */
    using WriteInstead = std::function<bool (const juce::XmlElement& element, juce::OutputStream& out)>;

    /** Writes element and everything below it. */
    static void write (const juce::XmlElement& element, juce::OutputStream& out, const WriteInstead& writeInstead = {});

    /** The text of element, as write gives it. */
    static juce::String toText (const juce::XmlElement& element, const WriteInstead& writeInstead = {});

    /** Writes "<" and the element's tag and attributes, without what closes the tag ('>' or
        "/>"): for a caller that writes the element's children itself. */
    static void writeStartTag (const juce::XmlElement& element, juce::OutputStream& out);

    /** Writes the children of element (not itself), as write does. */
    static void writeChildren (const juce::XmlElement& element, juce::OutputStream& out, const WriteInstead& writeInstead = {});

    /** Text in memory, as an output stream that grows by doubling: JUCE's
        MemoryOutputStream grows by at most 1 MiB at a time, which costs seconds of copying
        for the 100 MiB that 20,000 stored jobs make. */
    class Text : public juce::OutputStream
    {
    public:
        bool write (const void* data, size_t numBytes) override;
        void flush() override {}
        juce::int64 getPosition() override { return (juce::int64)bytes.size(); }
        bool setPosition (juce::int64) override { return false; }

        /** Makes room for numBytes in all (the pages are only taken as they are written). */
        void reserve (size_t numBytes) { bytes.reserve (numBytes); }

        /** What was written, as a string. */
        juce::String toString() const;

    private:
        std::string bytes;
    };

    /** Writes text with JUCE's escapes: every character but letters, digits, space and
        .,;:-()_+=?!$#@[]/|*%~{}'\ as an entity (&amp; &quot; &gt; &lt;, any other as
        &#<code>;), except line feeds and carriage returns outside an attribute. */
    static void writeEscaped (const juce::String& text, juce::OutputStream& out, bool inAttribute);
};
