// The program's entry: the framework's main creates the application object and runs its message loop.
#include "app/LevelMeterApp.h"

START_JUCE_APPLICATION (LevelMeterApp)
