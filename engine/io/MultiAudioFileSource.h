#pragma once

#include "engine/io/AudioFileSource.h"

#include <vector>

/** Reads a group of split-mono files as one multichannel stream: one mono reader per
    channel, kept sorted by key (the channel's WAVE bit), so buffer channel i comes from the
    reader with the i-th smallest key. The stream ends where the first reader ends (see
    AudioFileSource), or earlier where a compressed file's decoding ends first. Read
    failures, and files that change while they are read, are kept as in AudioFileSource.

    Thread: as AudioFileSource. */
class MultiAudioFileSource : public AudioFileSource
{
public:
    MultiAudioFileSource() = default;
    ~MultiAudioFileSource() override;

    /** Adds the reader of the channel whose WAVE bit is key and keeps the list sorted by
        key (readers with equal keys keep the order they were added in). */
    void addReader (int key, std::unique_ptr<juce::AudioFormatReader> reader);

    int getNumReaders() const noexcept { return (int)readers.size(); }

    /** Names the file of the channel whose WAVE bit is key; openFile() opens it later.
        Thread: before the source is handed to its reading thread. */
    void addFile (int key, const juce::File& fileToOpen);

    /** Opens every file named by addFile that has no reader yet (each through
        probeAudioFile, without the tags of a file decoded through FFmpeg). probedInfo is
        not filled: a group's description is its own.
        @returns ok, or the first refusal. Thread: the reading thread. */
    juce::Result openFile (StreamInfo* probedInfo = nullptr) override;

    void produceBlock (juce::AudioSourceChannelInfo& block) override;
    bool hasMoreData() override;

    /** The version of the group's file as its reader opened it (see AudioFileSource). */
    std::optional<FileVersion> getOpenedVersion (const juce::File& fileRead) const override;

    /** The group's file as its reader opened it (see AudioFileSource). */
    int duplicateOpenedFile (const juce::File& fileRead) const override;

private:
    struct KeyedReader
    {
        int key;
        std::unique_ptr<juce::AudioFormatReader> reader;
    };

    /** The first reader's end, or the end any reader found by decoding, whichever is
        first (see AudioFileSource::endOf). */
    juce::int64 groupEnd() const noexcept;

    std::vector<KeyedReader> readers;
    std::vector<std::pair<int, juce::File>> filesToOpen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiAudioFileSource)
};
