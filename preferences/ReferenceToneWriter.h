#pragma once

#include <juce_core/juce_core.h>

/** Writes reference-tone files: ten seconds of a sine at a fixed level, the same on the left and the
    right channel of a stereo WAV file with integer samples, for calibrating a signal chain and the
    meters. The calibration page's dialog asks for the choices and the file; the writing itself runs
    here, without any window.

    The tone is the framework's tone generator (phase 0, growing by 2 pi f / fs per frame, the sine
    rounded to single precision before the amplitude is applied) with the amplitude of
    getAmplitude(); the framework's WAV writer turns each sample s into round (s * (2^31 - 1)) and
    keeps its top bits, so even a 0 dBFS tone stays one step below the largest positive sample.

    A file is either written completely or not at all: the samples go into a new file beside the
    target, which is flushed to the disk and only then renamed over the target (FileReplacer). A
    failed or short write (a full disk, a size limit) or a failed rename removes the new file,
    leaves an existing target as it was, and is reported with its reason. Any thread; no state. */
class ReferenceToneWriter
{
public:
    /** What a file holds. The defaults are the dialog's first choices: -18 dBFS, 1 kHz, 48 kHz,
        16 bits. */
    struct Options
    {
        int levelDb = -18;        ///< level of the sine's crest, dB relative to full scale
        int frequencyHz = 1000;   ///< positive
        int sampleRateHz = 48000; ///< positive
        int bitsPerSample = 16;   ///< 16 or 24
    };

    enum class Outcome
    {
        written,    ///< the target holds the whole file
        cannotOpen, ///< no file could be created beside the target (folder missing, not writable, ...),
                    ///< or a folder or a symbolic link stands in the target's place
        writeFailed ///< the samples or the header did not all reach the disk, or the rename failed
    };

    struct Result
    {
        Outcome outcome = Outcome::written;
        juce::String reason; ///< why it failed, as the system words it; empty when written

        bool wasWritten() const noexcept { return outcome == Outcome::written; }

        /** The text of the dialog's message box: "Couldn't write to that file..." or "An error
            occurred while trying to write to the file...", followed by the reason. Empty when
            written. */
        juce::String getMessageText() const;
    };

    static constexpr int numChannels = 2;
    static constexpr int durationSeconds = 10;
    static constexpr int framesPerBlock = 2048;
    static constexpr int streamBufferBytes = 65536;

    /** The title of the dialog's message boxes about writing. */
    static constexpr const char* messageTitle = "Create Reference Tones";

    /** 10^(levelDb / 20) * (2^(b - 1) - 1) / 2^(b - 1) in single precision: the second factor
        (32767 / 32768 at 16 bits, 8388607 / 8388608 at 24) keeps a 0 dBFS crest below the
        clipping limit. */
    static float getAmplitude (int levelDb, int bitsPerSample);

    /** Ten seconds of frames at the sample rate. */
    static juce::int64 getNumFrames (int sampleRateHz) noexcept { return juce::int64 (durationSeconds) * sampleRateHz; }

    /** Writes the tone file at target, replacing an existing file only through the final rename
        (the caller asks before replacing). Options outside their ranges are refused before anything
        is created. Blocks until the file is on the disk. */
    static Result write (const juce::File& target, const Options& options);
};
