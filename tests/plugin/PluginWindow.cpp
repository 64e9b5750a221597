// deepcut-plugin-window READY_FILE
//
// Shows the build folder's VST3 plugin with its editor in a host's window, as a DAW does: loads
// it through JUCE's hosting, switches the down-tune and the tuner on through the host's
// parameters, plays a bass line through it on an audio thread of its own at the pace of a 48 kHz
// device, and opens its editor in a window. Once the window has been on screen for a moment it
// writes the window's and the editor's screen bounds to READY_FILE ("x y width height", one line
// each). It runs until it is ended by a signal.
//
// VST3 only: JUCE 7.0.5's LV2 host leaves the X window it embeds an LV2 editor in 1 pixel wide on
// Linux; the tests show the LV2 editor in jalv instead, which embeds it as Ardour does.

#include "PluginHostSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// Long enough for the editor's meters and tuner to show the bass, at their 30 Hz refresh.
constexpr int settleMs = 2000;
constexpr int windowLeft = 40, windowTop = 40;

using namespace PluginHostSupport;

// Plays a bass line through the plugin in a loop, a block every 256 samples' worth of time.
class AudioThread final
{
public:
    explicit AudioThread (juce::AudioPluginInstance& pluginToPlay)
        : driver (pluginToPlay), line (bassLine (sampleRate, 1.2))
    {
        driver.prepare (sampleRate, blockSize);
        thread = std::thread ([this]
                              { run(); });
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        const auto period = std::chrono::microseconds ((long long) (1.0e6 * blockSize / sampleRate));
        auto next = std::chrono::steady_clock::now();
        size_t position = 0;

        while (running)
        {
            driver.process (line.data() + position, blockSize);
            position = (position + blockSize) % (line.size() - blockSize);
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    ProcessorDriver driver;
    std::vector<float> line;
    std::atomic<bool> running { true };
    std::thread thread;
};

class HostWindow final : public juce::DocumentWindow
{
public:
    HostWindow (const juce::String& title, juce::AudioProcessorEditor& editor)
        : DocumentWindow (title, juce::Colours::darkgrey, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (false);
        setContentNonOwned (&editor, true);
        setTopLeftPosition (windowLeft, windowTop);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }
};

juce::String boundsLine (juce::Rectangle<int> bounds)
{
    return juce::String (bounds.getX()) + " " + juce::String (bounds.getY()) + " " + juce::String (bounds.getWidth()) + " " + juce::String (bounds.getHeight());
}

// Writes READY_FILE once the window has settled on screen.
class Reporter final : private juce::Timer
{
public:
    Reporter (const juce::File& fileToWrite, HostWindow& windowToReport, juce::Component& editorToReport)
        : file (fileToWrite), window (windowToReport), editor (editorToReport)
    {
        startTimer (settleMs);
    }

private:
    void timerCallback() override
    {
        stopTimer();
        file.replaceWithText (boundsLine (window.getScreenBounds()) + "\n" + boundsLine (editor.getScreenBounds()) + "\n");
    }

    juce::File file;
    HostWindow& window;
    juce::Component& editor;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: deepcut-plugin-window READY_FILE\n";
        return 2;
    }

    constexpr auto format = Format::vst3;
    juce::ScopedJuceInitialiser_GUI juce;

    Host host;
    juce::String error;
    auto plugin = host.load (format, error, sampleRate, blockSize);

    if (plugin == nullptr)
    {
        std::cerr << "deepcut-plugin-window: " << error << "\n";
        return 1;
    }

    apply (format, *plugin, { { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::tunerOn, 1.0f } });

    {
        AudioThread audio (*plugin);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

        if (editor == nullptr)
        {
            std::cerr << "deepcut-plugin-window: the plugin opened no editor\n";
            return 1;
        }

        HostWindow window ("Orvane Deepcut (VST3)", *editor);
        Reporter reporter (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), window, *editor);

        juce::MessageManager::getInstance()->runDispatchLoop();
        window.clearContentComponent();
    }

    return 0;
}
