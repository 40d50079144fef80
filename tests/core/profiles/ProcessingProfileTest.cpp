#include "core/profiles/ProcessingProfile.h"
#include "core/profiles/StandardProfiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
std::unique_ptr<juce::XmlElement> toElement (const ProcessingProfile& profile)
{
    auto element = std::make_unique<juce::XmlElement> ("ProcessingProfile");
    profile.writeToXml (*element);
    return element;
}

std::unique_ptr<ProcessingProfile> readBack (const ProcessingProfile& profile, const juce::String& nameOverride = {})
{
    // Through text, as the settings and profile files do.
    const auto parsed = juce::parseXML (toElement (profile)->toString());
    return ProcessingProfile::fromXml (*parsed, nameOverride);
}

std::unique_ptr<ProcessingProfile> makeCustom()
{
    auto profile = StandardProfiles::createAtsc85()->clone ("Mine");
    profile->setDescription ("For the late show");
    profile->getValue ("Integrated Loudness")->getValue().setValue (-27.5f);
    profile->getValue ("Max. Loudness Range")->setActive (false, true);
    return profile;
}

TEST (ProcessingProfile, LooksValuesUpByExactName)
{
    const auto profile = StandardProfiles::createEbuR128v2011();

    ASSERT_NE (profile->getValue ("Max. True Peak"), nullptr);
    EXPECT_EQ (profile->getValue ("Max. True Peak")->getValue().value, -1.0f);
    EXPECT_EQ (profile->getValue ("max. true peak"), nullptr);
    EXPECT_EQ (profile->getValue ("Max. True Peak "), nullptr);
    EXPECT_EQ (profile->getValueAt (-1), nullptr);
    EXPECT_EQ (profile->getValueAt (13), nullptr);
    EXPECT_EQ (profile->getValues().size(), 13);
}

TEST (ProcessingProfile, CloneIsDeepCustomRemovableAndDropsTheDescription)
{
    auto source = StandardProfiles::createEbuR128v2014();
    source->setDescription ("Broadcast");

    for (const juce::String newName : {"", "Copy"})
    {
        const auto copy = source->clone (newName);

        EXPECT_EQ (copy->getName(), newName.isEmpty() ? source->getName() : newName);
        EXPECT_TRUE (copy->getDescription().isEmpty());
        EXPECT_TRUE (copy->isCustomProfile());
        EXPECT_TRUE (copy->isRemovable());
        EXPECT_TRUE (copy->hasSameValues (*source));

        // A job edits nothing in the list's profile through its copy.
        copy->getValue ("Integrated Loudness")->getValue().setValue (-10.0f);
        copy->getValue ("Max. True Peak")->setActivOnScanning (false);
        EXPECT_EQ (source->getValue ("Integrated Loudness")->getValue().value, -23.0f);
        EXPECT_TRUE (source->getValue ("Max. True Peak")->isActivOnScanning());
        EXPECT_FALSE (copy->hasSameValues (*source));
    }
}

TEST (ProcessingProfile, HasSameValuesComparesValuesOnly)
{
    const auto reference = makeCustom();
    EXPECT_TRUE (reference->hasSameValues (*reference));

    auto renamed = reference->clone ("Other name");
    renamed->setDescription ("Other description");
    EXPECT_TRUE (reference->hasSameValues (*renamed));

    auto changed = reference->clone ({});
    changed->getValue ("Limiter ReleaseTime")->getValue().setValue (0.2f);
    EXPECT_FALSE (reference->hasSameValues (*changed));

    auto switchedOff = reference->clone ({});
    switchedOff->getValue ("Max. Momentary")->setActivOnNormalizing (false);
    EXPECT_FALSE (reference->hasSameValues (*switchedOff));

    // Twelve values never match thirteen, even when the twelve agree.
    ProcessingProfile twelve ("Twelve", false);
    for (int i = 0; i < 12; ++i)
        twelve.addValue (reference->getValueAt (i)->clone());
    EXPECT_FALSE (twelve.hasSameValues (*reference));
    EXPECT_FALSE (reference->hasSameValues (twelve));
}

TEST (ProcessingProfile, RemovableIsAlwaysFalseForStandardProfiles)
{
    auto standard = StandardProfiles::createAribTrB32();
    standard->setRemovable (true);
    EXPECT_FALSE (standard->isRemovable());

    auto element = toElement (*standard);
    element->setAttribute ("isRemovable", "1");
    const auto read = ProcessingProfile::fromXml (*element);
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isStandardProfile());
    EXPECT_FALSE (read->isRemovable());

    ProcessingProfile custom ("Mine", false);
    EXPECT_TRUE (custom.isRemovable());
    custom.setRemovable (false);
    EXPECT_FALSE (custom.isRemovable());
}

TEST (ProcessingProfile, XmlRoundTripKeepsNameDescriptionFlagsAndValues)
{
    const auto custom = makeCustom();
    const auto element = toElement (*custom);
    EXPECT_EQ (element->getStringAttribute ("numValues"), "13");
    EXPECT_EQ (element->getStringAttribute ("isStandardProfile"), "0");
    EXPECT_EQ (element->getStringAttribute ("isRemovable"), "1");

    const auto read = readBack (*custom);
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getName(), "Mine");
    EXPECT_EQ (read->getDescription(), "For the late show");
    EXPECT_TRUE (read->isRemovable());
    EXPECT_TRUE (read->hasSameValues (*custom));
    for (int i = 0; i < custom->getNumValues(); ++i)
        EXPECT_EQ (read->getValueAt (i)->getName(), custom->getValueAt (i)->getName()) << "order kept";

    const auto renamed = readBack (*custom, "Override");
    ASSERT_NE (renamed, nullptr);
    EXPECT_EQ (renamed->getName(), "Override");

    const auto standard = readBack (*StandardProfiles::createFreeTvOp59());
    ASSERT_NE (standard, nullptr);
    EXPECT_TRUE (standard->isStandardProfile());
    EXPECT_EQ (standard->getValue ("AbsoluteLoudnessThreshold")->getValue().value,
               std::numeric_limits<float>::lowest());
}

TEST (ProcessingProfile, FromXmlRefusesIncompleteOrDamagedProfiles)
{
    using Mutation = std::function<void (juce::XmlElement&)>;

    const auto setValueText = [] (const char* valueName, const char* attribute, const char* text)
    {
        return [=] (juce::XmlElement& e)
        {
            for (auto* child : e.getChildIterator())
                if (child->getStringAttribute ("name") == valueName)
                    child->getChildByName ("Value")->setAttribute (attribute, text);
        };
    };

    const auto findValue = [] (juce::XmlElement& e, const char* valueName)
    {
        for (auto* child : e.getChildIterator())
            if (child->getStringAttribute ("name") == valueName)
                return child;
        return static_cast<juce::XmlElement*> (nullptr);
    };

    struct Case
    {
        const char* what;
        Mutation mutate;
    };

    const Case cases[] = {
        {"no profileName", [] (juce::XmlElement& e)
         { e.removeAttribute ("profileName"); }},
        {"numValues 13 with twelve children",
         [] (juce::XmlElement& e)
         { e.removeChildElement (e.getChildElement (4), true); }},
        {"numValues missing", [] (juce::XmlElement& e)
         { e.removeAttribute ("numValues"); }},
        {"a catalogue name missing, count consistent",
         [] (juce::XmlElement& e)
         {
             e.removeChildElement (e.getChildElement (5), true);
             e.setAttribute ("numValues", 12);
         }},
        {"a catalogue name held twice",
         [=] (juce::XmlElement& e)
         { findValue (e, "Limiter Threshold")->setAttribute ("name", "Max. True Peak"); }},
        {"a name in the wrong case",
         [=] (juce::XmlElement& e)
         { findValue (e, "Ignore Heads")->setAttribute ("name", "ignore heads"); }},
        {"value not a number", setValueText ("Integrated Loudness", "value", "minus twenty-three")},
        {"value not finite", setValueText ("Max. True Peak", "value", "nan")},
        {"range of one number", setValueText ("Max. Momentary", "range", "-140")},
        {"Value child missing",
         [=] (juce::XmlElement& e)
         {
             auto* v = findValue (e, "Use True Peak Limiter");
             v->removeChildElement (v->getChildByName ("Value"), true);
         }},
    };

    const auto custom = makeCustom();

    for (const auto& c : cases)
    {
        auto element = toElement (*custom);
        c.mutate (*element);
        EXPECT_EQ (ProcessingProfile::fromXml (*element), nullptr) << c.what;
    }

    // The unmodified element reads, so each refusal above is the mutation's doing.
    EXPECT_NE (ProcessingProfile::fromXml (*toElement (*custom)), nullptr);
}

TEST (ProcessingProfile, ShownParametersAreTheEditableRows)
{
    const std::pair<const char*, bool> cases[] = {
        {"Integrated Loudness", true},
        {"Max. True Peak", true},
        {"Max. Momentary", true},
        {"Max. Short-Term", true},
        {"Max. Loudness Range", true},
        {"Use True Peak Limiter", true},
        {"Ignore Heads", false},
        {"AbsoluteLoudnessThreshold", false},
        {"RelativeLoudnessThreshold", false},
        {"RelativeLRAThreshold", false},
        {"Limiter Threshold", false},
        {"Limiter AttackTime", false},
        {"Limiter ReleaseTime", false},
    };

    for (const auto& [name, shown] : cases)
        EXPECT_EQ (ProcessingProfile::isShownParameter (name), shown) << name;
}
} // namespace
