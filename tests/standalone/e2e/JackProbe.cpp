// deepcut-jack-probe: a JACK client of the end-to-end tests. It finds the application's ports,
// plays a recording into the application's first input and records its first two outputs, in
// freewheel mode so the comparison stays exact however loaded the machine is.
//
//   deepcut-jack-probe IN.f32 OUT.f32 [TAIL_SAMPLES [IN_PORT OUT_PORT_1 OUT_PORT_2]]
//
// IN.f32 holds mono 32-bit float samples; OUT.f32 receives interleaved stereo 32-bit floats,
// TAIL_SAMPLES (default 8192) longer than the input, recorded from the moment playback starts.
// The ports it plays into and records from are found by their short names, "in_1", "out_1" and
// "out_2" (the application's) unless others are given (a plugin host names them its own way).
// Exit status 0 on success, 1 with a message on stderr otherwise.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* clientName = "deepcut-probe";
// How long the application gets to open its device and show its ports.
constexpr auto appPortsTimeout = std::chrono::seconds (30);
// After connecting, the application may restart its callback (JUCE does on port changes).
constexpr auto settleTime = std::chrono::milliseconds (500);
constexpr auto runTimeout = std::chrono::seconds (60);
constexpr int defaultTailSamples = 8192;

struct Probe
{
    jack_port_t* play = nullptr;
    jack_port_t* record[2] {};
    std::vector<float> input;
    std::vector<float> recorded; // interleaved stereo
    size_t totalFrames = 0;
    size_t position = 0;
    std::atomic<bool> running { false };
    std::atomic<bool> finished { false };
    std::atomic<bool> shutDown { false };
};

void serverShutDown (void* argument)
{
    static_cast<Probe*> (argument)->shutDown.store (true);
}

int process (jack_nframes_t numFrames, void* argument)
{
    auto& probe = *static_cast<Probe*> (argument);
    auto* out = static_cast<float*> (jack_port_get_buffer (probe.play, numFrames));
    const float* in[2] = { static_cast<const float*> (jack_port_get_buffer (probe.record[0], numFrames)),
                           static_cast<const float*> (jack_port_get_buffer (probe.record[1], numFrames)) };

    for (jack_nframes_t i = 0; i < numFrames; ++i)
    {
        const auto active = probe.running.load (std::memory_order_relaxed) && probe.position < probe.totalFrames;
        out[i] = active && probe.position < probe.input.size() ? probe.input[probe.position] : 0.0f;

        if (active)
        {
            probe.recorded[2 * probe.position] = in[0][i];
            probe.recorded[2 * probe.position + 1] = in[1][i];

            if (++probe.position == probe.totalFrames)
                probe.finished.store (true);
        }
    }

    return 0;
}

bool fail (const std::string& message)
{
    std::fprintf (stderr, "deepcut-jack-probe: %s\n", message.c_str());
    return false;
}

// The application's port with the given short name ("in_1", "out_1"): the first port of that name
// that belongs to neither this probe nor the server's own "system" client.
std::string findAppPort (jack_client_t* client, const char* shortName)
{
    std::string found;

    if (const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0))
    {
        for (size_t i = 0; ports[i] != nullptr && found.empty(); ++i)
        {
            const std::string name (ports[i]);
            const auto colon = name.find (':');
            const auto owner = name.substr (0, colon);

            if (owner != clientName && owner != "system" && name.substr (colon + 1) == shortName)
                found = name;
        }

        jack_free (ports);
    }

    return found;
}

struct PortNames
{
    std::string input = "in_1", outputLeft = "out_1", outputRight = "out_2";
};

bool run (const char* inputPath, const char* outputPath, size_t tailSamples, const PortNames& portNames)
{
    Probe probe;

    if (auto* file = std::fopen (inputPath, "rb"))
    {
        float sample = 0.0f;
        while (std::fread (&sample, sizeof (float), 1, file) == 1)
            probe.input.push_back (sample);
        std::fclose (file);
    }

    if (probe.input.empty())
        return fail ("no samples in " + std::string (inputPath));

    probe.totalFrames = probe.input.size() + tailSamples;
    probe.recorded.assign (2 * probe.totalFrames, 0.0f);

    jack_status_t status {};
    auto* client = jack_client_open (clientName, JackNoStartServer, &status);

    if (client == nullptr)
        return fail ("cannot reach the JACK server");

    probe.play = jack_port_register (client, "play", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    probe.record[0] = jack_port_register (client, "rec_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.record[1] = jack_port_register (client, "rec_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, &probe);
    jack_on_shutdown (client, serverShutDown, &probe);

    auto succeeded = probe.play != nullptr && probe.record[0] != nullptr && probe.record[1] != nullptr
                     && jack_activate (client) == 0;

    std::string appIn, appOutLeft, appOutRight;
    const auto portsDeadline = std::chrono::steady_clock::now() + appPortsTimeout;

    while (succeeded && (appIn.empty() || appOutLeft.empty() || appOutRight.empty()))
    {
        if (std::chrono::steady_clock::now() > portsDeadline)
        {
            succeeded = fail ("the application's JACK ports did not appear");
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        appIn = findAppPort (client, portNames.input.c_str());
        appOutLeft = findAppPort (client, portNames.outputLeft.c_str());
        appOutRight = findAppPort (client, portNames.outputRight.c_str());
    }

    if (succeeded)
    {
        succeeded = jack_connect (client, jack_port_name (probe.play), appIn.c_str()) == 0
                    && jack_connect (client, appOutLeft.c_str(), jack_port_name (probe.record[0])) == 0
                    && jack_connect (client, appOutRight.c_str(), jack_port_name (probe.record[1])) == 0;

        if (! succeeded)
            fail ("cannot connect to the application's ports");
    }

    if (succeeded)
    {
        std::this_thread::sleep_for (settleTime);
        jack_set_freewheel (client, 1);
        probe.running.store (true);

        const auto runDeadline = std::chrono::steady_clock::now() + runTimeout;

        while (! probe.finished.load() && ! probe.shutDown.load() && std::chrono::steady_clock::now() < runDeadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        if (! probe.shutDown.load())
            jack_set_freewheel (client, 0);

        if (probe.shutDown.load())
            succeeded = fail ("the server shut the probe out");
        else if (! probe.finished.load())
            succeeded = fail ("the recording did not finish in time (" + std::to_string (probe.position) + " of " + std::to_string (probe.totalFrames) + " frames)");
    }

    jack_deactivate (client);
    jack_client_close (client);

    if (! succeeded)
        return false;

    auto* file = std::fopen (outputPath, "wb");

    if (file == nullptr)
        return fail ("cannot write " + std::string (outputPath));

    const auto written = std::fwrite (probe.recorded.data(), sizeof (float), probe.recorded.size(), file);
    return (std::fclose (file) == 0 && written == probe.recorded.size()) || fail ("short write");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3 || (argc > 4 && argc != 7))
    {
        std::fprintf (stderr, "usage: deepcut-jack-probe IN.f32 OUT.f32 [TAIL_SAMPLES [IN_PORT OUT_PORT_1 OUT_PORT_2]]\n");
        return 1;
    }

    const auto tail = argc > 3 ? (size_t) std::strtoul (argv[3], nullptr, 10) : (size_t) defaultTailSamples;
    PortNames portNames;

    if (argc == 7)
        portNames = { argv[4], argv[5], argv[6] };

    return run (argv[1], argv[2], tail, portNames) ? 0 : 1;
}
