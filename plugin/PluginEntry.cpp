#include "processor/OrvaneDeepcutAudioProcessor.h"

// The plugin clients' one question to the product: the processor a host instantiates, the same
// class the app plays.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaneDeepcutAudioProcessor();
}
