#pragma once

#include "editor/Knob.h"
#include "editor/LargeTunerView.h"
#include "editor/LevelMeter.h"
#include "editor/MidiLearnMenu.h"
#include "editor/PaintedText.h"
#include "editor/RepaintPacemaker.h"
#include "editor/SectionToggleButton.h"
#include "editor/TunerDisplay.h"
#include "editor/TwoWaySwitch.h"
#include "editor/WithContextMenu.h"
#include "processor/SoundCompare.h"
#include "processor/SoundHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MidiControl;
class OrvaneDeepcutAudioProcessor;
class ParameterLayer;
struct ChannelStripReadOuts;

// The channel strip's user interface: five section panels, the switches, fourteen knobs bound to
// the processor's parameters, three level meters, the tuner read-out, the note that leaves the
// strip and the latency line. Every child sits at a fixed position; a 33 ms timer polls the
// processor's read-outs and applies the section switches to the knobs and meters. While the
// tuner is on, a click on its display opens the large tuner view over the whole editor, until a
// click there closes it or the tuner goes off. A right-click
// on a knob or a switch offers to bind a MIDI controller to it; the control learning one is
// outlined until a controller moves.
//
// Runs on the message thread only. The owner destroys it before the processor.
class OrvaneDeepcutAudioProcessorEditor final : public juce::AudioProcessorEditor
    , private juce::Timer
{
public:
    // The five panels, in drawing order. Each is lit while its section's switch is on.
    enum class Section
    {
        downTune,
        gate,
        compressor,
        distortion,
        equaliser
    };

    explicit OrvaneDeepcutAudioProcessorEditor (OrvaneDeepcutAudioProcessor& processorToEdit);

    // An editor bound to a processor's parameters that shows read-outs from elsewhere: the
    // snapshot tool and the tests show exactly the meter and tuner values they name.
    OrvaneDeepcutAudioProcessorEditor (juce::AudioProcessor& processorToEdit,
                                       ParameterLayer& parametersToEdit,
                                       const ChannelStripReadOuts& readOutsToShow,
                                       MidiControl* midiToLearn = nullptr);
    ~OrvaneDeepcutAudioProcessorEditor() override;

    // A panel's rectangle in editor coordinates.
    static juce::Rectangle<int> panelArea (Section section);

    // The frequency that leaves the strip for a tuner reading: the down-tune lowers it by one
    // equal-tempered semitone. No pitch stays no pitch.
    static float outputFrequency (float tunerFrequencyHz, bool downTuneOn);

    //==============================================================================
    // A control's context menu (see MidiLearnMenu), named for the control. Empty without MIDI
    // control. Public, with the choice's handling, so tests can drive it.
    juce::PopupMenu midiMenuFor (const juce::String& parameterId) const;
    void applyMidiMenuChoice (const juce::String& parameterId, int itemId);
    static constexpr int learnItemId = MidiLearnMenu::learnItemId;
    static constexpr int forgetItemId = MidiLearnMenu::forgetItemId;

    // Why no controller can arrive now (the app with no MIDI input on), said in the menus; empty
    // when one can. Unset in a plugin, whose host brings the MIDI.
    std::function<juce::String()> whyNoControllerArrives;

    // The control bound to a parameter, as outlined while it learns; null for an unknown ID.
    juce::Component* controlFor (const juce::String& parameterId) const;

    //==============================================================================
    // The pitch of A4 the tuner names notes from (see TunerReference). The owner keeps it: it
    // sets the one saved, and hears of every change the player makes in the large view.
    void setTunerReference (float a4Hz);
    float getTunerReference() const noexcept { return tunerDisplay.getReferencePitch(); }
    std::function<void (float)> onTunerReferenceChange;

    // Opens the large tuner view (only while the tuner is on) or closes it.
    void showLargeTuner (bool shouldShow);
    bool isShowingLargeTuner() const noexcept { return largeTuner.isVisible(); }

    //==============================================================================
    // T switches the tuner on and off, with no modifier; Ctrl+Z undoes the last change of the
    // sound, Ctrl+Shift+Z (or Ctrl+Y) redoes it. A key the focused control does not use (a value
    // being typed takes its letters first) reaches here.
    bool keyPressed (const juce::KeyPress& key) override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    // The 33 ms tick. Public so that tools and tests can step the display without a message loop.
    void timerCallback() override;

private:
    //==============================================================================
    // Tests reach the children through this; the product never does.
    friend struct EditorTestAccess;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    // A knob with its binding; the attachment is declared after the knob, so it goes first.
    struct BoundKnob
    {
        std::unique_ptr<Knob> knob;
        std::unique_ptr<SliderAttachment> attachment;
        const char* parameterId;
        // The section whose switch makes the knob active; none for a knob that always acts.
        std::optional<Section> governedBy;
    };

    const juce::Button& sectionSwitch (Section section) const;
    // Offers the MIDI menu on the control's right-click; `outlined` is what shows it learning.
    template <typename Control>
    void makeLearnable (Control& control, juce::Component& outlined, const char* parameterId, const juce::String& name);
    // The MIDI menu of the control bound to a parameter. Only with MIDI control.
    MidiLearnMenu midiLearnMenuFor (const juce::String& parameterId) const;
    void updateSectionEnablement();
    // What the editor paints itself in the down-tune panel: the heading, the output note block
    // (while the tuner is on) and the latency line.
    std::vector<PaintedText> downTunePanelTexts() const;
    // From the design's 760 by 740 coordinates to the editor's size now.
    juce::AffineTransform designTransform() const;

    //==============================================================================
    ParameterLayer& parameters;
    const ChannelStripReadOuts& readOuts;
    MidiControl* midi;
    // The processor that keeps the reference pitch, when the editor edits one.
    OrvaneDeepcutAudioProcessor* referenceKeeper = nullptr;

    struct LearnableControl
    {
        const char* parameterId;
        juce::Component* outlined;
        // As the menu names it: the switch's caption, or the knob's section and caption.
        juce::String name;
    };
    std::vector<LearnableControl> learnableControls;

    // Undo and redo, and the A/B comparison, over the sound; the title row's controls for them.
    SoundHistory history { parameters };
    SoundCompare compare { parameters };
    juce::TextButton undoButton { "UNDO" };
    juce::TextButton redoButton { "REDO" };
    TwoWaySwitch compareSwitch { "A", "B" };

    // The parameter values read at every tick and paint, looked up once.
    const std::atomic<float>& downTuneOnValue;
    const std::atomic<float>& gateThresholdValue;
    const std::atomic<float>& compThresholdValue;

    // Declaration order matters: members are destroyed in reverse, so every attachment goes
    // before the control it is bound to.
    std::vector<BoundKnob> knobs;

    WithContextMenu<juce::ToggleButton> downTuneButton { "DOWN 1/2 STEP" };
    // Which down-tune engine runs: the spectral one, for chords, or the single-note one.
    WithContextMenu<TwoWaySwitch> downTuneEngineSwitch { "POLY", "MONO" };
    WithContextMenu<SectionToggleButton> tunerButton;
    TunerDisplay tunerDisplay;
    // Over everything else, so declared after the rest would do too; it holds no attachment.
    LargeTunerView largeTuner;

    // The switches heading the gate, compressor, distortion and equaliser panels, in the order
    // of their table.
    struct SectionSwitch
    {
        std::unique_ptr<WithContextMenu<SectionToggleButton>> button;
        Section section;
        const char* parameterId;
    };
    std::vector<SectionSwitch> sectionSwitches;

    // Every switch's binding to its parameter, made after the switches and so gone before them.
    std::vector<std::unique_ptr<ButtonAttachment>> switchAttachments;

    LevelMeter gateMeter { LevelMeter::Mode::input };
    LevelMeter compressorMeter { LevelMeter::Mode::input };
    LevelMeter gainReductionMeter { LevelMeter::Mode::gainReduction };

    // Where the latency line is painted: nothing drawn, only its tooltip where the pointer rests.
    struct TooltipArea final : public juce::Component
        , public juce::SettableTooltipClient
    {
    };
    TooltipArea latencyArea;

    float smoothedInputLevel;
    float smoothedCompressorInputLevel;
    float smoothedGainReduction = 0.0f;

    // The window's repaints reach the screen where its display gives no vertical blank.
    RepaintPacemaker repaintPacemaker { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneDeepcutAudioProcessorEditor)
};
