#include "core/settings/SessionText.h"

#include "core/profiles/ProcessingProfile.h"
#include "core/settings/XmlTreeText.h"

namespace
{
// A job's text without its profile's: its names, stream, results and record (about 1 KB;
// more with many over-shoots).
constexpr size_t bytesPerJobBesideItsProfile = 2048;
} // namespace

SessionText::SessionText (const JobList& jobList)
{
    // One consistent picture of the list: taken under its lock in a single call.
    for (auto& job : jobList.getSharedJobs())
    {
        if (job->isWatchFolderJob())
            continue;

        estimatedBytes += bytesPerJobBesideItsProfile;

        if (const auto profile = job->getProfile())
            estimatedBytes += profileText (profile, "ProcessingProfile").getSize();

        jobs.push_back (std::move (job));
    }
}

const juce::MemoryBlock& SessionText::profileText (const std::shared_ptr<const ProcessingProfile>& profile, const juce::String& tag) const
{
    auto& text = profileTexts[profile];

    if (text.isEmpty())
    {
        juce::XmlElement element (tag);
        profile->writeToXml (element);
        juce::MemoryOutputStream written (text, false);
        XmlTreeText::write (element, written);
    }

    return text;
}

void SessionText::write (juce::OutputStream& out) const
{
    for (size_t k = 0; k < jobs.size(); ++k)
    {
        juce::XmlElement element ("job" + juce::String ((juce::int64)k));
        const auto profile = jobs[k]->toXmlWithEmptyProfile (element);

        if (profile == nullptr)
        {
            XmlTreeText::write (element, out);
            continue;
        }

        // The element the job left empty for its profile: a fresh element's only one so named.
        const auto* emptyProfile = element.getChildByName ("ProcessingProfile");
        const auto& text = profileText (profile, emptyProfile->getTagName());

        const auto writeProfile = [emptyProfile, &text] (const juce::XmlElement& child, juce::OutputStream& o)
        {
            if (&child != emptyProfile)
                return false;

            o.write (text.getData(), text.getSize());
            return true;
        };

        XmlTreeText::write (element, out, writeProfile);
    }
}
