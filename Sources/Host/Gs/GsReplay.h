#pragma once
// The replay tool's work: replays a GS stream dump into a software GS, prints one line
// "frame N HASH" per vertical blank and writes the chosen frames as TGA files.
//
//   gsreplay DUMP [--frames LIST] [--out PREFIX]
//
// LIST holds frame numbers and ranges ("0,5,10-12"); PREFIX defaults to "frame" and frame N
// goes to PREFIX followed by N in five digits and ".tga". Returns 0, 1 for bad arguments,
// 2 for a dump that cannot be read or is malformed, 3 when a TGA cannot be written.

int gsReplayMain(int argc, const char* const* argv);
