; The picture program with a moving part, for save and load over real frames: every NMI
; counts frames at $7E:0020, scrolls BG1 horizontally by the count and rewrites one tilemap
; entry (word $0400 + count & 31) with tile 1 or 2 by the count's parity, so WRAM, VRAM and the
; picture all change from frame to frame.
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
    rep #$30
    pha
    phx
    inc $0020
    sep #$20
    lda $0020
    sta $210D               ; BG1 horizontal scroll = count
    stz $210D
    rep #$20
    lda $0020
    and #$001F
    clc
    adc #$0400
    sta $2116               ; one tilemap entry
    lda $0020
    and #$0001
    inc a
    sta $2118               ; tile 1 or 2
    sep #$20
    lda $4210
    rep #$30
    plx
    pla
    rti

irq:
    rti

STILL_PICTURE_DATA

SNES_HEADER "INTEGRATION MOVING", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
