#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of the object, so
// a test never reads or writes a real user's files, and points JACK at a server name nobody runs
// (without starting one), so a user's running JACK server never becomes the test's device.
class IsolatedUser final
{
public:
    IsolatedUser()
        : root (juce::File::createTempFile ("deepcut-user"))
    {
        root.createDirectory();
        remember ("HOME", root.getFullPathName());
        remember ("XDG_CONFIG_HOME", configHome().getFullPathName());
        remember ("JACK_DEFAULT_SERVER", "deepcut-test-no-server-" + juce::String (::getpid()));
        remember ("JACK_NO_START_SERVER", "1");
    }

    ~IsolatedUser()
    {
        for (int i = saved.size(); --i >= 0;)
        {
            const auto& entry = saved.getReference (i);

            if (entry.wasSet)
                ::setenv (entry.name.toRawUTF8(), entry.value.toRawUTF8(), 1);
            else
                ::unsetenv (entry.name.toRawUTF8());
        }

        root.deleteRecursively();
    }

    juce::File home() const { return root; }
    juce::File configHome() const { return root.getChildFile ("config"); }
    juce::File appFolder() const { return configHome().getChildFile ("Orvane Audio"); }
    juce::File stateFile() const { return appFolder().getChildFile ("OrvaneDeepcut.state"); }
    juce::File settingsFile() const { return appFolder().getChildFile ("Orvane Deepcut.settings"); }

private:
    struct SavedVariable
    {
        juce::String name, value;
        bool wasSet = false;
    };

    void remember (const juce::String& name, const juce::String& newValue)
    {
        const auto* old = ::getenv (name.toRawUTF8());
        saved.add ({ name, old != nullptr ? juce::String::fromUTF8 (old) : juce::String(), old != nullptr });
        ::setenv (name.toRawUTF8(), newValue.toRawUTF8(), 1);
    }

    juce::File root;
    juce::Array<SavedVariable> saved;
};
