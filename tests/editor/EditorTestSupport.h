/*
 * Gives tests reach into the editor's private children and a fixture that builds a processor, its
 * read-outs and an editor over them. EditorTestAccess hands out references to the editor's knobs,
 * buttons, switches, meters and tuner views, and a copy of the texts the down-tune panel paints;
 * it can do so only as a friend of the editor. EditorFixture's members are built in declaration
 * order, so the processor and `shown` exist before the editor is made from them. A test changes
 * parameters with setParameter or setSwitch, calls tick to run the editor's timer by hand, and
 * paints with paintEditor.
 */
#pragma once

#include "editor/OrvaneDeepcutAudioProcessorEditor.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"

#include "WidgetTestSupport.h"

#include <memory>
#include <stdexcept>
#include <vector>

// The editor's children, for tests only (a friend of the editor).
struct EditorTestAccess
{
    using Editor = OrvaneDeepcutAudioProcessorEditor;

    static size_t numKnobs (const Editor& e) { return e.knobs.size(); }
    // `at` throws std::out_of_range for an index past the last knob, so a wrong index fails the
    // test instead of reading beyond the vector.
    static Knob& knob (Editor& e, size_t index) { return *e.knobs.at (index).knob; }
    static juce::String knobParameter (const Editor& e, size_t index) { return e.knobs.at (index).parameterId; }

    // The knob bound to a parameter, or nullptr when no knob is.
    static Knob* knobFor (Editor& e, const juce::String& parameterId)
    {
        // A linear search in the editor's knob order; if two knobs shared a parameter, the first
        // would be returned.
        for (auto& bound : e.knobs)
            if (parameterId == bound.parameterId)
                return bound.knob.get();

        return nullptr;
    }

    static juce::ToggleButton& downTuneButton (Editor& e) { return e.downTuneButton; }
    static TwoWaySwitch& downTuneEngineSwitch (Editor& e) { return e.downTuneEngineSwitch; }
    static SectionToggleButton& tunerButton (Editor& e) { return e.tunerButton; }
    // The four section buttons are found by Section value in the editor's list of bound switches,
    // not held as named members.
    static SectionToggleButton& gateButton (Editor& e) { return sectionButton (e, Editor::Section::gate); }
    static SectionToggleButton& compressorButton (Editor& e) { return sectionButton (e, Editor::Section::compressor); }
    static SectionToggleButton& distortionButton (Editor& e) { return sectionButton (e, Editor::Section::distortion); }
    static SectionToggleButton& eqButton (Editor& e) { return sectionButton (e, Editor::Section::equaliser); }

    static SectionToggleButton& sectionButton (Editor& e, Editor::Section section)
    {
        // The first binding with a matching section wins.
        for (auto& bound : e.sectionSwitches)
            if (bound.section == section)
                return *bound.button;

        // Throwing rather than returning a reference to nothing makes a test that asks for an
        // unbound section fail at once.
        throw std::logic_error ("no such section switch");
    }
    static TunerDisplay& tunerDisplay (Editor& e) { return e.tunerDisplay; }
    static LargeTunerView& largeTuner (Editor& e) { return e.largeTuner; }
    static juce::Component& latencyArea (Editor& e) { return e.latencyArea; }
    static juce::Button& undoButton (Editor& e) { return e.undoButton; }
    static juce::Button& redoButton (Editor& e) { return e.redoButton; }
    static TwoWaySwitch& compareSwitch (Editor& e) { return e.compareSwitch; }

    static LevelMeter& gateMeter (Editor& e) { return e.gateMeter; }
    static LevelMeter& compressorMeter (Editor& e) { return e.compressorMeter; }
    static LevelMeter& gainReductionMeter (Editor& e) { return e.gainReductionMeter; }

    // Returned by value: the texts as the editor reports them at the moment of the call, so a test
    // must fetch them again after the state changes.
    static std::vector<PaintedText> downTunePanelTexts (const Editor& e) { return e.downTunePanelTexts(); }
};

namespace editortest
{
using Editor = OrvaneDeepcutAudioProcessorEditor;

// A processor with its editor; the editor goes first, as in the app.
struct EditorFixture : public ::testing::Test
{
    OrvaneDeepcutAudioProcessor processor;
    // What the editor shows as meters, tuner and latency: set directly by each test.
    ChannelStripReadOuts shown;
    // Built from members declared above it; moving it before `processor` or `shown` would build
    // the editor from objects not yet constructed.
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (processor, processor.parameters, shown);

    // Members would be destroyed in reverse order anyway; the reset ends the editor inside the
    // destructor body, while `shown` and the processor still exist.
    ~EditorFixture() override { editor.reset(); }

    float parameterValue (const char* id) const { return processor.parameters.getRealValue (id); }

    void setParameter (const char* id, float realValue)
    {
        // An ASSERT inside a helper returns only from the helper on failure, so the calling test
        // goes on; the streamed id names the parameter that was refused.
        ASSERT_TRUE (processor.parameters.setRealValue (id, realValue)) << id;
    }

    // A switch is stored as the real value 1 for on and 0 for off.
    void setSwitch (const char* id, bool on) { setParameter (id, on ? 1.0f : 0.0f); }

    // Runs the editor's timer callback synchronously, so what it refreshes on its timer, such as
    // the down-tune panel's tuner texts, changes with no message loop running.
    void tick() { editor->timerCallback(); }

    // Snapshots the editor at its current size, so after setSize (1520, 1440) the image is 1520 x
    // 1440.
    juce::Image paintEditor() { return editor->createComponentSnapshot (editor->getLocalBounds()); }
};
} // namespace editortest
