#pragma once

// MinGW's rpcndr.h already defines the type `boolean`, so libjpeg's jmorecfg.h skips its own
// typedef, and JUCE's JPEG code, which names jpeglib's `boolean` inside a namespace of its own,
// finds none there. Declaring it here, in the namespace JUCE includes this header from, gives it
// one; it is the same type as libjpeg's.
typedef unsigned char boolean;
#define HAVE_BOOLEAN

#include_next <jpeglib.h>
