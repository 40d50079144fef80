/*
 * Checks that the record of analysed files survives the way to XML and back, that damaged XML
 * yields defaults instead of nonsense, and that a record made from paths takes its times from the
 * disk. Times are milliseconds, and 0 stands for a time that is not known.
 */
#include "engine/io/AnalyzeBill.h"

#include "engine/support/TemporaryHome.h"

#include <gtest/gtest.h>

TEST (AnalyzeBill, XmlRoundTripKeepsTimesExactly)
{
    AnalyzeBill bill;
    bill.creationDate = 1765500000123; // beyond 32 bits: must survive the double form
    bill.files.add ({juce::File ("/in/take_L.wav"), 1765400000999});
    bill.files.add ({juce::File ("/in/take R.wav"), 0});

    juce::XmlElement element ("AnalyzeBill");
    FileInfo::toXml (bill, element);
    // One child element per file entry, so an entry lost while writing shows before anything is
    // read back.
    ASSERT_EQ (element.getNumChildElements(), 2);
    EXPECT_EQ (element.getChildElement (0)->getTagName(), "FileInfo");

    const auto restored = FileInfo::fromXml (element);
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (restored->creationDate, bill.creationDate);
    ASSERT_EQ (restored->getFiles().size(), 2);

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (restored->files[i].file, bill.files[i].file);
        EXPECT_EQ (restored->files[i].modTime, bill.files[i].modTime);
    }
}

TEST (AnalyzeBill, ReadingToleratesMissingAndMalformedValues)
{
    struct Case
    {
        const char* xml;
        bool hasRecord;
        juce::int64 creationDate;
        const char* file;    // of the first entry
        juce::int64 modTime; // of the first entry
    };

    // Without a child element there is no record, even with a creation date. The child's tag name
    // does not matter, 7.9 is cut to 7, text and numbers out of range become 0, and a relative
    // path gives an empty file.
    const Case cases[] = {
        {R"(<AnalyzeBill creationDate="5"/>)", false, 0, "", 0},
        {R"(<AnalyzeBill><Other file="/a.wav" modTime="7.9"/></AnalyzeBill>)", true, 0, "/a.wav", 7},
        {R"(<AnalyzeBill creationDate="x"><FileInfo/></AnalyzeBill>)", true, 0, "", 0},
        {R"(<AnalyzeBill creationDate="1e300"><FileInfo file="rel.wav" modTime="-inf"/></AnalyzeBill>)", true, 0, "", 0},
    };

    for (const auto& c : cases)
    {
        const auto element = juce::parseXML (c.xml);
        ASSERT_NE (element, nullptr) << c.xml;

        const auto bill = FileInfo::fromXml (*element);
        ASSERT_EQ (bill.has_value(), c.hasRecord) << c.xml;

        // Without a record there is no first entry to compare.
        if (!bill)
            continue;

        EXPECT_EQ (bill->creationDate, c.creationDate) << c.xml;
        EXPECT_EQ (bill->files[0].file.getFullPathName(), c.file) << c.xml;
        EXPECT_EQ (bill->files[0].modTime, c.modTime) << c.xml;
    }
}

TEST (AnalyzeBill, MakeForRecordsModificationTimes)
{
    TemporaryHome home;
    const auto file = home.scratch().getChildFile ("take.wav");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("audio");
    // Months count from 0 in juce::Time, so this is 2 January. Whole seconds keep the comparison
    // exact on file systems that store no finer time.
    const auto when = juce::Time (2024, 0, 2, 3, 4, 5);
    ASSERT_TRUE (file.setLastModificationTime (when));

    const auto bill = AnalyzeBill::makeFor ({file.getFullPathName(), home.scratch().getChildFile ("missing.wav").getFullPathName()});
    ASSERT_EQ (bill.files.size(), 2);
    EXPECT_EQ (bill.files[0].modTime, when.toMilliseconds());
    // A path without a file still gets its entry, so the entries stay in step with the paths
    // passed in.
    EXPECT_EQ (bill.files[1].modTime, 0);
    EXPECT_GT (bill.creationDate, 0);
}
