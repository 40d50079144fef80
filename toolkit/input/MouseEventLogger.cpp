#include "toolkit/input/MouseEventLogger.h"

namespace quorix
{
namespace
{
    juce::String describeInputType (juce::MouseInputSource::InputSourceType type)
    {
        switch (type)
        {
            case juce::MouseInputSource::InputSourceType::mouse:
                return "mouse";
            case juce::MouseInputSource::InputSourceType::touch:
                return "touch";
            case juce::MouseInputSource::InputSourceType::pen:
                return "pen";
        }

        return "unknown";
    }
} // namespace

void MouseEventLogger::logMouseDown (const juce::MouseEvent& e) { describeEvent (e, "down ", nullptr); }
void MouseEventLogger::logMouseDrag (const juce::MouseEvent& e) { describeEvent (e, "drag ", nullptr); }
void MouseEventLogger::logMouseUp (const juce::MouseEvent& e) { describeEvent (e, "up   ", nullptr); }
void MouseEventLogger::logDoubleClick (const juce::MouseEvent& e) { describeEvent (e, "doubleclick", nullptr); }

void MouseEventLogger::logMouseWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    describeEvent (e, "wheel", &wheel);
}

void MouseEventLogger::describeEvent (const juce::MouseEvent& e, const juce::String& kind,
                                      const juce::MouseWheelDetails* wheel)
{
    juce::String line;
    line << juce::String (e.eventTime.toMilliseconds()) << " " << describeInputType (e.source.getType()) << "["
         << e.source.getIndex() << "] " << kind << ";"
         << " pos (" << e.getPosition().toString() << ");"
         << " mods " << e.mods.getRawFlags() << ";"
         << (e.mouseWasDraggedSinceMouseDown() ? " dragged; " : " clicked; ")
         << " pressed " << e.getLengthOfMousePress() << " ms;";

    if (wheel != nullptr)
    {
        line << " delta (" << juce::String (wheel->deltaX) << ", " << juce::String (wheel->deltaY) << ");";

        if (wheel->isInertial)
            line << " inertial;";
        if (wheel->isReversed)
            line << " reversed;";
        if (wheel->isSmooth)
            line << " smooth;";
    }

    log (line);
}
} // namespace quorix
