; A still picture set up by DMA in the first frame: palette 0 to CGRAM, two 2bpp tiles
; and a 32x32 tilemap to VRAM, BG1 in mode 0 on the main screen, full brightness, then NMI on
; and WAI forever.
;   the picture itself is described in still_picture.inc
.include "header.inc"
.include "boot.inc"
.include "still_picture.inc"

.p816
.smart

.segment "CODE"
reset:
    NATIVE_RESET
    STILL_PICTURE_SETUP
idle:
    wai
    bra idle

nmi:
    sep #$20
    pha
    lda $4210
    pla
    rti

irq:
    rti

STILL_PICTURE_DATA

SNES_HEADER "INTEGRATION PICTURE", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
