// A tiny JACK client that plays a steady stereo tone: the signal the live metering bench meters.
//
//     jack_tone [frequency Hz] [level dBFS] [client name]
//
// Registers two output ports, out_1 and out_2, and runs until it receives SIGINT or SIGTERM. Uses
// the server named by JACK_DEFAULT_SERVER, as every JACK client does.

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
std::atomic<bool> running{true};

struct Tone
{
    jack_port_t* ports[2] = {};
    double phase = 0.0;
    double increment = 0.0; // radians per sample
    float gain = 0.0f;
};

int process (jack_nframes_t frames, void* arg)
{
    auto& tone = *static_cast<Tone*> (arg);
    auto* left = static_cast<float*> (jack_port_get_buffer (tone.ports[0], frames));
    auto* right = static_cast<float*> (jack_port_get_buffer (tone.ports[1], frames));
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const float v = tone.gain * static_cast<float> (std::sin (tone.phase));
        left[i] = v;
        right[i] = v;
        tone.phase += tone.increment;
        if (tone.phase > 2.0 * M_PI)
            tone.phase -= 2.0 * M_PI;
    }
    return 0;
}

void stop (int)
{
    running = false;
}
} // namespace

int main (int argc, char** argv)
{
    const double frequency = argc > 1 ? std::atof (argv[1]) : 1000.0;
    const double levelDb = argc > 2 ? std::atof (argv[2]) : -18.0;
    const char* name = argc > 3 ? argv[3] : "tone";

    jack_status_t status{};
    jack_client_t* client = jack_client_open (name, JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf (stderr, "jack_tone: cannot connect to the JACK server (status 0x%x)\n", status);
        return 1;
    }

    Tone tone;
    tone.increment = 2.0 * M_PI * frequency / jack_get_sample_rate (client);
    tone.gain = static_cast<float> (std::pow (10.0, levelDb / 20.0));
    tone.ports[0] = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    tone.ports[1] = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (tone.ports[0] == nullptr || tone.ports[1] == nullptr ||
        jack_set_process_callback (client, process, &tone) != 0 || jack_activate (client) != 0)
    {
        std::fprintf (stderr, "jack_tone: cannot set up the ports\n");
        jack_client_close (client);
        return 1;
    }

    std::signal (SIGINT, stop);
    std::signal (SIGTERM, stop);
    while (running)
        usleep (100000); // a signal between the check and a pause () would be missed

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
