#!/bin/sh
# Makes speech_16k.wav: a few seconds of synthetic English speech at 16 kHz, 16-bit mono.
# Needs Debian's espeak-ng and python3-scipy. espeak-ng writes 22050 Hz; the polyphase
# resampler of scipy brings it to 16 kHz (320/441).
set -e
here=$(dirname "$0")
tmp=$(mktemp -d)
espeak-ng -v en -s 150 -w "$tmp/speech_22k.wav" \
  "The quick brown fox jumps over the lazy dog. A meter that listens for dialogue should hear \
this sentence as speech, from the first word to the last, and keep measuring while the voice goes on."
/usr/bin/python3 - "$tmp/speech_22k.wav" "$here/speech_16k.wav" <<'PY'
import sys
import numpy as np
from scipy.io import wavfile
from scipy.signal import resample_poly
rate, x = wavfile.read(sys.argv[1])
assert rate == 22050
y = resample_poly(x.astype(np.float64), 320, 441)
y = np.clip(np.round(y), -32768, 32767).astype(np.int16)
wavfile.write(sys.argv[2], 16000, y)
print("%s: %d samples, %.2f s" % (sys.argv[2], len(y), len(y) / 16000.0))
PY
rm -r "$tmp"
