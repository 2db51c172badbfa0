#pragma once

/** How many rounds a test makes of an action that it repeats to catch a rare race (opening and
    closing an editor and its preferences, starting the program): `rounds` in the ordinary build.
    Under a sanitizer each round takes several times the processor time, and what the sanitizer
    adds (a bad access, a leak, undefined behaviour) shows in the first rounds; the ordinary
    build's run of the same test, in the same CI run, makes every round. A fifth of them there,
    at least three. */
constexpr int raceRounds (int rounds)
{
#if QV_SANITIZED
    return rounds / 5 > 3 ? rounds / 5 : 3;
#else
    return rounds;
#endif
}
