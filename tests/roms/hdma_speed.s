; The S-CPU's speed loop in ROM or WRAM, with eight indirect HDMA channels on every visible line
; or none (hdma_speed.inc). The loop's counter is in WRAM, as slow as the ROM and WRAM it runs in.
SPEED_COUNT = $0300
.include "hdma_speed.inc"

SNES_HEADER "HDMA SPEED", $20, $00, $07, $00
SNES_VECTORS speed_nmi, speed_nmi, speed_reset
