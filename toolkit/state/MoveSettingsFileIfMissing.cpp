#include "toolkit/state/MoveSettingsFileIfMissing.h"

namespace quorix
{
void moveSettingsFileIfMissing (const juce::PropertiesFile::Options& oldOptions, const juce::PropertiesFile::Options& newOptions)
{
    const auto oldFile = oldOptions.getDefaultFile();
    const auto newFile = newOptions.getDefaultFile();

    if (!oldFile.exists() || newFile.exists())
        return;

    newFile.getParentDirectory().createDirectory();
    oldFile.moveFileTo (newFile);
}
} // namespace quorix
