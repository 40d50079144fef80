#include "ui/look/SonorellLookAndFeel.h"

#include "ui/support/LookFixture.h"

namespace
{
using namespace ui_test;

/** A piece of artwork in one flat colour. */
juce::Image flatImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

/** Frame index of the three button (or text-field) frame sets. */
juce::Array<juce::Image> framesOf (const juce::OwnedArray<quorix::ImageFrameSet>& sets, int index)
{
    return {sets[0]->getFrame (index), sets[1]->getFrame (index), sets[2]->getFrame (index)};
}

/** Where the reference is fully opaque, actual has the same pixels (within 1 for the
    compositing's rounding); and there is at least one such pixel in area. */
::testing::AssertionResult opaqueRegionMatches (const juce::Image& actual, const juce::Image& reference,
                                                juce::Rectangle<int> area)
{
    int compared = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto expected = reference.getPixelAt (x, y);
            if (expected.getAlpha() != 255)
                continue;
            ++compared;
            if (!near (actual.getPixelAt (x, y), expected, 1))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                     << actual.getPixelAt (x, y).toString() << ", expected "
                                                     << expected.toString();
        }
    if (compared == 0)
        return ::testing::AssertionFailure() << "the reference has no opaque pixel in " << area.toString();
    return ::testing::AssertionSuccess();
}

//==============================================================================
// Table strips and rows.

struct RowCase
{
    int rowIndex;
    bool selected;
    juce::uint32 expected;
};

class TableRowTest : public LookFixture, public testing::WithParamInterface<RowCase>
{
};

TEST_P (TableRowTest, OddUnselectedRowsAreDarker)
{
    const auto c = GetParam();
    const auto image = drawImage (30, 6, [&] (juce::Graphics& g)
                                  { look().drawTableRowBackground (g, 30, 6, c.rowIndex, c.selected); });
    EXPECT_TRUE (isBlank (image, {0, 0, 1, 6})); // rows start right of the table's left line
    for (int x = 1; x < 30; x += 7)
        EXPECT_EQ (image.getPixelAt (x, 3), juce::Colour (c.expected)) << x;
}

INSTANTIATE_TEST_SUITE_P (Rows, TableRowTest,
                          testing::Values (RowCase{0, false, 0xff363636}, RowCase{1, false, 0xff282828},
                                           RowCase{2, false, 0xff363636}, RowCase{7, false, 0xff282828},
                                           RowCase{1, true, 0xff363636}, RowCase{4, true, 0xff363636}));

TEST_F (LookFixture, TableBodyHasATrackAndThreeLines)
{
    constexpr int width = 100, height = 30;
    const auto image = drawImage (width, height, [&] (juce::Graphics& g)
                                  { look().drawTableBodyBackground (g, width, height); });

    for (int y : {0, 15, height - 1})
    {
        for (int x : {0, width - 14, width - 1})
            EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (0xff9c9c9c)) << x << ", " << y;
        for (int x = width - 13; x < width - 1; ++x)
            EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (0xff282828)) << x << ", " << y;
    }
    EXPECT_TRUE (isBlank (image, {1, 0, width - 15, height})); // the rows' area is left to the rows

    // No height: nothing at all.
    const auto empty = drawImage (width, 4, [&] (juce::Graphics& g)
                                  { look().drawTableBodyBackground (g, width, 0); });
    EXPECT_TRUE (isBlank (empty, empty.getBounds()));
}

TEST_F (LookFixture, TableStripsStretchTheirArtworkOverTheArea)
{
    const auto header = drawImage (300, 50, [&] (juce::Graphics& g)
                                   { look().drawTableHeaderStrip (g, 10, 5, 280, 36); });
    const auto footer = drawImage (300, 50, [&] (juce::Graphics& g)
                                   { look().drawTableFooterStrip (g, 10, 5, 280, 23); });

    EXPECT_EQ (inkBounds (header, header.getBounds()), juce::Rectangle<int> (10, 5, 280, 36));
    EXPECT_EQ (inkBounds (footer, footer.getBounds()), juce::Rectangle<int> (10, 5, 280, 23));
    // The middle is the stretched middle piece: the same colour all along a row.
    EXPECT_EQ (header.getPixelAt (60, 20), header.getPixelAt (240, 20));
    EXPECT_EQ (footer.getPixelAt (60, 15), footer.getPixelAt (240, 15));
}

//==============================================================================
// Three-part images.

TEST_F (LookFixture, ThreePartImageKeepsTheEndsAndStretchesTheMiddle)
{
    const auto red = flatImage (20, 10, juce::Colours::red);
    const auto green = flatImage (4, 10, juce::Colours::lime);
    const auto blue = flatImage (20, 10, juce::Colours::blue);

    const auto wide = drawImage (60, 10, [&] (juce::Graphics& g)
                                 { look().drawThreePartImage (g, red, green, blue, 0.5f, {}, {5.0f, 0.0f, 50.0f, 10.0f}); });
    EXPECT_EQ (wide.getPixelAt (7, 5), juce::Colours::red);
    EXPECT_EQ (wide.getPixelAt (16, 5), juce::Colours::lime); // the middle starts at 5 + 10
    EXPECT_EQ (wide.getPixelAt (44, 5), juce::Colours::lime);
    EXPECT_EQ (wide.getPixelAt (46, 5), juce::Colours::blue); // the right end starts at 55 - 10
    EXPECT_TRUE (isBlank (wide, {55, 0, 5, 10}));

    // Narrower than both ends: no middle, the ends keep their widths and overlap.
    const auto narrow = drawImage (30, 10, [&] (juce::Graphics& g)
                                   { look().drawThreePartImage (g, red, green, blue, 0.5f, {}, {0.0f, 0.0f, 15.0f, 10.0f}); });
    EXPECT_EQ (narrow.getPixelAt (2, 5), juce::Colours::red);
    EXPECT_EQ (narrow.getPixelAt (8, 5), juce::Colours::blue); // the right end covers 5 ... 15
    EXPECT_EQ (narrow.getPixelAt (14, 5), juce::Colours::blue);
    EXPECT_TRUE (isBlank (narrow, {15, 0, 15, 10}));
    for (int x = 0; x < 30; ++x)
        EXPECT_NE (narrow.getPixelAt (x, 5), juce::Colours::lime) << x;
}

TEST_F (LookFixture, ThreePartOverlayLightensOrMakesASilhouette)
{
    // The combo box's normal state: opaque inside its rounded outline.
    juce::Array<juce::Image> frames;
    for (const auto& image : look().getComboBoxImages())
        frames.add (image.getClippedImage ({0, 0, 36, 42}));
    const auto draw = [&] (juce::Colour overlay)
    {
        return drawImage (80, 21, [&] (juce::Graphics& g)
                          {
            g.fillAll (juce::Colour (0xff454445));
            look().drawThreePartImage (g, frames[0], frames[1], frames[2], 0.5f, overlay, {0.0f, 0.0f, 80.0f, 21.0f}); });
    };

    const auto plain = draw (juce::Colours::transparentBlack);
    const auto veiled = draw (juce::Colour (0x33ffffff));
    const auto silhouette = draw (juce::Colour (0xff00ff00));

    for (const juce::Point<int> p : {juce::Point<int> (4, 10), {40, 10}, {65, 10}, {40, 19}})
    {
        EXPECT_GT (veiled.getPixelAt (p.x, p.y).getBrightness(), plain.getPixelAt (p.x, p.y).getBrightness())
            << p.toString();
        EXPECT_EQ (silhouette.getPixelAt (p.x, p.y), juce::Colour (0xff00ff00)) << p.toString();
    }
    // The rounded corner is only partly inside the silhouette: the background shows there.
    EXPECT_LT (silhouette.getPixelAt (0, 0).getGreen(), 0xc0);
    EXPECT_GT (silhouette.getPixelAt (0, 0).getRed(), 0x10);
}

//==============================================================================
// Buttons.

TEST_F (LookFixture, TextButtonDrawsItsArtworkCentredAtSeventeenRows)
{
    juce::TextButton button ("Apply");
    button.setSize (60, 40);

    const auto draw = [&]
    {
        return drawImage (60, 40, [&] (juce::Graphics& g)
                          { look().drawButtonBackground (g, button, {}, false, false); });
    };
    const auto reference = [&] (int frame)
    {
        const auto frames = framesOf (look().getButtonFrameSets(), frame);
        return drawImage (60, 40, [&] (juce::Graphics& g)
                          { look().drawThreePartImage (g, frames[0], frames[1], frames[2], 0.5f, {}, {0.0f, 11.0f, 60.0f, 17.0f}); });
    };

    const auto normal = draw();
    EXPECT_EQ (inkBounds (normal, normal.getBounds()), juce::Rectangle<int> (0, 11, 60, 17)); // rows 11 to 27
    EXPECT_TRUE (sameRegion (normal, reference (0), normal.getBounds()));

    button.setToggleState (true, juce::dontSendNotification);
    const auto toggled = draw();
    EXPECT_TRUE (sameRegion (toggled, reference (1), toggled.getBounds()));
    EXPECT_FALSE (sameRegion (toggled, normal, toggled.getBounds()));
}

TEST_F (LookFixture, ButtonTextIsDimmedWhenDisabled)
{
    juce::TextButton button ("MMMM");
    button.setSize (80, 17);
    const auto brightest = [&]
    {
        const auto image = drawImage (80, 17, [&] (juce::Graphics& g)
                                      { look().drawButtonText (g, button, false, false); });
        juce::Colour best;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 80; ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best;
    };

    // Text pixels keep the colour of the text; their coverage only sets the alpha.
    EXPECT_TRUE (near (brightest().withAlpha ((juce::uint8)255), juce::Colour (0xffcdcdcd), 3));
    button.setEnabled (false);
    EXPECT_TRUE (near (brightest().withAlpha ((juce::uint8)255), juce::Colour (0xff9c9c9c), 3));
}

//==============================================================================
// Combo boxes.

class ComboBoxDrawingTest : public LookFixture
{
protected:
    juce::Image draw (bool down)
    {
        return drawImage (70, 21, [&] (juce::Graphics& g)
                          { look().drawComboBox (g, 70, 21, down, 0, 0, 0, 0, box); });
    }

    juce::Image state (int index)
    {
        juce::Array<juce::Image> pieces;
        for (const auto& image : look().getComboBoxImages())
            pieces.add (image.getClippedImage ({0, index * 42, 36, 42}));
        return drawImage (70, 21, [&] (juce::Graphics& g)
                          { look().drawThreePartImage (g, pieces[0], pieces[1], pieces[2], 0.5f, {}, {0.0f, 0.0f, 70.0f, 21.0f}); });
    }

    juce::ComboBox box;

    void SetUp() override
    {
        LookFixture::SetUp();
        box.setSize (70, 21);
    }
};

TEST_F (ComboBoxDrawingTest, PressedDrawsTheSecondState)
{
    EXPECT_TRUE (sameRegion (draw (false), state (0), {0, 0, 70, 21}));
    EXPECT_TRUE (sameRegion (draw (true), state (1), {0, 0, 70, 21}));
    EXPECT_FALSE (sameRegion (state (0), state (1), {0, 0, 70, 21}));
}

TEST_F (ComboBoxDrawingTest, DisabledGetsAWhiteVeil)
{
    const auto enabled = draw (false);
    box.setEnabled (false);
    const auto disabled = draw (false);

    for (const juce::Point<int> p : {juce::Point<int> (10, 10), {35, 4}, {35, 16}, {60, 10}})
    {
        const auto expected = enabled.getPixelAt (p.x, p.y).overlaidWith (juce::Colour (0x33ffffff));
        // 2 levels: the veil is composited in premultiplied 8-bit arithmetic.
        EXPECT_TRUE (near (disabled.getPixelAt (p.x, p.y), expected, 2))
            << p.toString() << ": " << disabled.getPixelAt (p.x, p.y).toString() << " vs " << expected.toString();
    }
}

TEST_F (ComboBoxDrawingTest, PopupShowsThePressedFaceThenSidesThenBottom)
{
    constexpr int width = 70, height = 71;
    const auto popup = drawImage (width, height, [&] (juce::Graphics& g)
                                  { look().drawComboBoxPopup (g, width, height, box); });

    const auto& sides = look().getPopupSideImages();
    const auto& bottom = look().getPopupBottomImages();
    const auto sidesReference = drawImage (width, height, [&] (juce::Graphics& g)
                                           { look().drawThreePartImage (g, sides[0], sides[1], sides[2], 0.5f, {}, {0.0f, 21.0f, 70.0f, 44.0f}); });
    const auto bottomReference = drawImage (width, height, [&] (juce::Graphics& g)
                                            { look().drawThreePartImage (g, bottom[0], bottom[1], bottom[2], 0.5f, {}, {0.0f, 65.0f, 70.0f, 6.0f}); });
    const auto faceReference = state (1);

    EXPECT_TRUE (opaqueRegionMatches (popup, faceReference, {0, 0, width, 21}));
    EXPECT_TRUE (opaqueRegionMatches (popup, sidesReference, {0, 21, width, 44}));
    EXPECT_TRUE (opaqueRegionMatches (popup, bottomReference, {0, 65, width, 6}));
    EXPECT_TRUE (isBlank (sidesReference, {0, 65, width, 6})); // the sides stop above the bottom
}

TEST_F (ComboBoxDrawingTest, PopupOfABoxTallerThanThePopupHasNoSidesOrBottom)
{
    box.setSize (70, 40);
    const auto popup = drawImage (70, 30, [&] (juce::Graphics& g)
                                  { look().drawComboBoxPopup (g, 70, 30, box); });
    EXPECT_EQ (inkBounds (popup, popup.getBounds()), juce::Rectangle<int> (0, 0, 70, 30));
}

//==============================================================================
// Popup menus.

struct PopupItemCase
{
    bool highlighted, ticked;
    juce::uint32 expected;
};

class PopupItemTest : public LookFixture, public testing::WithParamInterface<PopupItemCase>
{
};

TEST_P (PopupItemTest, TextColourFollowsTheState)
{
    const auto c = GetParam();
    const auto image = drawImage (120, 22, [&] (juce::Graphics& g)
                                  { look().drawPopupMenuItem (g, {0, 0, 120, 22}, false, true, c.highlighted, c.ticked,
                                                              false, "MWMW", "Ctrl+M", nullptr, nullptr); });
    int inked = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() < 128)
                continue;
            ++inked;
            // 3 levels: the colour is recovered from premultiplied 8-bit pixels.
            EXPECT_TRUE (near (pixel.withAlpha ((juce::uint8)255), juce::Colour (c.expected), 3)) << pixel.toString();
        }
    EXPECT_GT (inked, 0);
    // The text starts after the 4-pixel inset; no shortcut text is drawn at the right.
    EXPECT_TRUE (isBlank (image, {0, 0, 4, 22}));
    EXPECT_TRUE (isBlank (image, {60, 0, 60, 22}));
}

INSTANTIATE_TEST_SUITE_P (States, PopupItemTest,
                          testing::Values (PopupItemCase{false, false, 0xffdbdbdb}, PopupItemCase{true, false, 0xfff1f1f1},
                                           PopupItemCase{false, true, 0xfff1f1f1}, PopupItemCase{true, true, 0xfff1f1f1}));

TEST_F (LookFixture, PopupSectionHeaderIsBlackOnLightGrey)
{
    const auto image = drawImage (100, 12, [&] (juce::Graphics& g)
                                  { look().drawPopupMenuSectionHeader (g, {0, 0, 100, 12}, "Sort"); });
    EXPECT_EQ (image.getPixelAt (2, 6), juce::Colour (0xffcdcdcd));
    bool dark = false;
    for (int x = 30; x < 70; ++x)
        dark = dark || image.getPixelAt (x, 6).getBrightness() < 0.4f;
    EXPECT_TRUE (dark);
}

//==============================================================================
// Progress bars.

TEST_F (LookFixture, ProgressFillsUnderTheButtonArtwork)
{
    juce::ProgressBar::LookAndFeelMethods& methods = look();
    double progress = 0.0;
    juce::ProgressBar bar (progress);
    const auto draw = [&] (double value)
    {
        return drawImage (200, 20, [&] (juce::Graphics& g)
                          {
            g.fillAll (juce::Colour (0xff2d2d2d));
            methods.drawProgressBar (g, bar, 200, 20, value, {}); });
    };
    const auto frames = framesOf (look().getButtonFrameSets(), 0);
    const auto artworkOnly = drawImage (200, 20, [&] (juce::Graphics& g)
                                        {
        g.fillAll (juce::Colour (0xff2d2d2d));
        look().drawThreePartImage (g, frames[0], frames[1], frames[2], 0.5f, {}, {0.0f, 0.0f, 200.0f, 20.0f}); });

    EXPECT_TRUE (sameRegion (draw (0.0), artworkOnly, {0, 0, 200, 20}));

    // Half way: the left half is lighter than the right one, which is the bare artwork.
    const auto half = draw (0.5);
    EXPECT_GT (half.getPixelAt (50, 10).getBrightness(), artworkOnly.getPixelAt (50, 10).getBrightness() + 0.05f);
    EXPECT_TRUE (sameRegion (half, artworkOnly, {110, 0, 90, 20}));

    // A bar without a known end (JUCE passes -1) draws no fill either.
    EXPECT_TRUE (sameRegion (draw (-1.0), artworkOnly, {0, 0, 200, 20}));
}

//==============================================================================
// Table header columns.

TEST_F (LookFixture, HeaderColumnTitleSitsOnTheMiddleAndTheSubtitleEndsWithIt)
{
    juce::TableHeaderComponent header;
    juce::TableHeaderComponent::LookAndFeelMethods& methods = look();
    constexpr int width = 140, height = 40;
    const auto draw = [&] (const juce::String& name)
    {
        return drawImage (width, height, [&] (juce::Graphics& g)
                          { methods.drawTableHeaderColumn (g, header, name, 1, width, height, false, false, 0); });
    };

    const auto titleOnly = draw ("Integrated;");
    const auto both = draw ("Integrated;LUFS");

    const auto titleFont = juce::Font (look().getLightTypeface()).withHeight (16.0f);
    const auto titleWidth = (int)std::ceil (titleFont.getStringWidthFloat ("Integrated"));
    const auto titleX = (width - titleWidth) / 2;

    // "I" stands on the baseline at height / 2: its lowest ink is the row above it.
    const auto title = inkBounds (titleOnly, titleOnly.getBounds(), 100);
    const auto stem = inkBounds (titleOnly, {title.getX(), 0, 3, height}, 100);
    EXPECT_EQ (stem.getBottom(), height / 2);
    // 2 pixels: the glyphs' side bearings.
    EXPECT_NEAR (title.getX(), titleX, 2);
    EXPECT_NEAR (title.getRight(), titleX + titleWidth, 2);

    // The subtitle is what the second drawing adds; it ends where the title ends and stands
    // on the baseline 13 below.
    juce::Image subtitle (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (both.getPixelAt (x, y) != titleOnly.getPixelAt (x, y))
                subtitle.setPixelAt (x, y, both.getPixelAt (x, y));
    const auto sub = inkBounds (subtitle, subtitle.getBounds(), 100);
    EXPECT_NEAR (sub.getRight(), titleX + titleWidth, 2);
    EXPECT_EQ (sub.getBottom(), height / 2 + 13);
    EXPECT_GT (sub.getY(), title.getY());

    // The subtitle is dimmed: its most covered pixel has the dimmed text colour.
    juce::Colour strongest;
    for (int y = sub.getY(); y < sub.getBottom(); ++y)
        for (int x = sub.getX(); x < sub.getRight(); ++x)
            if (subtitle.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                strongest = subtitle.getPixelAt (x, y);
    EXPECT_TRUE (near (strongest.withAlpha ((juce::uint8)255), juce::Colour (0xff9c9c9c), 3)) << strongest.toString();
}

//==============================================================================
// Tooltips.

struct TooltipCase
{
    const char* what;
    juce::Point<int> pointer;
    juce::Rectangle<int> parent;
    bool expectLeftOfPointer, expectAbovePointer;
};

std::ostream& operator<< (std::ostream& out, const TooltipCase& c) { return out << c.what; }

class TooltipBoundsTest : public LookFixture, public testing::WithParamInterface<TooltipCase>
{
};

TEST_P (TooltipBoundsTest, PlacedAwayFromTheCentreAndGrown)
{
    const auto c = GetParam();
    const juce::String tip ("Opens the preferences");
    const auto bounds = look().getTooltipBounds (tip, c.pointer, c.parent);

    // JUCE's own placement of the same text (its layout resolves the font through the same
    // default look-and-feel), then 10 wider and 5 higher with the top-left corner kept.
    juce::LookAndFeel_V2 plain;
    const auto juceBounds = plain.getTooltipBounds (tip, c.pointer, c.parent);
    EXPECT_EQ (bounds, juceBounds.withSize (juceBounds.getWidth() + 10, juceBounds.getHeight() + 5));

    EXPECT_EQ (juceBounds.getRight() <= c.pointer.x, c.expectLeftOfPointer) << bounds.toString();
    EXPECT_EQ (juceBounds.getBottom() <= c.pointer.y, c.expectAbovePointer) << bounds.toString();
    EXPECT_TRUE (c.parent.contains (juceBounds)) << bounds.toString();
}

INSTANTIATE_TEST_SUITE_P (
    Placement, TooltipBoundsTest,
    testing::Values (TooltipCase{"upper left", {100, 100}, {0, 0, 1000, 800}, false, false},
                     TooltipCase{"upper right", {900, 100}, {0, 0, 1000, 800}, true, false},
                     TooltipCase{"lower left", {100, 700}, {0, 0, 1000, 800}, false, true},
                     TooltipCase{"lower right", {900, 700}, {0, 0, 1000, 800}, true, true},
                     TooltipCase{"pushed in from the left edge", {-40, 100}, {0, 0, 1000, 800}, false, false},
                     TooltipCase{"pushed up from the bottom edge", {100, 850}, {0, 0, 1000, 800}, false, true},
                     TooltipCase{"pushed in on a small screen", {40, 5}, {0, 0, 200, 100}, false, false}));

TEST_F (LookFixture, TooltipBoundsGrowByTenAndFiveWhateverTheText)
{
    const auto bounds = look().getTooltipBounds ("Tip", {100, 100}, {0, 0, 1000, 800});
    EXPECT_EQ (bounds.getPosition(), juce::Point<int> (124, 106)); // right of and below the pointer
    juce::LookAndFeel_V2 plain;
    EXPECT_EQ (bounds.getWidth(), plain.getTooltipBounds ("Tip", {100, 100}, {0, 0, 1000, 800}).getWidth() + 10);
}
} // namespace
