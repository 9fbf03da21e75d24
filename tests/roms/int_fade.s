; A brightness fade over the still picture: the NMI handler of frame k (k = 1, 2, ...) writes
; INIDISP = levels[(k - 1) mod 16], so each drawn frame has one brightness for all its lines.
;   $00:8000: the address of `levels` (16 bytes), for the test to find.
;   the picture itself is described in still_picture.inc
.include "header.inc"
.include "boot.inc"
.include "still_picture.inc"

.p816
.smart

.segment "ZEROPAGE"
frame: .res 2

.segment "CODE"
    .word levels

reset:
    NATIVE_RESET
    stz frame
    STILL_PICTURE_SETUP
idle:
    wai
    bra idle

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210
    rep #$20
    lda frame
    and #$000F
    tax
    sep #$20
    lda levels,x
    sta $2100
    rep #$20
    inc frame
    plx
    pla
    rti

irq:
    rti

.segment "RODATA"
levels:
    .byte 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0

STILL_PICTURE_DATA

SNES_HEADER "INTEGRATION FADE", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
