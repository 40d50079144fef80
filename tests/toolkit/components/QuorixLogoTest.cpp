#include "toolkit/components/QuorixLogo.h"
#include "toolkit/components/ComponentPath.h"

#include <gtest/gtest.h>

namespace
{
class QuorixLogoTest : public testing::Test
{
protected:
    static juce::Array<juce::DrawableShape*> shapesOf (juce::Component& part)
    {
        juce::Array<juce::DrawableShape*> shapes;
        if (auto* shape = dynamic_cast<juce::DrawableShape*> (&part))
            shapes.add (shape);
        for (auto* found : quorix::ComponentPath ("**").findAll (part))
            if (auto* shape = dynamic_cast<juce::DrawableShape*> (found))
                shapes.add (shape);
        return shapes;
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (QuorixLogoTest, EmbeddedDocumentGivesTwoRecolouredMarks)
{
    const auto orange = juce::Colour (0xffffa500);
    const auto grey = juce::Colour (0xff808080);
    // Colours other than the document's own, so that recolouring shows.
    for (const auto& [bubbles, wordMark] : {std::pair (orange, grey), std::pair (juce::Colours::red, juce::Colours::blue)})
    {
        const auto logo = quorix::createLogoDrawable (bubbles, wordMark);
        ASSERT_NE (logo, nullptr);
        EXPECT_EQ (logo->getDrawableBounds(), juce::Rectangle<float> (0, 0, 800, 800));

        struct Part
        {
            const char* id;
            juce::Colour colour;
        };
        for (const auto& part : {Part{"quorix", wordMark}, Part{"bubbles", bubbles}})
        {
            auto* child = logo->findChildWithID (part.id); // direct children only
            ASSERT_NE (child, nullptr) << part.id;
            const auto shapes = shapesOf (*child);
            ASSERT_FALSE (shapes.isEmpty()) << part.id;

            int visible = 0;
            for (auto* shape : shapes)
                for (const auto* fill : {&shape->getFill(), &shape->getStrokeFill()})
                    if (!fill->colour.isTransparent() || fill->isGradient())
                    {
                        EXPECT_EQ (fill->colour, part.colour) << part.id;
                        EXPECT_FALSE (fill->isGradient()) << part.id;
                        ++visible;
                    }
            EXPECT_GT (visible, 0) << part.id;
        }
    }
}

TEST_F (QuorixLogoTest, ComponentKeepsProportionsAndIgnoresAnEmptySize)
{
    quorix::QuorixLogo logo (juce::Colours::orange, juce::Colours::grey);
    ASSERT_NE (logo.getDrawable(), nullptr);
    EXPECT_FLOAT_EQ (logo.getHeightForWidth (200.0f), 200.0f);

    const auto before = logo.getDrawable()->getTransform();
    logo.setSize (0, 50);
    EXPECT_TRUE (logo.getDrawable()->getTransform() == before);

    logo.setSize (200, 100); // fitted and centred: 100 x 100 in the middle
    const auto fitted = logo.getDrawable()->getDrawableBounds().transformedBy (logo.getDrawable()->getTransform());
    EXPECT_NEAR (fitted.getX(), 50.0f, 0.01f);
    EXPECT_NEAR (fitted.getWidth(), 100.0f, 0.01f);
    EXPECT_NEAR (fitted.getHeight(), 100.0f, 0.01f);
}
} // namespace
