/*
 * Builds the right-click menu for MIDI learn. Each add records a target ID and gives it two
 * consecutive item IDs, so choose can turn an item ID back into its target by integer division.
 * show moves the finished menu into the asynchronous callback, which acts on the choice only if
 * the target component still exists and then calls afterwards. drawLearningOutline is a separate
 * painting helper for a control that is learning.
 */
#include "editor/MidiLearnMenu.h"

#include "editor/EditorPalette.h"
#include "processor/MidiControl.h"

namespace
{
constexpr int itemsPerTarget = 2;
constexpr float learningOutlineCorner = 5.0f;
constexpr float learningOutlineThickness = 2.0f;
} // namespace

MidiLearnMenu::MidiLearnMenu (MidiControl& midiToLearn)
    : midi (midiToLearn)
{
}

void MidiLearnMenu::add (const juce::String& targetId, const juce::String& name)
{
    // Target n gets items 2n+1 (learn) and 2n+2 (forget); the third target (n = 2) gets 5 and 6.
    // IDs start at 1 because the popup reports 0 when nothing is chosen.
    const auto firstId = (int) targets.size() * itemsPerTarget;
    targets.push_back (targetId);

    const auto controller = midi.controllerFor (targetId);
    const auto bound = controller != MidiControl::noController;

    menu.addSectionHeader (name + (bound ? ": MIDI CC " + juce::String (controller) : juce::String (": NO MIDI CC BOUND")));
    menu.addItem (firstId + learnItemId, name + ": learn MIDI controller", true, midi.isLearning (targetId));
    menu.addItem (firstId + forgetItemId, name + ": forget MIDI controller", bound);
}

void MidiLearnMenu::sayWhyNothingArrives (const juce::String& reason)
{
    if (reason.isEmpty())
        return;

    menu.addSeparator();
    menu.addItem (juce::PopupMenu::Item (reason).setEnabled (false));
}

void MidiLearnMenu::choose (int itemId)
{
    // Item 6 gives index (6-1)/2 = 2 and remainder 6-4 = 2, which is forget. Item 5 gives index 2
    // and remainder 1, which is learn.
    const auto index = (itemId - 1) / itemsPerTarget;

    // Item 0 would also give index 0, since -1/2 truncates to 0, and would fall through to forget.
    // That is why it is rejected here.
    if (itemId <= 0 || index >= (int) targets.size())
        return;

    const auto& targetId = targets[(size_t) index];

    if (itemId - index * itemsPerTarget == learnItemId)
    {
        if (midi.isLearning (targetId))
            midi.cancelLearning();
        else
            midi.startLearning (targetId);
    }
    else
    {
        midi.forget (targetId);
    }
}

void MidiLearnMenu::show (MidiLearnMenu menu, juce::Component& target, std::function<void()> afterwards)
{
    juce::Component::SafePointer<juce::Component> safeTarget (&target);
    auto popup = menu.getMenu();

    // The menu is moved into the callback so that its targets and MIDI reference outlive this
    // call.
    popup.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                         [safeTarget, menu = std::move (menu), afterwards = std::move (afterwards)] (int chosen) mutable
                         {
                             // The MIDI control goes with the target component, so nothing is
                             // touched once that component is deleted.
                             if (safeTarget == nullptr)
                                 return;

                             menu.choose (chosen);

                             if (afterwards != nullptr)
                                 afterwards();
                         });
}

void MidiLearnMenu::drawLearningOutline (juce::Graphics& g, juce::Rectangle<int> controlBounds)
{
    g.setColour (EditorPalette::amber);
    g.drawRoundedRectangle (controlBounds.toFloat().expanded ((float) learningOutlineGap), learningOutlineCorner, learningOutlineThickness);
}
