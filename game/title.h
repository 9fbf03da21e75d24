// This title: its descriptor, its hook table and the presentation hooks that turn the
// player's display-mode choice into a picture size, a destination rectangle and a widescreen
// margin. Display modes: 0 = 4:3, 1 = 16:9 (384 columns), 2 = 16:10 (352 columns), 3 = the
// whole output stretched. 384 = 256 + 2 x 64 and 352 = 256 + 2 x 48: the output size of
// modes 1 and 2 leaves exactly the margin the PPU is given.
#pragma once

#include "runtime/game_info.h"

struct InterpCpu;

extern const GameDescriptor kKestravaDescriptor;
extern const GameInfo kKestravaGameInfo;

// Runs one guest frame with the title's PEA workaround on the bridge's interpreter records;
// the hook is taken off again when the frame ends, so no other program's frames see it.
// The descriptor's ROM-loaded hook, run on the ROM image before the runtime starts: decides
// whether it is the title's code (aot_select_for_rom, on the image after any copier header as
// the title's LoROM board maps it; another board is not the title's). Only then do the
// compiled bodies run and do the presentation hooks below widen the picture; for any other ROM
// the picture stays 256 columns without a margin, and the wide display modes show it at 4:3.
void title_rom_loaded(const uint8_t* rom, size_t size);
void title_run_frame(RuntimeMachine* rm);
void title_draw_frame();
void title_reset(RuntimeMachine* rm);
void title_on_reset(RuntimeMachine* rm);
void title_output_size(int output_width, int output_height, int* width, int* height);
void title_display_rect(int picture_width, int picture_height, int output_width, int output_height, TitleRect* rect);
void title_apply_widescreen(uint32_t ignored);
TitleRect title_aspect_fit(double aspect, int width, int height);
// The game's code relies on Y being zero after its PEA #$C2AE; a PEA of any other operand is
// left plain.
void title_pea_hook(InterpCpu* cpu, uint16_t operand);
