// IPS patches and the MSU-1 patch step.
//
// An IPS patch (all numbers big-endian) is the header "PATCH" followed by records: a 3-byte
// offset, a 2-byte size and that many data bytes, or, for size 0, a run: a 2-byte count and
// one fill byte written count times. The marker "EOF" where an offset would start ends it; a
// patch that simply ends after a whole record is accepted too. IPS32 is the same with the
// header "IPS32", 4-byte offsets and the end marker "EEOF".
//
// Some games play MSU-1 music only from a ROM patched for it: the game page offers to patch a
// copy of a verified ROM, written beside it under a ".msu1" name (game.sfc -> game.msu1.sfc),
// which then becomes the selected file. The player's own ROM is never changed.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherState;

enum IpsResult : int {
    kIpsOk = 0,
    kIpsBadArguments,
    kIpsBadHeader,       // neither "PATCH" nor "IPS32", or too short to hold one
    kIpsTruncated,       // a record runs past the patch's end
    kIpsTooLarge,        // the output would exceed the allowed size
    kIpsNoMemory,
};

// Builds a patched copy of the input in a new malloc'd buffer the caller frees; the input is
// not changed. The output may not grow beyond max_output bytes. On failure the outputs are
// left alone and nothing stays allocated.
IpsResult hdk_ips_patch(const uint8_t* input, size_t input_size, const uint8_t* patch, size_t patch_size,
                        size_t max_output, uint8_t** output, size_t* output_size);
// The same, within the largest image of any console family the library serves.
bool hdk_ips_apply(const uint8_t* input, size_t input_size, const uint8_t* patch, size_t patch_size, uint8_t** output,
                   size_t* output_size);

// The game page's "Patch ROM" action: patches a copy of the selected ROM and selects it.
void hdk_apply_msu1_patch(LauncherState* state);
// "Skip (Play Unpatched)": hides the offer for good.
void hdk_skip_msu1_patch(LauncherState* state);
