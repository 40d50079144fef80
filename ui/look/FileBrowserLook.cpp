#include "ui/look/FileBrowserLook.h"

namespace sonorell
{
FileBrowserLayout computeFileBrowserLayout (int width, int height, bool hasPreview, bool hasFileList)
{
    const auto box = [] (int x, int y, int w, int h)
    { return juce::Rectangle<int> (x, y, juce::jmax (0, w), juce::jmax (0, h)); };

    FileBrowserLayout layout;
    auto contentWidth = width - 16;

    if (hasPreview)
    {
        const auto third = contentWidth / 3;
        layout.preview = box (contentWidth - third + 8, 0, third, height);
        contentWidth -= third + 4;
    }

    layout.currentPathBox = box (8, 4, contentWidth - 56, 22);
    layout.goUpButton = box (contentWidth - 42, 4, 50, 22);

    auto below = 30;
    if (hasFileList)
    {
        layout.fileList = box (8, 30, contentWidth, height - 60);
        below = layout.fileList.getBottom() + 4;
    }

    layout.filenameBox = box (58, below, contentWidth - 50, 22);
    return layout;
}

juce::String shortenFileNameForRow (const juce::String& name, bool isDirectory, float availableWidth,
                                    const juce::Font& font)
{
    // Blanks are measured as "_", which is wider, so a name never ends up wider than its row.
    return shortenFileNameForRow (name, isDirectory, availableWidth,
                                  std::ceil (font.getStringWidthFloat (name.replaceCharacter (' ', '_'))));
}

juce::String shortenFileNameForRow (const juce::String& name, bool isDirectory, float availableWidth,
                                    float measuredWidth)
{
    if (measuredWidth <= 0.0f)
        return name;

    const auto ratio = availableWidth / measuredWidth;
    const auto length = name.length();
    const auto excess = length - (int)((float)length * ratio);
    if (ratio >= 1.0f || excess == 0)
        return name;

    const auto lastDot = isDirectory ? -1 : name.lastIndexOfChar ('.');
    const auto keepFromBase = lastDot - 3 - excess;
    if (lastDot >= 0 && keepFromBase >= 0)
        return name.substring (0, keepFromBase) + "..." + name.substring (lastDot);

    // No extension worth keeping (a directory, no dot, or a base shorter than the cut):
    // the name loses its end.
    return name.substring (0, juce::jmax (0, length - 3 - excess)) + "...";
}
} // namespace sonorell
