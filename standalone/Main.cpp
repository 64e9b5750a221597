// Entry point of the "orvane-deepcut" program.
#include "standalone/OrvaneDeepcutApplication.h"

START_JUCE_APPLICATION (OrvaneDeepcutApplication)
