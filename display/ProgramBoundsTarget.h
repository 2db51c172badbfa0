#pragma once

#include <juce_graphics/juce_graphics.h>

/** A component that takes the bounds the program's own sizing gives it (applyBounds) itself,
    rather than through a plain setBounds: a top-level window whose window manager answers each
    request later, and which tells those answers from the moves the user makes. Message thread. */
class ProgramBoundsTarget
{
public:
    virtual ~ProgramBoundsTarget() = default;

    /** Takes these bounds (as setBounds would) as the program's own. */
    virtual void takeProgramBounds (juce::Rectangle<int> bounds) = 0;
};
