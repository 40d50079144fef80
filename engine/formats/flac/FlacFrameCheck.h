#pragma once

#include <FLAC/stream_decoder.h>
#include <juce_core/juce_core.h>

/** Checks every FLAC frame that JUCE's FLAC reader decodes against the stream it announced.

    JUCE's reader copies each decoded frame with the channel count of the stream's header,
    so a damaged frame announcing fewer channels makes it read past libFLAC's buffers. The
    check sits between libFLAC and JUCE's reader (it takes libFLAC's decoder set-up call for
    this program and hands JUCE's callbacks a checked frame): a mono frame in a stream of
    more channels is handed on with its one channel in every channel (exact); a frame with
    any other channel count, another bit depth or more frames than the stream's largest
    block aborts the decoder, so the stream ends there as a truncated file does.

    @returns true; calling it keeps the check linked into every program that opens files.
    Thread: any. The check keeps one small record per decoder, under a mutex. */
bool flacFramesAreChecked();

/** Lets the decoder's frames hold blocks of any length FLAC allows (up to 65,535 frames),
    beyond the stream information's largest: for a decoder whose own buffers follow each
    frame's length (a stream information may understate its largest block, and libFLAC
    decodes such a file whole). Call after FLAC__stream_decoder_init_stream, before the
    first frame. Thread: the thread that runs the decoder. */
void letFlacBlocksOutgrowStreamInformation (const FLAC__StreamDecoder* decoder);

/** The number of frames the stream information of a FLAC file announces, read from its
    header through libFLAC (no audio is decoded). Exact where it is not 0: an encoder that
    does not know the length writes 0. 0 also when the file is no FLAC file or cannot be
    read. Give only a regular file: opening a FIFO blocks.
    Thread: any. */
juce::int64 announcedFlacFrames (const juce::File& file);
