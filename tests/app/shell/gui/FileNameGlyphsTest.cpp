// File names in the job table of the real main window on the (virtual) display: a character
// the look's Roboto lacks (Japanese) is drawn in a system font that has it, not as Roboto's
// missing-glyph box; an accented name keeps Roboto's own letters.

#include "app/shell/ApplicationStateRoot.h"
#include "app/shell/Peer.h"
#include "app/shell/SonorellWindow.h"
#include "core/support/JobFixtures.h"
#include "engine/naming/IOProvider.h"
#include "engine/support/TemporaryHome.h"
#include "toolkit/look/FallbackFonts.h"

#include "FakeInput.h"

#include <gtest/gtest.h>

namespace
{
/** The last code point, a noncharacter: no font has it, so the look's face draws its
    missing-glyph box for it. */
constexpr juce::juce_wchar neverCovered = 0x10ffff;
const juce::String missingGlyph = juce::String::charToString (neverCovered);

const juce::String japaneseName = juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe5\x90\x8d\xe5\x89\x8d"); // 日本語の名前
const juce::String accentedName = juce::CharPointer_UTF8 ("Caf\xc3\xa9 M\xc3\xbcller");                                                // Café Müller

/** The name with each character replaced by the missing glyph where replace says so. */
juce::String boxedName (const juce::String& name, const std::function<bool (juce::juce_wchar)>& replace)
{
    juce::String boxed;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        boxed += replace (*p) ? missingGlyph : juce::String::charToString (*p);
    return boxed;
}

class FileNameGlyphsTest : public testing::Test
{
protected:
    FileNameGlyphsTest()
    {
        core = std::make_unique<Core> (&ioProvider, nullptr);
        window = std::make_unique<sonorell::SonorellWindow> (*core, root, [] {});
        window->setVisible (true);
    }

    ~FileNameGlyphsTest() override
    {
        window.reset();
        core.reset();
    }

    sonorell::Peer& peer() const { return *window->getPeerContent(); }
    TableBody& body() const { return peer().getToolFrame().getTable()->getBody(); }

    /** The file-name cell of a row as the table paints it. */
    juce::Image fileCell (int row) const
    {
        auto* component = body().getRowComponent (row);
        EXPECT_NE (component, nullptr) << row;
        if (component == nullptr)
            return {};
        auto* cell = component->getCell (0);
        return cell->createComponentSnapshot (cell->getLocalBounds(), false, 1.0f);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TemporaryHome home;
    IOProvider ioProvider;
    std::unique_ptr<Core> core;
    sonorell::ApplicationStateRoot root{nullptr, "test"};
    std::unique_ptr<sonorell::SonorellWindow> window;
};

/** How many pixels of the two images differ by more than the tolerance in a channel. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int different = 0;
    for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                ++different;
        }
    return different;
}

TEST_F (FileNameGlyphsTest, JapaneseAndAccentedNamesAreNotDrawnAsMissingGlyphBoxes)
{
    ASSERT_TRUE (fake_input::isAvailable());
    ASSERT_TRUE (quorix::FallbackFonts::getInstance().findFamilyFor (japaneseName[0]).isNotEmpty())
        << "no font for Japanese: install fonts-ipaexfont-gothic (scripts/packages.txt)";
    ASSERT_TRUE (quorix::FallbackFonts::getInstance().findFamilyFor (neverCovered).isEmpty());

    // Each name beside the same name with its letters drawn as boxes: every Japanese
    // character, and the two accented letters. Rows 0 and 2, and 1 and 3, share a background.
    const juce::String names[] = {
        japaneseName, accentedName,
        boxedName (japaneseName, [] (juce::juce_wchar)
                   { return true; }),
        boxedName (accentedName, [] (juce::juce_wchar c)
                   { return c > 0x7f; })};
    for (const auto& name : names)
        core->addJob (JobFixtures::makeJob ("/tmp/sonorell-names/" + name + ".wav", JobFixtures::makeStreamInfo (3)), false);
    peer().getTableModel().coreChanged (Core::jobListChanged);
    ASSERT_TRUE (fake_input::waitFor ([this]
                                      { return body().getRowComponent (3) != nullptr && window->isShowing(); },
                                      5000));

    for (int row = 0; row < 4; ++row)
        ASSERT_EQ (core->getJobById (peer().getTableModel().getJobIdOfRow (row))->getJobName(), names[row] + ".wav");

    for (const int row : {0, 1})
    {
        SCOPED_TRACE (names[row]);
        const auto drawn = fileCell (row), boxed = fileCell (row + 2);
        ASSERT_TRUE (drawn.isValid() && drawn.getBounds() == boxed.getBounds());

        // Where the boxes stand, the name shows its own glyphs: a glyph's worth of pixels
        // per replaced character and more (a 15-pixel glyph covers far more than 10).
        const int replaced = row == 0 ? japaneseName.length() : 2;
        EXPECT_GT (countDifferentPixels (drawn, boxed, 48), 10 * replaced);

        // And the name is drawn, not left out: against the row's bare background (the
        // cell's right end, past the name) it has at least half the boxes' ink.
        juce::Image bare (juce::Image::RGB, drawn.getWidth(), drawn.getHeight(), false);
        bare.clear (bare.getBounds(), drawn.getPixelAt (drawn.getWidth() - 1, drawn.getHeight() / 2));
        EXPECT_GT (countDifferentPixels (drawn, bare, 48), countDifferentPixels (boxed, bare, 48) / 2);
    }
}
} // namespace
