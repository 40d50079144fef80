#pragma once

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
