#include "app/shell/SonorellApp.h"

// The program's entry point: JUCE builds the application object, runs initialise, the
// message loop and shutdown.
START_JUCE_APPLICATION (sonorell::SonorellApp)
