#include "processor/ParameterLayer.h"

#include "files/StrictNumbers.h"
#include "files/StrictXml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// The value tree's type, which is also the root element of the saved XML.
constexpr const char* stateType = "PARAMETERS";
constexpr const char* parameterType = "PARAM";
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
// Every parameter carries this version hint, so hosts can tell later additions apart.
constexpr int parameterVersionHint = 1;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, parameterVersionHint };

    if (spec.isSwitch())
        return std::make_unique<juce::AudioParameterBool> (id, spec.name, switchIsOn (spec.defaultValue));

    return std::make_unique<juce::AudioParameterFloat> (
        id,
        spec.name,
        juce::NormalisableRange<float> (spec.start, spec.end, spec.interval, spec.skew, false),
        spec.defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (spec.label));
}

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > ParameterLayer::maximumStateBlobBytes)
        return {};

    auto xml = StrictXml::parseBinary (data,
                                       (std::size_t) sizeInBytes,
                                       { (std::size_t) ParameterLayer::maximumStateBlobBytes, ParameterLayer::maximumStateNestingDepth });

    if (xml == nullptr || ! xml->hasTagName (stateType))
        return {};

    return xml;
}

// How many decimals a step of the range is written with: 1 for 0.1, 0 for 1.
int decimalsOfStep (float step)
{
    constexpr int mostDecimals = 6;
    auto scaled = (double) step;
    int decimals = 0;

    while (decimals < mostDecimals && std::abs (scaled - std::round (scaled)) > 1.0e-4 * std::abs (scaled))
    {
        scaled *= 10.0;
        ++decimals;
    }

    return decimals;
}

// A parameter's value as the state file holds it. The value always lies on the range's steps (a
// parameter snaps every value it is given to them, as its knob does), but a step worked out in
// single precision, such as -12 + 121 * 0.1, comes out as 0.1000003814697266. So it is written as
// the step itself, with the step's decimals ("0.1"), and with at least one decimal, as the
// framework writes whole numbers ("-55.0"), so a state of whole numbers keeps its bytes. The text
// reads back as the very same value, in this version and in any earlier one (which snap it to the
// same step); should it not, the framework's own text is kept.
juce::String savedValueText (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    auto value = parameter.convertFrom0to1 (parameter.getValue());

    // A host may have set NaN, which the strip already plays as the default.
    if (! std::isfinite (value))
        value = parameter.convertFrom0to1 (parameter.getDefaultValue());

    const auto frameworkText = juce::var ((double) value).toString();

    if (range.interval <= 0.0f)
        return frameworkText;

    const auto steps = std::round (((double) value - (double) range.start) / (double) range.interval);
    const auto onStep = (double) range.start + steps * (double) range.interval;
    const auto decimals = std::max (1, decimalsOfStep (range.interval));

    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, onStep);

    // Never "-0.0".
    if (std::strtod (text, nullptr) == 0.0)
        std::snprintf (text, sizeof (text), "%.*f", decimals, 0.0);

    const auto readBack = parameter.convertFrom0to1 (parameter.convertTo0to1 ((float) std::strtod (text, nullptr)));
    return readBack == value ? juce::String (text) : frameworkText;
}
// The value a restore gives a parameter for `value` from a blob: clamped to its range, then, as
// the framework hands it over, in single precision through the parameter's own conversions,
// which put it on its step. (Worked out in double precision instead, a value halfway between two
// steps, such as -30.05, could land on the other one.)
float restoredValue (const ParameterSpec& spec, double value)
{
    static const auto parameters = []
    {
        std::vector<std::unique_ptr<juce::RangedAudioParameter>> made;

        for (const auto& each : ParameterTable::all)
            made.push_back (makeParameter (each));

        return made;
    }();

    const auto& parameter = *parameters[(size_t) (&spec - ParameterTable::all.data())];
    const auto clamped = (float) juce::jlimit ((double) spec.start, (double) spec.end, value);
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (clamped));
}
} // namespace

ParameterLayer::ParameterLayer (juce::AudioProcessor& owner)
    : state (owner, nullptr, stateType, createLayout())
{
    for (size_t i = 0; i < handles.size(); ++i)
    {
        const auto* id = ParameterTable::all[i].id;
        handles[i] = { state.getRawParameterValue (id), &ParameterTable::all[i] };
        jassert (handles[i].value != nullptr);
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout ParameterLayer::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : ParameterTable::all)
        layout.add (makeParameter (spec));

    return layout;
}

ChannelStripSettings ParameterLayer::snapshot() const noexcept
{
    ChannelStripSettings settings;

    for (const auto& handle : handles)
    {
        const auto value = handle.value->load (std::memory_order_relaxed);
        const auto& spec = *handle.spec;
        spec.field.store (settings, std::isfinite (value) ? juce::jlimit (spec.start, spec.end, value) : spec.defaultValue);
    }

    return settings;
}

bool ParameterLayer::setRealValue (const juce::String& id, float value)
{
    auto* parameter = state.getParameter (id);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    return true;
}

float ParameterLayer::getRealValue (const juce::String& id) const
{
    const auto* value = state.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

void ParameterLayer::setSound (const ChannelStripSettings& settings)
{
    for (const auto& spec : ParameterTable::all)
    {
        auto* parameter = state.getParameter (spec.id);

        if (parameter == nullptr || ! spec.partOfSound)
            continue;

        const auto value = parameter->convertTo0to1 (spec.field.read (settings));

        if (parameter->getValue() == value)
            continue;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
}

//==============================================================================
void ParameterLayer::saveState (juce::MemoryBlock& destination, const juce::StringPairArray& extraAttributes)
{
    destination.reset();

    const auto xml = state.copyState().createXml();

    if (xml == nullptr)
        return;

    for (auto* entry : xml->getChildWithTagNameIterator (parameterType))
        if (const auto* parameter = state.getParameter (entry->getStringAttribute (idProperty.toString())))
            entry->setAttribute (valueProperty, savedValueText (*parameter));

    for (const auto& key : extraAttributes.getAllKeys())
        xml->setAttribute (key, extraAttributes[key]);

    juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

juce::MemoryBlock ParameterLayer::stateOf (const ChannelStripSettings& settings)
{
    // The framework's tree holds the parameters in the order of its table of them, which is by ID.
    std::vector<const ParameterSpec*> specs;

    for (const auto& spec : ParameterTable::all)
        specs.push_back (&spec);

    std::sort (specs.begin(), specs.end(), [] (const auto* a, const auto* b)
               { return juce::CharPointer_UTF8 (a->id).compare (juce::CharPointer_UTF8 (b->id)) < 0; });

    juce::XmlElement root (stateType);

    for (const auto* spec : specs)
    {
        // Written from a parameter of its own, as saveState writes from the live one.
        const auto parameter = makeParameter (*spec);
        parameter->setValue (parameter->convertTo0to1 (spec->field.read (settings)));

        auto* entry = root.createNewChildElement (parameterType);
        entry->setAttribute (idProperty, spec->id);
        entry->setAttribute (valueProperty, savedValueText (*parameter));
    }

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (root, blob);
    return blob;
}

bool ParameterLayer::isUsableStateBlob (const void* data, int sizeInBytes)
{
    return parseStateBlob (data, sizeInBytes) != nullptr;
}

std::optional<ChannelStripSettings> ParameterLayer::settingsIn (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlob (data, sizeInBytes);

    if (xml == nullptr)
        return std::nullopt;

    ChannelStripSettings settings;

    for (const auto& spec : ParameterTable::all)
    {
        const auto* entry = xml->getChildByAttribute (idProperty.toString(), spec.id);
        auto value = (double) spec.defaultValue;

        if (entry != nullptr && entry->hasTagName (parameterType)
            && ! (StrictNumbers::parseReal (entry->getStringAttribute (valueProperty.toString()), value) && std::isfinite (value)))
            value = (double) spec.defaultValue;

        spec.field.store (settings, restoredValue (spec, value));
    }

    return settings;
}

juce::String ParameterLayer::rootAttribute (const void* data, int sizeInBytes, const juce::String& name)
{
    const auto xml = parseStateBlob (data, sizeInBytes);
    return xml != nullptr ? xml->getStringAttribute (name) : juce::String();
}

bool ParameterLayer::restoreState (const void* data, int sizeInBytes, Restore what)
{
    const auto xml = parseStateBlob (data, sizeInBytes);

    if (xml == nullptr)
        return false;

    state.replaceState (cleanRestoredState (*xml, what));
    return true;
}

juce::ValueTree ParameterLayer::cleanRestoredState (const juce::XmlElement& xml, Restore what) const
{
    // The framework would turn "nan" into a NaN parameter (its clamps let NaN through) and text
    // into 0, keep unknown elements and duplicates (so a state grows each time it is saved) and
    // leave a parameter missing from the blob without a value when saved again. So the tree
    // installed holds exactly one entry per known parameter, each with a value, in the order of
    // the current tree, which saved files keep.
    juce::ValueTree cleaned (stateType);

    for (const auto& current : state.state)
    {
        const auto id = current.getProperty (idProperty).toString();
        auto* parameter = state.getParameter (id);

        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto* entry = xml.getChildByAttribute (idProperty.toString(), id);
        auto value = (double) parameter->convertFrom0to1 (parameter->getDefaultValue());
        const auto* spec = ParameterTable::find (id.toRawUTF8());

        if (what == Restore::soundOnly && spec != nullptr && ! spec->partOfSound)
            value = (double) range.convertFrom0to1 (parameter->getValue());
        else if (entry != nullptr && entry->hasTagName (parameterType) && entry->hasAttribute (valueProperty.toString()))
        {
            if (StrictNumbers::parseReal (entry->getStringAttribute (valueProperty.toString()), value) && std::isfinite (value))
                value = juce::jlimit ((double) range.start, (double) range.end, value);
            else
                value = (double) range.convertFrom0to1 (parameter->getValue());
        }

        juce::ValueTree child (parameterType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, value, nullptr);
        cleaned.appendChild (child, nullptr);
    }

    return cleaned;
}
