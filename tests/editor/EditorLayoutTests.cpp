// The editor's children: where they sit, which parameter each one drives, and how the timer
// keeps them in step with the processor.
#include "EditorTestSupport.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

using namespace editortest;

namespace
{
using Access = EditorTestAccess;

struct KnobRow
{
    const char* caption;
    const char* parameterId;
    juce::Rectangle<int> sliderBounds;
    juce::Rectangle<int> labelBounds;
};

const std::array<KnobRow, 14> knobTable { {
    { "THRESHOLD", ParameterIds::gateThreshold, { 265, 125, 92, 100 }, { 265, 225, 92, 22 } },
    { "RELEASE", ParameterIds::gateRelease, { 365, 125, 92, 100 }, { 365, 225, 92, 22 } },
    { "GAIN", ParameterIds::gateGain, { 315, 250, 92, 100 }, { 315, 350, 92, 22 } },
    { "THRESHOLD", ParameterIds::compThreshold, { 540, 125, 72, 100 }, { 535, 225, 82, 22 } },
    { "RATIO", ParameterIds::compRatio, { 615, 125, 72, 100 }, { 610, 225, 82, 22 } },
    { "GAIN", ParameterIds::compGain, { 575, 250, 82, 100 }, { 575, 350, 82, 22 } },
    { "DRIVE", ParameterIds::drive, { 35, 455, 82, 100 }, { 35, 555, 82, 22 } },
    { "MIX", ParameterIds::mix, { 124, 455, 82, 100 }, { 124, 555, 82, 22 } },
    { "GAIN", ParameterIds::distGain, { 213, 455, 82, 100 }, { 213, 555, 82, 22 } },
    { "BASS", ParameterIds::bass, { 335, 455, 76, 100 }, { 335, 555, 76, 22 } },
    { "LOW MID", ParameterIds::lowMid, { 415, 455, 76, 100 }, { 415, 555, 76, 22 } },
    { "MIDDLE", ParameterIds::middle, { 495, 455, 76, 100 }, { 495, 555, 76, 22 } },
    { "TREBLE", ParameterIds::treble, { 575, 455, 76, 100 }, { 575, 555, 76, 22 } },
    { "OUTPUT", ParameterIds::output, { 655, 455, 76, 100 }, { 655, 555, 76, 22 } },
} };

struct ChildRow
{
    const char* name;
    std::function<juce::Component&(Editor&)> child;
    juce::Rectangle<int> bounds;
};

std::vector<ChildRow> childTable()
{
    return {
        { "gateButton", [] (Editor& e) -> juce::Component&
          { return Access::gateButton (e); },
          { 245, 91, 185, 28 } },
        { "compressorButton", [] (Editor& e) -> juce::Component&
          { return Access::compressorButton (e); },
          { 520, 91, 185, 28 } },
        { "distortionButton", [] (Editor& e) -> juce::Component&
          { return Access::distortionButton (e); },
          { 70, 401, 190, 28 } },
        { "eqButton", [] (Editor& e) -> juce::Component&
          { return Access::eqButton (e); },
          { 435, 401, 200, 28 } },
        { "downTuneButton", [] (Editor& e) -> juce::Component&
          { return Access::downTuneButton (e); },
          { 35, 120, 140, 50 } },
        { "tunerButton", [] (Editor& e) -> juce::Component&
          { return Access::tunerButton (e); },
          { 50, 175, 110, 30 } },
        { "tunerDisplay", [] (Editor& e) -> juce::Component&
          { return Access::tunerDisplay (e); },
          { 30, 210, 150, 100 } },
        { "gateMeter", [] (Editor& e) -> juce::Component&
          { return Access::gateMeter (e); },
          { 215, 125, 42, 225 } },
        { "compressorMeter", [] (Editor& e) -> juce::Component&
          { return Access::compressorMeter (e); },
          { 490, 125, 42, 225 } },
        { "gainReductionMeter", [] (Editor& e) -> juce::Component&
          { return Access::gainReductionMeter (e); },
          { 693, 125, 42, 225 } },
    };
}

struct SwitchRow
{
    const char* text;
    const char* parameterId;
    std::function<juce::Button&(Editor&)> button;
    bool defaultOn;
};

std::vector<SwitchRow> switchTable()
{
    return {
        { "DOWN 1/2 STEP", ParameterIds::downTuneOn, [] (Editor& e) -> juce::Button&
          { return Access::downTuneButton (e); },
          false },
        { "TUNER", ParameterIds::tunerOn, [] (Editor& e) -> juce::Button&
          { return Access::tunerButton (e); },
          false },
        { "NOISE GATE", ParameterIds::gateOn, [] (Editor& e) -> juce::Button&
          { return Access::gateButton (e); },
          true },
        { "COMPRESSOR", ParameterIds::compressorOn, [] (Editor& e) -> juce::Button&
          { return Access::compressorButton (e); },
          true },
        { "DISTORTION", ParameterIds::distortionOn, [] (Editor& e) -> juce::Button&
          { return Access::distortionButton (e); },
          true },
        { "EQUALIZER", ParameterIds::eqOn, [] (Editor& e) -> juce::Button&
          { return Access::eqButton (e); },
          true },
    };
}

constexpr float dimmedKnobAlpha = 0.35f;
constexpr float dimmedMeterAlpha = 0.25f;
// A component keeps its alpha as a byte.
constexpr float alphaTolerance = 1.0f / 255.0f;
} // namespace

//==============================================================================
TEST_F (EditorFixture, sizesItselfTo760By720)
{
    EXPECT_EQ (editor->getWidth(), 760);
    EXPECT_EQ (editor->getHeight(), 720);
    EXPECT_TRUE (processor.hasEditor());

    // The processor's own factory hands out this editor.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    EXPECT_NE (dynamic_cast<Editor*> (created.get()), nullptr);
}

TEST_F (EditorFixture, everyKnobSitsInPlaceWithItsCaptionAndDrivesItsOwnParameter)
{
    ASSERT_EQ (Access::numKnobs (*editor), knobTable.size());

    std::map<juce::String, float> defaults;

    for (const auto& row : knobTable)
        defaults[row.parameterId] = parameterValue (row.parameterId);

    for (size_t i = 0; i < knobTable.size(); ++i)
    {
        const auto& row = knobTable[i];
        SCOPED_TRACE (juce::String ("knob ") + juce::String ((int) i) + " " + row.parameterId);
        auto& knob = Access::knob (*editor, i);
        auto* parameter = processor.parameters.valueTreeState().getParameter (row.parameterId);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (knob.slider.getBounds(), row.sliderBounds);
        EXPECT_EQ (knob.label.getBounds(), row.labelBounds);
        EXPECT_EQ (knob.label.getText(), row.caption);
        EXPECT_TRUE (knob.slider.isVisible());
        EXPECT_TRUE (knob.label.isVisible());
        EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.slider.isTextBoxEditable());

        // The knob opens at the parameter's default, and turning it to the top of its range moves
        // this parameter, and only this one, to the top of its range.
        const auto& range = processor.parameters.valueTreeState().getParameterRange (row.parameterId);
        EXPECT_FLOAT_EQ ((float) knob.slider.getValue(), parameterValue (row.parameterId));
        EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), (double) range.end);

        knob.slider.setValue (knob.slider.getMaximum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (row.parameterId), range.end);

        for (const auto& other : knobTable)
        {
            if (other.parameterId != row.parameterId)
            {
                EXPECT_FLOAT_EQ (parameterValue (other.parameterId), defaults[other.parameterId]) << other.parameterId << " moved too";
            }
        }

        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
}

TEST_F (EditorFixture, knobCaptionsAreBoldTwelvePixelLabelsThatAreCentred)
{
    for (size_t i = 0; i < Access::numKnobs (*editor); ++i)
    {
        SCOPED_TRACE ("knob " + juce::String ((int) i));
        const auto& label = Access::knob (*editor, i).label;
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
        EXPECT_TRUE (label.getFont().isBold());
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xffd9dde3));
    }
}

TEST_F (EditorFixture, childrenKeepTheirPlacesWhateverSizeTheHostGives)
{
    const auto children = childTable();

    for (const auto& size : { juce::Point<int> (760, 720), juce::Point<int> (760, 740), juce::Point<int> (1000, 800) })
    {
        editor->setSize (size.x, size.y);

        for (const auto& row : children)
        {
            SCOPED_TRACE (juce::String (row.name) + " in " + size.toString());
            EXPECT_EQ (row.child (*editor).getBounds(), row.bounds);
        }

        for (size_t i = 0; i < knobTable.size(); ++i)
            EXPECT_EQ (Access::knob (*editor, i).slider.getBounds(), knobTable[i].sliderBounds) << "knob " << i << " in " << size.toString();
    }
}

TEST_F (EditorFixture, switchesShowTheirParametersAndAClickFlipsThem)
{
    for (const auto& row : switchTable())
    {
        SCOPED_TRACE (row.text);
        auto& button = row.button (*editor);

        EXPECT_EQ (button.getButtonText(), row.text);
        EXPECT_TRUE (button.isVisible());
        EXPECT_EQ (button.getToggleState(), row.defaultOn);
        EXPECT_EQ (parameterValue (row.parameterId) > 0.5f, row.defaultOn);

        click (button);
        EXPECT_EQ (button.getToggleState(), ! row.defaultOn);
        EXPECT_EQ (parameterValue (row.parameterId) > 0.5f, ! row.defaultOn);

        click (button);
        EXPECT_EQ (parameterValue (row.parameterId) > 0.5f, row.defaultOn);
    }
}

TEST_F (EditorFixture, sectionSwitchesCarryTheirAccentColours)
{
    EXPECT_EQ (Access::tunerButton (*editor).getAccentColour(), juce::Colour (0xffe5a536));
    EXPECT_EQ (Access::gateButton (*editor).getAccentColour(), juce::Colour (0xffe5a536));
    EXPECT_EQ (Access::compressorButton (*editor).getAccentColour(), juce::Colour (0xffe5a536));
    EXPECT_EQ (Access::distortionButton (*editor).getAccentColour(), juce::Colour (0xffd26b4f));
    EXPECT_EQ (Access::eqButton (*editor).getAccentColour(), juce::Colour (0xffe5a536));

    auto& downTune = Access::downTuneButton (*editor);
    EXPECT_EQ (downTune.findColour (juce::ToggleButton::textColourId), juce::Colour (0xffd9dde3));
    EXPECT_EQ (downTune.findColour (juce::ToggleButton::tickColourId), juce::Colour (0xffe5a536));
    EXPECT_EQ (downTune.findColour (juce::ToggleButton::tickDisabledColourId), juce::Colour (0xff555b63));
}

//==============================================================================
TEST_F (EditorFixture, aNewEditorHasEverySectionLiveAndHidesTheTunerAtTheFirstTick)
{
    for (size_t i = 0; i < Access::numKnobs (*editor); ++i)
    {
        auto& knob = Access::knob (*editor, i);
        EXPECT_TRUE (knob.slider.isEnabled()) << "knob " << i;
        EXPECT_NEAR (knob.slider.getAlpha(), 1.0f, alphaTolerance) << "knob " << i;
        EXPECT_NEAR (knob.label.getAlpha(), 1.0f, alphaTolerance) << "knob " << i;
    }

    for (auto* meter : { &Access::gateMeter (*editor), &Access::compressorMeter (*editor), &Access::gainReductionMeter (*editor) })
    {
        EXPECT_NEAR (meter->getAlpha(), 1.0f, alphaTolerance);
        EXPECT_FLOAT_EQ (meter->getLevel(), -80.0f);

        // A display only: clicks fall through to the panel.
        bool clicksOnMeter = true, clicksOnChildren = true;
        meter->getInterceptsMouseClicks (clicksOnMeter, clicksOnChildren);
        EXPECT_FALSE (clicksOnMeter);
        EXPECT_FALSE (clicksOnChildren);
    }

    EXPECT_EQ (Access::gateMeter (*editor).getMode(), Editor::LevelMeter::inputMode);
    EXPECT_EQ (Access::compressorMeter (*editor).getMode(), Editor::LevelMeter::inputMode);
    EXPECT_EQ (Access::gainReductionMeter (*editor).getMode(), Editor::LevelMeter::gainReductionMode);

    auto& display = Access::tunerDisplay (*editor);
    EXPECT_TRUE (display.isVisible());
    tick();
    EXPECT_FALSE (display.isVisible());
    EXPECT_EQ (display.getFrequency(), 0.0f);
}

TEST_F (EditorFixture, eachSectionSwitchDimsAndDisablesOnlyItsOwnKnobsAndMeters)
{
    struct Row
    {
        const char* switchId;
        std::vector<size_t> knobs;
        bool dimsGateMeter;
        bool dimsCompressorMeters;
    };

    // The equaliser switch also governs OUTPUT, which sits in its panel.
    const std::vector<Row> rows {
        { ParameterIds::gateOn, { 0, 1, 2 }, true, false },
        { ParameterIds::compressorOn, { 3, 4, 5 }, false, true },
        { ParameterIds::distortionOn, { 6, 7, 8 }, false, false },
        { ParameterIds::eqOn, { 9, 10, 11, 12, 13 }, false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.switchId);
        setSwitch (row.switchId, false);
        tick();

        for (size_t i = 0; i < Access::numKnobs (*editor); ++i)
        {
            const auto governed = std::find (row.knobs.begin(), row.knobs.end(), i) != row.knobs.end();
            auto& knob = Access::knob (*editor, i);
            EXPECT_EQ (knob.slider.isEnabled(), ! governed) << "knob " << i;
            EXPECT_NEAR (knob.slider.getAlpha(), governed ? dimmedKnobAlpha : 1.0f, alphaTolerance) << "knob " << i;
            EXPECT_NEAR (knob.label.getAlpha(), governed ? dimmedKnobAlpha : 1.0f, alphaTolerance) << "knob " << i;
            // A caption is only dimmed; it takes no input anyway.
            EXPECT_TRUE (knob.label.isEnabled()) << "knob " << i;
        }

        EXPECT_NEAR (Access::gateMeter (*editor).getAlpha(), row.dimsGateMeter ? dimmedMeterAlpha : 1.0f, alphaTolerance);
        EXPECT_NEAR (Access::compressorMeter (*editor).getAlpha(), row.dimsCompressorMeters ? dimmedMeterAlpha : 1.0f, alphaTolerance);
        EXPECT_NEAR (Access::gainReductionMeter (*editor).getAlpha(), row.dimsCompressorMeters ? dimmedMeterAlpha : 1.0f, alphaTolerance);

        setSwitch (row.switchId, true);
        tick();

        for (size_t i = 0; i < Access::numKnobs (*editor); ++i)
            EXPECT_TRUE (Access::knob (*editor, i).slider.isEnabled()) << "knob " << i << " after switching back on";

        EXPECT_NEAR (Access::gateMeter (*editor).getAlpha(), 1.0f, alphaTolerance);
        EXPECT_NEAR (Access::gainReductionMeter (*editor).getAlpha(), 1.0f, alphaTolerance);
    }
}

TEST_F (EditorFixture, aSwitchClickTakesEffectOnTheKnobsAtTheNextTick)
{
    click (Access::gateButton (*editor));
    EXPECT_TRUE (Access::knob (*editor, 0).slider.isEnabled());

    tick();
    EXPECT_FALSE (Access::knob (*editor, 0).slider.isEnabled());
}

TEST_F (EditorFixture, restoringAStateMovesTheControlsAndTheNextTickReappliesTheEnablement)
{
    juce::MemoryBlock saved;

    {
        OrvaneDeepcutAudioProcessor other;
        auto set = [&other] (const char* id, float value)
        {
            auto* p = other.parameters.valueTreeState().getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        };
        set (ParameterIds::eqOn, 0.0f);
        set (ParameterIds::tunerOn, 1.0f);
        set (ParameterIds::drive, 17.5f);
        set (ParameterIds::output, -6.0f);
        other.getStateInformation (saved);
    }

    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_FALSE (Access::eqButton (*editor).getToggleState());
    EXPECT_TRUE (Access::tunerButton (*editor).getToggleState());
    EXPECT_NEAR (Access::knob (*editor, 6).slider.getValue(), 17.5, 1.0e-4);
    EXPECT_NEAR (Access::knob (*editor, 13).slider.getValue(), -6.0, 1.0e-4);

    // The enablement follows only at the tick.
    EXPECT_TRUE (Access::knob (*editor, 13).slider.isEnabled());
    tick();
    EXPECT_FALSE (Access::knob (*editor, 13).slider.isEnabled());
    EXPECT_NEAR (Access::knob (*editor, 9).slider.getAlpha(), dimmedKnobAlpha, alphaTolerance);
    EXPECT_TRUE (Access::tunerDisplay (*editor).isVisible());
}

TEST_F (EditorFixture, theTunerDisplayShowsThePitchOnlyWhileTheTunerIsOn)
{
    auto& display = Access::tunerDisplay (*editor);
    shown.tunerFrequencyHz.store (110.0f);

    tick();
    EXPECT_FALSE (display.isVisible());
    EXPECT_EQ (display.getFrequency(), 0.0f);

    setSwitch (ParameterIds::tunerOn, true);
    tick();
    EXPECT_TRUE (display.isVisible());
    EXPECT_EQ (display.getFrequency(), 110.0f);

    setSwitch (ParameterIds::tunerOn, false);
    tick();
    EXPECT_FALSE (display.isVisible());
    EXPECT_EQ (display.getFrequency(), 0.0f);
}

//==============================================================================
TEST_F (EditorFixture, metersRiseFastAndFallSlowlyWithTheirOwnFactors)
{
    struct Row
    {
        const char* name;
        std::atomic<float>& readOut;
        Editor::LevelMeter& meter;
        float start, high, rise, fall;
    };

    const std::vector<Row> rows {
        { "input", shown.inputLevelDb, Access::gateMeter (*editor), -80.0f, 0.0f, 0.65f, 0.1f },
        { "compressor input", shown.compressorInputLevelDb, Access::compressorMeter (*editor), -80.0f, 0.0f, 0.65f, 0.1f },
        { "gain reduction", shown.gainReductionDb, Access::gainReductionMeter (*editor), 0.0f, 24.0f, 0.55f, 0.12f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        row.readOut.store (row.high);
        tick();
        const auto afterRise = row.start + (row.high - row.start) * row.rise;
        EXPECT_NEAR (row.meter.getLevel(), afterRise, 1.0e-4f);

        row.readOut.store (row.start);
        tick();
        EXPECT_NEAR (row.meter.getLevel(), afterRise + (row.start - afterRise) * row.fall, 1.0e-4f);

        row.readOut.store (row.start);

        for (int i = 0; i < 300; ++i)
            tick();

        EXPECT_NEAR (row.meter.getLevel(), row.start, 1.0e-3f);
    }
}

TEST_F (EditorFixture, inputMetersMarkTheThresholdsOfTheirSections)
{
    setParameter (ParameterIds::gateThreshold, -42.5f);
    setParameter (ParameterIds::compThreshold, -12.0f);
    tick();

    EXPECT_NEAR (Access::gateMeter (*editor).getThreshold(), -42.5f, 1.0e-4f);
    EXPECT_NEAR (Access::compressorMeter (*editor).getThreshold(), -12.0f, 1.0e-4f);
}
