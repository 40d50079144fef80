#include <juce_gui_basics/juce_gui_basics.h>

// JUCE installs its X error handler, which ignores errors, only inside a standalone
// application. Without it, Xlib's default handler ends the test program at the first
// harmless error: Xvfb runs without a window manager, so JUCE asks for window-manager
// properties through atoms that do not exist. Declaring an application (never created)
// makes the test program count as one.
namespace
{
juce::JUCEApplicationBase* createNoApplication() { return nullptr; }

[[maybe_unused]] const bool declaredStandalone = []
{
    juce::JUCEApplicationBase::createInstance = &createNoApplication;
    return true;
}();
} // namespace
