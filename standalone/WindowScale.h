#pragma once

#include "editor/EditorFonts.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The main window shows one design, 760 by 790 pixels, at any scale from 82 % to 200 % (as the
// plugin's editor does), keeping its proportions: the player makes it as large as the screen and
// their eyes want.
namespace WindowScale
{
inline constexpr int designWidth = 760;
inline constexpr int designHeight = 790;
inline constexpr double smallest = smallestScale;
inline constexpr double largest = largestScale;

// What a window manager's title bar and frame add around the window, which the program cannot
// measure before its window is shown: about 30 pixels of title bar on common desktops, and a
// margin.
inline constexpr int frameAllowance = 40;

// A scale limited to the range offered.
double limited (double scale) noexcept;

// The scale to start with: the saved one (1 when none), but never larger than what fits the
// screen's free area with the window's frame; never below the smallest.
double forStart (std::optional<double> saved, juce::Rectangle<int> freeArea) noexcept;

// The window's content size at a scale.
juce::Point<int> contentSize (double scale) noexcept;
} // namespace WindowScale
