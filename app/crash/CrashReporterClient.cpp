#include "app/crash/CrashReporterClient.h"

#include "app/crash/CrashHandler.h"
#include "core/CommonHeaderConstants.h"
#include "core/SerialTaskThread.h"
#include "core/settings/ApplicationSettings.h"

#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** The product's fixed identifier in crash reports. */
constexpr const char* productId = "4f7c2d1a-8b3e-4c59-9e60-2a1d7b8c3f45";

/** The client's state. Its lock guards everything but the atomics; the crash handler
    never takes it and reads only what publishHandlerData copied out. */
struct ClientState
{
    juce::CriticalSection lock;
    juce::File crashFolder;
    juce::File reporter;
    juce::StringPairArray annotations{true};
    crash::RunBaseline baseline;
    std::unique_ptr<SerialTaskThread> setupThread;
    juce::WaitableEvent setupDone{true};
    std::atomic<bool> started{false};
    std::atomic<bool> setupClaimed{false};
    std::atomic<bool> setupFinished{false};
};

ClientState& state()
{
    static ClientState instance;
    return instance;
}

juce::File pendingFolder (const ClientState& s)
{
    return s.crashFolder.getChildFile ("Pending");
}

/** Hands the current table to the handler. Caller holds the lock. */
void publishLocked (const ClientState& s)
{
    std::vector<std::string> texts;
    const auto& keys = s.annotations.getAllKeys();
    const auto& values = s.annotations.getAllValues();

    for (int i = 0; i < keys.size(); ++i)
    {
        texts.push_back (keys[i].toStdString());
        texts.push_back (values[i].toStdString());
    }

    std::vector<crash::Annotation> annotations;

    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        annotations.push_back ({texts[i].c_str(), texts[i + 1].c_str()});

    const auto reporter = s.setupFinished ? s.reporter.getFullPathName().toStdString() : std::string();
    const auto records = pendingFolder (s).getFullPathName().toStdString();
    const auto folder = s.crashFolder.getFullPathName().toStdString();

    if (!crash::publishHandlerData (reporter.c_str(), records.c_str(), folder.c_str(), annotations.data(), (int)annotations.size()))
        juce::Logger::outputDebugString ("Crash reporter: some annotations are too long for a crash record");
}

juce::String processorBrand()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;

    if (__get_cpuid_max (0x80000000, nullptr) < 0x80000004)
        return {};

    char brand[49] = {};

    for (unsigned int leaf = 0; leaf < 3; ++leaf)
    {
        __get_cpuid (0x80000002 + leaf, &eax, &ebx, &ecx, &edx);
        const unsigned int words[] = {eax, ebx, ecx, edx};
        memcpy (brand + leaf * 16, words, sizeof (words));
    }

    return juce::String (brand).trim();
}
} // namespace

void crashReporterStart (const juce::File& crashFolder)
{
    if (juce::juce_isRunningUnderDebugger())
    {
        juce::Logger::outputDebugString ("While debugging no CrashReporter is available.");
        return;
    }

    auto& s = state();
    const auto baseline = crash::takeRunBaseline (juce::Time::getCurrentTime().getUTCOffsetSeconds());

    {
        const juce::ScopedLock guard (s.lock);
        s.baseline = baseline;
        s.crashFolder = crashFolder;
    }

    setCrashAnnotation ("os", juce::SystemStats::getOperatingSystemName());
    setCrashAnnotation ("cpu", processorBrand());
    setCrashAnnotation ("memory", juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + " MB");
    setCrashAnnotation ("JUCE", juce::SystemStats::getJUCEVersion());
    setCrashAnnotation ("is64Bit", sizeof (void*) == 8 ? "true" : "false");

    if (!crash::giveAlternateSignalStack())
        juce::Logger::outputDebugString ("Crash reporter: no alternate signal stack for the main thread");

    s.started = true;

    if (s.setupThread == nullptr)
        s.setupThread = std::make_unique<SerialTaskThread> ("CrashSetup");

    s.setupThread->add ([]
                        { crashReporterSetup(); });
}

void setCrashAnnotation (const juce::String& key, const juce::var& value)
{
    auto& s = state();
    const juce::ScopedLock guard (s.lock);
    s.annotations.set (key, value.toString());
    publishLocked (s);
}

juce::StringPairArray getCrashAnnotations()
{
    auto& s = state();
    const juce::ScopedLock guard (s.lock);
    return s.annotations;
}

void crashReporterSetup()
{
    auto& s = state();

    if (s.setupClaimed.exchange (true))
        return;

    juce::File folder;

    {
        const juce::ScopedLock guard (s.lock);
        folder = s.crashFolder;
    }

    // The file-system work runs outside the lock, so that annotations set meanwhile
    // on the main thread never wait for it.
    const auto reporter = juce::File ("/proc/self/exe").getLinkedTarget().getSiblingFile ("CrashReporter");
    const auto records = folder.getChildFile ("Pending");

    if (records.isDirectory())
        records.deleteRecursively();

    records.createDirectory();

    {
        const juce::ScopedLock guard (s.lock);
        s.reporter = reporter;
        s.setupFinished = true;
        publishLocked (s);

        if (!crash::installCrashHandler (s.baseline))
            juce::Logger::outputDebugString ("Crash reporter: the crash handler could not be installed");
    }

    s.setupDone.signal();
}

bool crashReporterWaitForSetup (int timeoutMs)
{
    auto& s = state();

    if (!s.started)
        return false;

    return s.setupDone.wait (timeoutMs);
}

void crashReporterStop()
{
    auto& s = state();
    s.setupThread.reset();
}

juce::File getDefaultCrashFolder()
{
    return ApplicationSettings::getSettingsBaseFolder().getChildFile ("quorix").getChildFile ("Sonorell").getChildFile ("Crash Reports");
}

void setProductCrashAnnotations()
{
    const auto version = CommonHeaderConstants::getApplicationVersion();
    setCrashAnnotation ("prodId", productId);
    setCrashAnnotation ("prod", "Sonorell");
    setCrashAnnotation ("prodVersion", version);
    setCrashAnnotation ("prodRevision", version.fromFirstOccurrenceOf ("+", false, false));
}
