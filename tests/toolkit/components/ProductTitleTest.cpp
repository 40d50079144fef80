#include "toolkit/components/ProductTitle.h"
#include "toolkit/components/BrandBackgroundComponent.h"
#include "toolkit/components/SystemInformation.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
class ProductTitleTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lookAndFeel = std::make_unique<quorix::qrxLookAndFeel>();
    }

    static void TearDownTestSuite()
    {
        lookAndFeel.reset();
        juce.reset();
    }

    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get()); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    static inline std::unique_ptr<quorix::qrxLookAndFeel> lookAndFeel;
};

/** The text of every run, with its style and colour. */
juce::StringArray describeRuns (const juce::AttributedString& text)
{
    juce::StringArray runs;
    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& a = text.getAttribute (i);
        runs.add ("[" + text.getText().substring (a.range.getStart(), a.range.getEnd()) + "] " + a.font.getTypefaceStyle() + " " + juce::String (a.font.getHeight()) + " " + a.colour.toDisplayString (true));
    }
    return runs;
}

TEST_F (ProductTitleTest, NameSplitsAtItsFirstCapital)
{
    const juce::String heading = "[About] Medium 17 FFF1F1F1";
    struct Case
    {
        juce::String name;
        juce::StringArray runs;
    };
    const Case cases[] = {
        {"abcDef", {heading, "[ abc] Light 17 FF9C9C9C", "[Def] Medium 17 FF9C9C9C"}},
        {"Abc", {heading, "[ ] Light 17 FF9C9C9C", "[Abc] Medium 17 FF9C9C9C"}},
        {"abc", {heading, "[ abc] Light 17 FF9C9C9C", "[] Medium 17 FF9C9C9C"}},
        {"", {heading, "[ ] Light 17 FF9C9C9C", "[] Medium 17 FF9C9C9C"}},
        {"sonoRell", {heading, "[ sono] Light 17 FF9C9C9C", "[Rell] Medium 17 FF9C9C9C"}},
        // A letter beyond ASCII is judged as a whole character, never by its bytes.
        {juce::String (juce::CharPointer_UTF8 ("\xc3\xa9lanPro")), {heading, juce::String (juce::CharPointer_UTF8 ("[ \xc3\xa9lan] Light 17 FF9C9C9C")), "[Pro] Medium 17 FF9C9C9C"}},
        {juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac"
                                               "uroLab")),
         {heading, juce::String (juce::CharPointer_UTF8 ("[ \xe2\x82\xac"
                                                         "uro] Light 17 FF9C9C9C")),
          "[Lab] Medium 17 FF9C9C9C"}},
    };
    for (const auto& c : cases)
    {
        const auto text = quorix::createProductTitleText ("About", c.name);
        EXPECT_EQ (describeRuns (text), c.runs) << c.name;
        EXPECT_EQ (text.getJustification(), juce::Justification (juce::Justification::topLeft));
        EXPECT_EQ (text.getWordWrap(), juce::AttributedString::byWord);
    }

    const auto layout = quorix::createProductTitleLayout ("About", "abcDef");
    EXPECT_GT (layout.getNumLines(), 0);
    EXPECT_GT (layout.getWidth(), 40.0f);
    EXPECT_LT (layout.getWidth(), 1000.0f);
    EXPECT_NEAR (layout.getHeight(), 20.0f, 3.0f); // one line of a 17-pixel face
}

TEST_F (ProductTitleTest, RightsLineNamesSignYearAndCompany)
{
    const auto year = juce::String (juce::Time::getCompilationDate().getYear());
    const auto text = quorix::BrandBackgroundComponent::createRightsText (lookAndFeel->getLightFont(), lookAndFeel->getMediumFont());
    EXPECT_EQ (text.getText(), juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 ")) + year + "\nquorix");
    // Light at the medium height: with both fonts 14 high the two runs are one.
    const juce::StringArray expectedRuns (juce::String (juce::CharPointer_UTF8 ("[\xc2\xa9 ")) + year + "\nquorix] Light 14 FF9C9C9C");
    EXPECT_EQ (describeRuns (text), expectedRuns);
    const auto taller = quorix::BrandBackgroundComponent::createRightsText (lookAndFeel->getLightFont(), lookAndFeel->getMediumFont().withHeight (20.0f));
    EXPECT_EQ (describeRuns (taller).size(), 2);
    EXPECT_EQ (taller.getAttribute (1).font.getHeight(), 20.0f);
    EXPECT_EQ (taller.getAttribute (1).font.getTypefaceStyle(), "Light");

    quorix::BrandBackgroundComponent brand (quorix::createProductTitleLayout ("About", "Sonorell"));
    EXPECT_EQ (brand.getRightsLayout().getNumLines(), 2); // laid out wide enough not to wrap
    EXPECT_EQ (brand.getTitleLayout().getNumLines(), 1);

    brand.setTitleLayout (quorix::createProductTitleLayout ("About", juce::String::repeatedString ("long ", 60)));
    EXPECT_GT (brand.getTitleLayout().getNumLines(), 1);
    EXPECT_EQ (brand.getRightsLayout().getNumLines(), 2);
}

TEST_F (ProductTitleTest, SystemInformationAttributesInOrder)
{
    const auto text = quorix::createSystemInformationText ("Sonorell", "1.2.3");
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')); // no bare line feed

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "SystemInfo");

    const juce::StringArray expectedNames{"JuceVersion", "OSType", "OSBuild", "CPUVendor", "NumCPUs",
                                          "CPUSpeed", "ProductBuild", "ProductName", "ProductVersion"};
    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    EXPECT_EQ (names, expectedNames); // no wrapper: this test program is no JUCE application

    EXPECT_EQ (xml->getStringAttribute ("JuceVersion"), "JUCE v7.0.5");
    EXPECT_EQ (xml->getStringAttribute ("OSType"), "Linux");
    EXPECT_EQ (xml->getStringAttribute ("OSBuild"), "x64");
    EXPECT_EQ (xml->getStringAttribute ("ProductBuild"), quorix::getBuildArchitecture());
    EXPECT_EQ (xml->getIntAttribute ("NumCPUs"), juce::SystemStats::getNumCpus());
    EXPECT_GE (xml->getIntAttribute ("CPUSpeed", -1), 0); // 0 in a virtual machine that hides it
    EXPECT_EQ (xml->getStringAttribute ("ProductName"), "Sonorell");
    EXPECT_EQ (xml->getStringAttribute ("ProductVersion"), "1.2.3");

    // Names that XML must escape survive the round trip.
    const auto odd = juce::parseXML (quorix::createSystemInformationText ("A \"quoted\" <name> & co", "1"));
    ASSERT_NE (odd, nullptr);
    EXPECT_EQ (odd->getStringAttribute ("ProductName"), "A \"quoted\" <name> & co");
}

TEST_F (ProductTitleTest, WrapperTypeNames)
{
    const std::pair<int, const char*> cases[] = {{0, "Undefined"}, {1, "VST"}, {2, "VST3"}, {3, "AudioUnit"}, {4, "RTAS"}, {5, "AAX"}, {6, "Standalone"}, {7, "Undefined"}, {-1, "Undefined"}};
    for (const auto& [index, name] : cases)
        EXPECT_EQ (quorix::getWrapperTypeName (index), name) << index;
}
} // namespace
