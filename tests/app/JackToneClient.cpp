// A JACK client that plays a sine on two output ports until it is told to end (SIGTERM or SIGINT).
//   jack_tone_client <client name> <peak amplitude> <frequency Hz> <file written once it plays>
// It waits up to five seconds for the server (named by $JACK_DEFAULT_SERVER) to accept it.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
jack_port_t* ports[2]{};
double amplitude = 0.0, phaseStep = 0.0, phase = 0.0;

int process (jack_nframes_t numFrames, void*)
{
    auto* left = static_cast<float*> (jack_port_get_buffer (ports[0], numFrames));
    auto* right = static_cast<float*> (jack_port_get_buffer (ports[1], numFrames));
    for (jack_nframes_t i = 0; i < numFrames; ++i)
    {
        left[i] = right[i] = static_cast<float> (amplitude * std::sin (phase));
        phase = std::fmod (phase + phaseStep, 2.0 * M_PI);
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s <client name> <peak amplitude> <frequency Hz> <ready file>\n", argv[0]);
        return 2;
    }

    sigset_t endSignals;
    sigemptyset (&endSignals);
    sigaddset (&endSignals, SIGTERM);
    sigaddset (&endSignals, SIGINT);
    pthread_sigmask (SIG_BLOCK, &endSignals, nullptr); // JACK's threads inherit the mask

    jack_client_t* client = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (client == nullptr && std::chrono::steady_clock::now() < end)
    {
        jack_status_t status{};
        client = jack_client_open (argv[1], JackNoStartServer, &status);
        if (client == nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    if (client == nullptr)
    {
        std::fprintf (stderr, "no JACK server\n");
        return 1;
    }

    amplitude = std::atof (argv[2]);
    phaseStep = 2.0 * M_PI * std::atof (argv[3]) / jack_get_sample_rate (client);
    ports[0] = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    ports[1] = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, nullptr);
    if (ports[0] == nullptr || ports[1] == nullptr || jack_activate (client) != 0)
        return 1;

    if (FILE* ready = std::fopen (argv[4], "w"))
        std::fclose (ready);

    int signalNumber = 0;
    sigwait (&endSignals, &signalNumber);
    jack_client_close (client);
    return 0;
}
