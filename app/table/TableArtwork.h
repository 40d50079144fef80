#pragma once

#include "toolkit/look/ImageFrameSet.h"

#include <memory>

/** The twelve image strips from which the job table draws its status cells, file column and
    details line, decoded from the artwork embedded in the program. Every strip is double
    resolution and drawn at half its pixel size. Thread: message thread. */
struct TableArtwork
{
    /** Decodes all twelve strips. */
    TableArtwork();

    std::unique_ptr<quorix::ImageFrameSet> formatBadgeImages;      ///< 2 frames: grey, red
    std::unique_ptr<quorix::ImageFrameSet> fileIconImages;         ///< 3: white outline, grey filled, red outline
    std::unique_ptr<quorix::ImageFrameSet> channelBadgeImages;     ///< 2: grey, light blue
    std::unique_ptr<quorix::ImageFrameSet> progressRingImage;      ///< 1: the empty ring
    std::unique_ptr<quorix::ImageFrameSet> greenProgressImages;    ///< 28 filling pies
    std::unique_ptr<quorix::ImageFrameSet> redProgressImages;      ///< 28
    std::unique_ptr<quorix::ImageFrameSet> yellowProgressImages;   ///< 28
    std::unique_ptr<quorix::ImageFrameSet> greyReportIconImages;   ///< 2: normal, highlighted
    std::unique_ptr<quorix::ImageFrameSet> greenReportIconImages;  ///< 2
    std::unique_ptr<quorix::ImageFrameSet> yellowReportIconImages; ///< 2
    std::unique_ptr<quorix::ImageFrameSet> redReportIconImages;    ///< 2
    std::unique_ptr<quorix::ImageFrameSet> warningIconImages;      ///< 3
};
