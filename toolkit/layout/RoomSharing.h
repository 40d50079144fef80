#pragma once

#include <vector>

namespace quorix::Layout
{
/** One entry of the main-axis sharing of a basic arranger: its starting minimum, its
    maximum and the size being built (starts at the minimum). Pixels. */
struct SharedEntry
{
    int minimum = 0;
    int maximum = 0;
    int size = 0;
};

/** Shares the room up to target among the entries, one pixel per step in turn: the first
    pixel goes to position 1 (when there are two entries or more), then 2, ..., 0, 1, ...;
    an entry that cannot grow drops out; an entry sitting exactly at a positive minimum
    waits while it is strictly larger than every other entry, so smaller entries catch up
    first. Stops at target or when no entry can grow. The reference form, one step per pixel. */
void shareRoomPixelByPixel (std::vector<SharedEntry>& entries, int target);

/** Gives the same sizes as shareRoomPixelByPixel in every case, but hands out whole rounds
    at once while no entry can wait and none reaches its maximum. */
void shareRoom (std::vector<SharedEntry>& entries, int target);
} // namespace quorix::Layout
