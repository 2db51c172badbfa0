#include "SpeechTestSignals.h"

#include "framework/vector/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

using tenvar::MathConstants;

namespace speechtest
{

namespace
{
std::uint32_t le32 (const unsigned char* p)
{
    return static_cast<std::uint32_t> (p[0]) | static_cast<std::uint32_t> (p[1]) << 8 |
           static_cast<std::uint32_t> (p[2]) << 16 | static_cast<std::uint32_t> (p[3]) << 24;
}
std::uint16_t le16 (const unsigned char* p)
{
    return static_cast<std::uint16_t> (p[0] | p[1] << 8);
}
} // namespace

std::vector<float> readWav16Mono (const std::string& path, std::uint32_t& sampleRate)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return {};
    std::size_t pos = 12;
    bool formatOk = false;
    while (pos + 8 <= bytes.size())
    {
        const std::uint32_t chunkSize = le32 (bytes.data() + pos + 4);
        const unsigned char* body = bytes.data() + pos + 8;
        if (pos + 8 + chunkSize > bytes.size())
            return {};
        if (std::memcmp (bytes.data() + pos, "fmt ", 4) == 0 && chunkSize >= 16)
        {
            formatOk = le16 (body) == 1 && le16 (body + 2) == 1 && le16 (body + 14) == 16;
            sampleRate = le32 (body + 4);
        }
        else if (std::memcmp (bytes.data() + pos, "data", 4) == 0 && formatOk)
        {
            std::vector<float> x (chunkSize / 2);
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] = static_cast<float> (static_cast<std::int16_t> (le16 (body + 2 * i))) / 32768.0f;
            return x;
        }
        pos += 8 + chunkSize + (chunkSize & 1u);
    }
    return {};
}

std::vector<float> speechFixture16k()
{
    std::uint32_t rate = 0;
    auto x = readWav16Mono (std::string (QV_SPEECH_FIXTURE_DIR) + "/speech_16k.wav", rate);
    if (rate != 16000)
        x.clear();
    return x;
}

std::vector<float> sustainedChord (double sampleRateHz, double seconds)
{
    const double fundamentals[] = {220.0, 277.18, 329.63, 440.0};
    const auto n = static_cast<std::size_t> (seconds * sampleRateHz);
    std::vector<float> x (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / sampleRateHz;
        double v = 0.0;
        for (double f : fundamentals)
            for (int h = 1; h <= 4; ++h)
                v += 0.05 / h * std::sin (2.0 * MathConstants<double>::pi * f * h * t);
        x[i] = static_cast<float> (v);
    }
    return x;
}

Engine::Engine (std::uint32_t sampleRateHz, std::uint32_t frameLength)
{
    const std::uint64_t size = speechDetectorGetStateSize (sampleRateHz, frameLength);
    if (size == 0)
        throw std::invalid_argument ("unsupported engine set-up");
    storage.resize (static_cast<std::size_t> ((size + sizeof (std::max_align_t) - 1) / sizeof (std::max_align_t)));
    if (speechDetectorInit (storage.data(), size, sampleRateHz, frameLength) != 0)
        throw std::runtime_error ("engine init failed");
}

int Engine::process (const float* samples, std::size_t count)
{
    return speechDetectorProcess (storage.data(), samples, static_cast<std::uint32_t> (count));
}

std::vector<int> Engine::processInChunks (const std::vector<float>& x, std::size_t chunk)
{
    std::vector<int> decisions;
    for (std::size_t pos = 0; pos < x.size(); pos += chunk)
    {
        const std::size_t n = std::min (chunk, x.size() - pos);
        decisions.push_back (process (x.data() + pos, n));
    }
    return decisions;
}

} // namespace speechtest
