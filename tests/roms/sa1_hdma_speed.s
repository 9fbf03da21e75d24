; The S-CPU's speed loop on an SA-1 board, in ROM, WRAM or I-RAM (where the S-CPU's accesses are
; fast), with eight indirect HDMA channels on every visible line or none (hdma_speed.inc). The
; SA-1 is held in reset. The loop's counter is in WRAM for the ROM and WRAM loops, in I-RAM for
; the I-RAM one.
SPEED_COUNT = $0300
SPEED_SA1 = 1
.include "hdma_speed.inc"

SNES_HEADER "SA1 HDMA SPEED", $23, $35, $07, $03
SNES_VECTORS speed_nmi, speed_nmi, speed_reset
