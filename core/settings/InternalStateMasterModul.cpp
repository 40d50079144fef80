#include "core/settings/InternalStateMasterModul.h"

#include "core/settings/ApplicationSettings.h"
#include "core/settings/Session.h"
#include "core/settings/SettingsFileWriter.h"
#include "core/settings/StoredFolders.h"
#include "core/settings/XmlTreeText.h"
#include "toolkit/support/Utf8Text.h"

#include <cstring>
#include <utility>

namespace
{
/** The text of a tree with the stored jobs left out: the session is never read back, and
    the jobs of a long list (hundreds of megabytes) would take seconds and a gigabyte to
    parse at every start. The "Session" element is the only one of its name, and its text
    holds no "<" but those of its children's tags (JUCE writes "<" in values as "&lt;"). */
juce::String withoutStoredJobs (const juce::String& text)
{
    const juce::String startTag ("<" + juce::String (Session::moduleName));

    for (int from = 0;;)
    {
        const auto start = text.indexOf (from, startTag);

        if (start < 0)
            return text;

        const auto after = text[start + startTag.length()];
        from = start + startTag.length();

        // Another element whose name begins the same way.
        if (after != '>' && after != ' ' && after != '/')
            continue;

        const auto startTagEnd = text.indexOfChar (start, '>');

        if (startTagEnd < 0 || text[startTagEnd - 1] == '/')
            return text;

        const auto end = text.indexOf (startTagEnd, "</" + juce::String (Session::moduleName) + ">");

        if (end < 0)
            return text;

        return text.substring (0, startTagEnd + 1) + text.substring (end);
    }
}

/** The tree stored under the key, or null. A damaged file can hold text that is not UTF-8,
    which JUCE's XML parser reads past the end of; such text is no tree. */
std::unique_ptr<juce::XmlElement> readTree (const juce::PropertiesFile& file, const juce::String& key)
{
    const auto text = file.getValue (key);

    if (!quorix::Utf8Text::isWellFormed (text.toRawUTF8(), std::strlen (text.toRawUTF8())))
        return nullptr;

    return juce::parseXML (withoutStoredJobs (text));
}
} // namespace

InternalStateMasterModul::InternalStateMasterModul (ApplicationSettings* applicationSettings,
                                                    const juce::String& moduleName)
    : InternalStateModul (moduleName)
    , appSettings (applicationSettings)
{
    startTimer (saveIntervalMs);
}

InternalStateMasterModul::~InternalStateMasterModul()
{
    stopTimer();
}

void InternalStateMasterModul::stateChanged (const juce::String&)
{
    saveState();
}

bool InternalStateMasterModul::acceptLoadedState (const juce::XmlElement&)
{
    return true;
}

void InternalStateMasterModul::loadState()
{
    if (appSettings == nullptr)
        return;

    auto* userSettings = appSettings->getUserSettings();

    if (userSettings == nullptr)
        return;

    const juce::ScopedValueSetter<bool> restoring (treeLoading, true);

    auto tree = readTree (*userSettings, getName());

    if (tree == nullptr || !acceptLoadedState (*tree))
    {
        // A file we cannot use (unreadable, truncated, or without a usable tree) is still
        // the user's: keep it before the current state replaces it.
        if (userSettings->getFile().existsAsFile())
            appSettings->keepUnreadableCopy();

        writeTree();
        tree = readTree (*userSettings, getName());
    }

    if (tree != nullptr)
    {
        if (const auto unusable = StoredFolders::replaceUnusable (*tree); !unusable.isEmpty())
            tellUser (unusable.joinIntoString ("\n"));

        restoreTree (*tree);
    }

    treeLoaded = true;

    if (std::exchange (treeSaveHeld, false))
        writeTree();
}

void InternalStateMasterModul::saveState()
{
    // Until the tree is fully restored, a save would write defaults or a half-restored
    // tree over the stored one; hold it until loadState has finished.
    if (treeLoading || !treeLoaded)
    {
        treeSaveHeld = true;
        return;
    }

    writeTree();
}

void InternalStateMasterModul::timerCallback()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        if (app->isInitialising())
            return;

    if (treeLoaded && !treeLoading)
        writeTree();
}

void InternalStateMasterModul::writeTree()
{
    if (appSettings == nullptr)
        return;

    auto* userSettings = appSettings->getUserSettings();

    if (userSettings == nullptr)
        return;

    juce::XmlElement tree (getName());
    TextChildrenOfElements textChildren;
    storeTreeForText (tree, textChildren);

    // A folder written as another one would be used as that folder at the next start.
    if (const auto replaced = StoredFolders::replaceUnusable (tree).joinIntoString ("\n"); replaced.isNotEmpty())
        if (replaced != std::exchange (lastFoldersReplaced, replaced))
            tellUser (replaced);

    // The value PropertiesFile::setValue makes of the tree, with the children some modules
    // write straight as text (the stored jobs) in their places.
    userSettings->setValue (getName(), treeText (tree, textChildren));

    // The file saves itself at each change and says only whether it could; what is still
    // unsaved (now or from an earlier change) is written again here, with its cause.
    if (!userSettings->needsToBeSaved())
        return;

    const auto written = SettingsFileWriter::write (*userSettings);

    if (written.wasOk())
    {
        userSettings->setNeedsToBeSaved (false);
        lastSaveFailure.clear();
        return;
    }

    if (written.getErrorMessage() != std::exchange (lastSaveFailure, written.getErrorMessage()))
        tellUser (written.getErrorMessage());
}

juce::String InternalStateMasterModul::treeText (const juce::XmlElement& tree, const TextChildrenOfElements& textChildren)
{
    XmlTreeText::Text text;
    size_t estimatedBytes = 64 * 1024;

    for (const auto& entry : textChildren)
        estimatedBytes += entry.second.estimatedBytes;

    text.reserve (estimatedBytes);
    XmlTreeText::WriteInstead writeInstead;
    writeInstead = [&textChildren, &writeInstead] (const juce::XmlElement& element, juce::OutputStream& out)
    {
        const auto found = textChildren.find (&element);

        if (found == textChildren.end())
            return false;

        const auto& children = found->second;
        XmlTreeText::writeStartTag (element, out);
        out.writeByte ('>');
        int index = 0;

        for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (index++ == children.position)
                children.write (out);

            XmlTreeText::write (*child, out, writeInstead);
        }

        if (index <= children.position)
            children.write (out);

        out.write ("</", 2);
        out << element.getTagName();
        out.writeByte ('>');
        return true;
    };

    XmlTreeText::write (tree, text, writeInstead);
    return text.toString();
}

void InternalStateMasterModul::tellUser (const juce::String& text)
{
    juce::Logger::writeToLog (text);

    if (problemReporter)
        problemReporter (text);
}
