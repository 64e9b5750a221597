// orvane-deepcut-render: runs recorded bass tracks through the channel strip offline, exactly as
// the desktop app's audio engine drives the processor, and writes the stereo results lined up
// with the recordings. This is how a player reamps a DI recording, and how the tests and
// benchmarks drive the whole chain on real audio.
//
// Everything that can be checked is checked before anything is written: the command line, every
// input's header, the state file and every output path. Several inputs render side by side, one
// per core; an input that fails, fails alone.

#include "files/AppFolders.h"
#include "files/SmallFile.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/PresetLibrary.h"
#include "tools/CommandLine.h"
#include "tools/InterruptCleanup.h"
#include "tools/OutputFiles.h"
#include "tools/RenderJob.h"
#include "tools/RenderOptions.h"
#include "tools/WavInput.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace
{
// Only a render long enough to make someone wait gets a progress line.
constexpr double progressLineMinimumSeconds = 5.0;
constexpr int progressBarWidth = 40;
// How often the main thread looks at the renders and redraws the progress line.
constexpr auto pollInterval = std::chrono::milliseconds (100);

// Messages to the player, one line each, and the one progress line on a terminal, which a
// message moves down rather than breaks.
class Console final
{
public:
    explicit Console (bool showProgress)
        : progressShown (showProgress) {}

    ~Console()
    {
        if (drawn)
            std::fputs ("\n", stderr);
    }

    void message (const juce::String& text)
    {
        clearProgress();
        std::fprintf (stderr, "orvane-deepcut-render: %s\n", text.toRawUTF8());
        redraw();
    }

    void progress (double fraction, int filesDone, int files)
    {
        if (! progressShown)
            return;

        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        const auto filled = juce::jlimit (0, progressBarWidth, (int) (fraction * progressBarWidth));
        auto text = "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", progressBarWidth - filled) + "] "
                    + juce::String (percent).paddedLeft (' ', 3) + "%";

        if (files > 1)
            text << "  " << filesDone << " of " << files << " files";

        if (text == line)
            return;

        line = text;
        redraw();
    }

private:
    void clearProgress()
    {
        if (drawn)
            std::fprintf (stderr, "\r%s\r", juce::String::repeatedString (" ", line.length()).toRawUTF8());

        drawn = false;
    }

    void redraw()
    {
        if (! progressShown || line.isEmpty())
            return;

        std::fprintf (stderr, "\r%s", line.toRawUTF8());
        std::fflush (stderr);
        drawn = true;
    }

    bool progressShown;
    bool drawn = false;
    juce::String line;
};

// Reads a state file, a device or a pipe included, but never more than a state can be: a
// larger one is refused after maximumStateBlobBytes + 1 bytes, whatever keeps coming.
juce::MemoryBlock readStateFile (const juce::File& file)
{
    auto read = SmallFile::read (file, (size_t) ParameterLayer::maximumStateBlobBytes, SmallFile::Accepts::streamsToo);

    if (read.status == SmallFile::Status::tooLarge)
        throw RenderError { "not a usable state file: " + file.getFullPathName() + " (" + read.problem + ")" };

    if (read.status != SmallFile::Status::read)
        throw RenderError { "cannot read the state file " + file.getFullPathName() + ": " + read.problem };

    return std::move (read.data);
}

// The state every render starts from: the --state file, then each --set. Says when a value lies
// between the steps of its parameter, which keeps the nearest step, as its knob does.
juce::MemoryBlock configuredState (const RenderOptions& options, Console& console)
{
    OrvaneDeepcutAudioProcessor processor;

    if (options.stateFile != juce::File())
    {
        const auto blob = readStateFile (options.stateFile);

        if (! ParameterLayer::isUsableStateBlob (blob.getData(), (int) blob.getSize()))
            throw RenderError { "not a usable state file: " + options.stateFile.getFullPathName() };

        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    for (const auto& [spec, value] : options.settings)
    {
        processor.parameters.setRealValue (spec->id, value);
        const auto taken = processor.parameters.getRealValue (spec->id);

        if (std::abs (taken - value) > 1.0e-3f * spec->interval)
            console.message ("note: " + juce::String (spec->id) + " moves in steps of " + juce::String (spec->interval)
                             + ": " + juce::String (value) + " is set to " + juce::String (taken, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."));
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// The timed changes as the jobs apply them: each preset found by name and read once. Throws a
// RenderError naming a preset that is not there, with the nearest names.
std::vector<RenderJob::Change> timedChanges (const RenderOptions& options)
{
    const PresetLibrary library (AppFolders::presets());
    std::vector<RenderJob::Change> changes;

    for (const auto& timed : options.changes)
    {
        RenderJob::Change change;
        change.seconds = timed.seconds;

        if (timed.loadsPreset())
        {
            const auto settings = library.settingsOf (timed.presetName);

            if (! settings.has_value())
            {
                juce::StringArray names;

                for (const auto& entry : library.list())
                    names.add (entry.name);

                throw RenderError { "--at " + juce::String (timed.seconds) + ": no usable preset \"" + timed.presetName + "\""
                                    + (names.contains (timed.presetName, true) ? juce::String() : suggestion (timed.presetName, names)) };
            }

            change.preset = ParameterLayer::stateOf (*settings);
        }
        else
        {
            change.spec = timed.setting.spec;
            change.value = timed.setting.value;
        }

        changes.push_back (std::move (change));
    }

    return changes;
}

// A render on its own thread, watched from the main one.
struct RunningJob
{
    std::unique_ptr<RenderJob> job;
    std::thread thread;
    bool done = false; // guarded by the scheduler's mutex
    juce::String error;
};

int run (const RenderOptions& options)
{
    const auto batch = options.hasOutputFolder();
    const auto numInputs = options.inputs.size();
    int failures = 0;

    std::vector<std::unique_ptr<WavInput>> inputs ((size_t) numInputs);
    double totalSeconds = 0.0;
    std::vector<juce::String> warnings;
    std::vector<juce::String> inputProblems;

    for (int i = 0; i < numInputs; ++i)
    {
        try
        {
            auto wav = std::make_unique<WavInput> (options.inputs[i]);

            if (options.inputChannel >= wav->numChannels())
                throw RenderError { wav->file().getFullPathName() + ": it has " + juce::String (wav->numChannels())
                                    + " channel(s); there is no input channel " + juce::String (options.inputChannel) };

            if (wav->warning().isNotEmpty())
                warnings.push_back (wav->warning());

            totalSeconds += (double) wav->numFrames() / wav->sampleRate();
            inputs[(size_t) i] = std::move (wav);
        }
        catch (const RenderError& error)
        {
            if (! batch)
                throw;

            inputProblems.push_back (error.message);
            ++failures;
        }
    }

    Console console (CommandLine::errorsGoToTerminal() && totalSeconds > progressLineMinimumSeconds);

    for (const auto& problem : inputProblems)
        console.message (problem);

    RenderJob::Setup setup;
    setup.state = configuredState (options, console);
    setup.inputChannel = options.inputChannel;
    setup.blockSize = options.blockSize;
    setup.align = options.align;
    setup.changes = timedChanges (options);

    // Every output, checked before anything is written.
    std::vector<juce::File> outputs ((size_t) numInputs);
    std::vector<OutputFiles::Planned> planned;
    const auto readouts = options.readoutsFile != juce::File() ? OutputFiles::resolve (options.readoutsFile) : juce::File();
    const auto saveState = options.saveStateFile != juce::File() ? OutputFiles::resolve (options.saveStateFile) : juce::File();

    for (int i = 0; i < numInputs; ++i)
    {
        if (inputs[(size_t) i] == nullptr)
            continue;

        const auto& name = options.inputs[i];
        outputs[(size_t) i] = OutputFiles::resolve (batch ? options.outputFolder.getChildFile (name.getFileName()) : options.output);
        planned.push_back ({ outputs[(size_t) i], batch ? "the output of " + name.getFullPathName() : juce::String ("the output") });
    }

    if (readouts != juce::File())
        planned.push_back ({ readouts, "--readouts" });

    if (saveState != juce::File())
        planned.push_back ({ saveState, "--save-state" });

    const auto folderToCreate = batch && ! options.outputFolder.isDirectory() ? options.outputFolder : juce::File();
    OutputFiles::check (planned, options.inputs, options.stateFile, folderToCreate);

    for (const auto& warning : warnings)
        console.message (warning);

    if (planned.empty())
        return 1; // every input failed, and each said why

    if (folderToCreate != juce::File() && ! folderToCreate.createDirectory())
        throw RenderError { "cannot create the folder " + folderToCreate.getFullPathName() };

    // The state is complete before any render starts: written now, replaced at the end.
    std::optional<OutputFiles::Pending> stateOutput;

    if (saveState != juce::File())
    {
        stateOutput.emplace (saveState);

        if (! stateOutput->writer().getStream().write (setup.state.getData(), setup.state.getSize()))
            throw stateOutput->writeFailed();

        stateOutput->finish();
    }

    const auto hardwareThreads = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto parallel = std::max (1, std::min (options.jobs > 0 ? options.jobs : hardwareThreads, (int) planned.size()));

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::unique_ptr<RunningJob>> running;
    std::vector<std::unique_ptr<RenderJob>> waitingToCommit;
    int next = 0, filesDone = 0, rendered = 0;
    juce::int64 framesDone = 0, framesTotal = 0;

    for (const auto& wav : inputs)
        if (wav != nullptr)
            framesTotal += wav->numFrames();

    const auto filesToRender = (int) (planned.size() - (readouts != juce::File() ? 1 : 0) - (saveState != juce::File() ? 1 : 0));

    while (next < numInputs || ! running.empty())
    {
        while ((int) running.size() < parallel && next < numInputs)
        {
            const auto i = next++;

            if (inputs[(size_t) i] == nullptr)
                continue;

            auto entry = std::make_unique<RunningJob>();

            try
            {
                entry->job = std::make_unique<RenderJob> (std::move (inputs[(size_t) i]), outputs[(size_t) i], readouts, setup);
            }
            catch (const RenderError& error)
            {
                console.message (error.message);
                ++failures;
                ++filesDone;
                continue;
            }

            // The render's thread never takes the signals: the main thread removes the files
            // and renames them, so an interruption never comes between its renames.
            InterruptCleanup::ScopedSignalsHeld held;
            entry->thread = std::thread ([entry = entry.get(), &mutex, &finished]
                                         {
                                             juce::String error;

                                             try
                                             {
                                                 entry->job->render();
                                             }
                                             catch (const RenderError& failure)
                                             {
                                                 error = failure.message;
                                             }
                                             catch (const std::exception& failure)
                                             {
                                                 error = entry->job->input().file().getFullPathName() + ": " + failure.what();
                                             }

                                             const std::lock_guard<std::mutex> lock (mutex);
                                             entry->error = error;
                                             entry->done = true;
                                             finished.notify_one(); });
            running.push_back (std::move (entry));
        }

        std::vector<std::unique_ptr<RunningJob>> ended;
        {
            std::unique_lock<std::mutex> lock (mutex);
            finished.wait_for (lock, pollInterval, [&]
                               { return std::any_of (running.begin(), running.end(), [] (const auto& entry)
                                                     { return entry->done; }); });

            for (auto it = running.begin(); it != running.end();)
            {
                if ((*it)->done)
                {
                    ended.push_back (std::move (*it));
                    it = running.erase (it);
                }
                else
                {
                    ++it;
                }
            }
        }

        for (auto& entry : ended)
        {
            entry->thread.join();
            framesDone += entry->job->input().numFrames();
            ++filesDone;

            if (entry->error.isNotEmpty())
            {
                console.message (entry->error);
                ++failures;
                continue;
            }

            ++rendered;

            // With one input, its outputs and the state are replaced together at the end.
            if (! batch)
            {
                waitingToCommit.push_back (std::move (entry->job));
                continue;
            }

            try
            {
                InterruptCleanup::ScopedSignalsHeld held;
                entry->job->commit();
            }
            catch (const RenderError& error)
            {
                console.message (error.message);
                ++failures;
            }
        }

        auto progressFrames = framesDone;

        for (const auto& entry : running)
            progressFrames += std::min (entry->job->framesProcessed(), entry->job->input().numFrames());

        console.progress (framesTotal > 0 ? (double) progressFrames / (double) framesTotal : 1.0, filesDone, filesToRender);
    }

    if (rendered > 0)
    {
        InterruptCleanup::ScopedSignalsHeld held;

        try
        {
            for (auto& job : waitingToCommit)
                job->commit();

            if (stateOutput.has_value())
                stateOutput->commit();
        }
        catch (const RenderError& error)
        {
            console.message (error.message);
            ++failures;
        }
    }

    return failures > 0 ? 1 : 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser; // the processor's parameters use the message manager

    juce::StringArray args;

    if (juce::String problem; ! CommandLine::arguments (argc, argv, args, problem))
    {
        std::fprintf (stderr, "orvane-deepcut-render: %s\n", problem.toRawUTF8());
        return 1;
    }

    if (RenderOptions::asksForHelp (args))
    {
        std::fputs (RenderOptions::helpText().toRawUTF8(), stdout);
        return 0;
    }

    InterruptCleanup::install();

    try
    {
        return run (RenderOptions::parse (args));
    }
    catch (const RenderError& error)
    {
        std::fprintf (stderr, "orvane-deepcut-render: %s\n", error.message.toRawUTF8());
        return 1;
    }
}
