#pragma once

// Real audio files in a temporary folder and stand-ins for the import's target.

#include "app/import/ImportLoop.h"
#include "engine/support/UniqueTemporaryFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace import_test
{
/** Writes a short 48 kHz stereo 16-bit WAV file (a 0.1 s sine), making its folder. */
inline bool writeWav (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> buffer (2, 4800);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.25f * std::sin ((float)i * 0.0575f * (float)(c + 1)));
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** A temporary folder removed with the object. */
struct TemporaryFolder
{
    TemporaryFolder()
        : folder (fixtures::createUniqueTemporaryFolder ("sonorell-import-"))
    {
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

/** The folder of the end-to-end cases: a.wav, b.wav, x.txt, .hidden.wav and sub/c.wav. */
inline void fillMixedFolder (const juce::File& folder)
{
    writeWav (folder.getChildFile ("a.wav"));
    writeWav (folder.getChildFile ("b.wav"));
    writeWav (folder.getChildFile (".hidden.wav"));
    writeWav (folder.getChildFile ("sub/c.wav"));
    folder.getChildFile ("x.txt").replaceWithText ("not audio");
}

/** Records what the import hands it; refuses paths ending in ".bad" with code 2. It can
    hold the import back before a given path until the test lets it go. */
class RecordingTarget : public sonorell::ImportTarget
{
public:
    ImportError importFile (const juce::File& file) override
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            gate.wait (lock, [&]
                       { return released || (int)imported.size() < holdBefore; });
            imported.push_back (file.getFullPathName());
        }
        inImport = (int)imported.size();

        if (file.getFileName().endsWith (".bad"))
            return ImportError (ImportError::unsupportedFileType, file);
        return {};
    }

    void jobListChanged() override
    {
        std::lock_guard<std::mutex> lock (mutex);
        noticesAfter.push_back ((int)imported.size());
    }

    /** Holds the import back before path index index (0-based) until release. */
    void holdBeforePath (int index) { holdBefore = index; }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            released = true;
        }
        gate.notify_all();
    }

    std::vector<int> getNotices()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return noticesAfter;
    }

    int getNumImported()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return (int)imported.size();
    }

    std::atomic<int> inImport{0};

private:
    std::mutex mutex;
    std::condition_variable gate;
    std::vector<juce::String> imported;
    std::vector<int> noticesAfter;
    int holdBefore = 1 << 30;
    bool released = false;
};

/** Hands everything to a target the test keeps (the task deletes its own target). */
class ForwardingTarget : public sonorell::ImportTarget
{
public:
    explicit ForwardingTarget (sonorell::ImportTarget& targetToUse)
        : target (targetToUse)
    {
    }
    ImportError importFile (const juce::File& file) override { return target.importFile (file); }
    void jobListChanged() override { target.jobListChanged(); }

private:
    sonorell::ImportTarget& target;
};

/** n made-up paths ("/nowhere/0.wav" ...). */
inline juce::StringArray makePaths (int n)
{
    juce::StringArray paths;
    for (int i = 0; i < n; ++i)
        paths.add ("/nowhere/" + juce::String (i) + ".wav");
    return paths;
}
} // namespace import_test
