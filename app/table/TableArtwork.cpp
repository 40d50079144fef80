#include "app/table/TableArtwork.h"

#include "TableBinaryData.h"

TableArtwork::TableArtwork()
    : formatBadgeImages (quorix::createImageFrameSet (TableBinaryData::formatBadge_png, TableBinaryData::formatBadge_pngSize, 2))
    , fileIconImages (quorix::createImageFrameSet (TableBinaryData::fileIcon_png, TableBinaryData::fileIcon_pngSize, 3))
    , channelBadgeImages (quorix::createImageFrameSet (TableBinaryData::channelBadge_png, TableBinaryData::channelBadge_pngSize, 2))
    , progressRingImage (quorix::createImageFrameSet (TableBinaryData::progressRing_png, TableBinaryData::progressRing_pngSize, 1))
    , greenProgressImages (quorix::createImageFrameSet (TableBinaryData::greenProgress_png, TableBinaryData::greenProgress_pngSize, 28))
    , redProgressImages (quorix::createImageFrameSet (TableBinaryData::redProgress_png, TableBinaryData::redProgress_pngSize, 28))
    , yellowProgressImages (quorix::createImageFrameSet (TableBinaryData::yellowProgress_png, TableBinaryData::yellowProgress_pngSize, 28))
    , greyReportIconImages (quorix::createImageFrameSet (TableBinaryData::greyReportIcon_png, TableBinaryData::greyReportIcon_pngSize, 2))
    , greenReportIconImages (quorix::createImageFrameSet (TableBinaryData::greenReportIcon_png, TableBinaryData::greenReportIcon_pngSize, 2))
    , yellowReportIconImages (quorix::createImageFrameSet (TableBinaryData::yellowReportIcon_png, TableBinaryData::yellowReportIcon_pngSize, 2))
    , redReportIconImages (quorix::createImageFrameSet (TableBinaryData::redReportIcon_png, TableBinaryData::redReportIcon_pngSize, 2))
    , warningIconImages (quorix::createImageFrameSet (TableBinaryData::warningIcon_png, TableBinaryData::warningIcon_pngSize, 3))
{
}
