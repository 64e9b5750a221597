#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours. Sections that are switched off fall back to darker, quieter shades of
// the same greys, so the eye finds the active part of the chain at once.
namespace EditorPalette
{
inline const juce::Colour background { 0xff111317 };

inline const juce::Colour panelFillOff { 0xff171a1e };
inline const juce::Colour panelFillOn { 0xff1b1f24 };
inline const juce::Colour panelOutlineOff { 0xff2a2e34 };
inline const juce::Colour panelOutlineOn { 0xff4a5058 };

// Title, knob value arc, section LEDs, lit tuner arrows and out-of-tune status, the down-tune tick.
inline const juce::Colour amber { 0xffe5a536 };
inline const juce::Colour distortionAccent { 0xffd26b4f };
inline const juce::Colour knobThumb { 0xffffd275 };
inline const juce::Colour knobTrack { 0xff30343a };
// The output note while the down-tune is on, and the meter zone above -12 dB.
inline const juce::Colour warmYellow { 0xffffc247 };

inline const juce::Colour brightText { 0xfff0f1f2 };
inline const juce::Colour captionText { 0xffd9dde3 };
inline const juce::Colour secondaryText { 0xffaeb4bc };
inline const juce::Colour dimText { 0xff777f89 };
inline const juce::Colour mutedText { 0xff686e76 };

inline const juce::Colour disabledTick { 0xff555b63 };
// LED off, unlit tuner arrows, the idle tuner line and dot.
inline const juce::Colour inactiveGrey { 0xff454a51 };
// Meter well outline and the tuner's centre line.
inline const juce::Colour lineGrey { 0xff3c424a };
inline const juce::Colour meterWell { 0xff0b0d10 };

inline const juce::Colour green { 0xff45c95a };
inline const juce::Colour red { 0xffff5c5c };
inline const juce::Colour gainReductionBar { 0xffd34a43 };
// White at 90 % opacity: visible over every bar colour without hiding the bar's top.
inline const juce::Colour thresholdMarker { 0xe6ffffff };
} // namespace EditorPalette
