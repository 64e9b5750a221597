#pragma once

// The device manager's own names for a saved device setup ("DEVICESETUP"), which the engine
// writes and opens, the settings file keeps and the window names the device from.
namespace DeviceSetupXml
{
inline constexpr const char* tag = "DEVICESETUP";
inline constexpr const char* type = "deviceType";
inline constexpr const char* outputDevice = "audioOutputDeviceName";
inline constexpr const char* inputDevice = "audioInputDeviceName";
// Older files name one device for both directions.
inline constexpr const char* bothDevices = "audioDeviceName";
inline constexpr const char* rate = "audioDeviceRate";
inline constexpr const char* bufferSize = "audioDeviceBufferSize";
inline constexpr const char* inputChannels = "audioDeviceInChans";
inline constexpr const char* outputChannels = "audioDeviceOutChans";

// Every attribute the engine restores; a saved setup keeps these and nothing else.
inline constexpr const char* attributes[] = { type, outputDevice, inputDevice, bothDevices, rate, bufferSize, inputChannels, outputChannels };
} // namespace DeviceSetupXml
