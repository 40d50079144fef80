#pragma once

#include <FLAC/stream_decoder.h>
#include <juce_core/juce_core.h>

/** This program's own definitions of libFLAC's exported FLAC__stream_decoder_init_stream
    and FLAC__stream_decoder_delete: they interpose on libFLAC's for the whole process, so
    every decoder set up in it (JUCE's FLAC reader's, LibFlacFrameDecoder's, any library's)
    runs through them. Each forwards to libFLAC's own (the next definition, dlsym's
    RTLD_NEXT), with checked callbacks between libFLAC and the caller's.

    Why: JUCE's FLAC reader, which offers no hook of its own, copies each decoded frame with
    the channel count of the stream's header, so a damaged frame announcing fewer channels
    makes it read past libFLAC's buffers. The checked callbacks check every frame against
    the stream it announced: a mono frame in a stream of more channels is handed on with its
    one channel in every channel (exact); a frame with any other channel count, another bit
    depth or more frames than the stream's largest block aborts the decoder, so the stream
    ends there as a truncated file does.

    @returns true; calling it keeps the interposer linked into every program that opens
    files (a static library's object with no caller would be left out).
    Thread: any. It keeps one small record per decoder, under a mutex. */
bool flacInitIsInterposed();

/** Lets the decoder's frames hold blocks of any length FLAC allows (up to 65,535 frames),
    beyond the stream information's largest: for a decoder whose own buffers follow each
    frame's length (a stream information may understate its largest block, and libFLAC
    decodes such a file whole). Call after FLAC__stream_decoder_init_stream, before the
    first frame. Thread: the thread that runs the decoder. */
void letFlacBlocksOutgrowStreamInformation (const FLAC__StreamDecoder* decoder);
