; An HDMA disable early in a line: HDMA channel 1 writes COLDATA ($2132) on every line from
; `table` (line L gets grey level L & 15 in all three components), and colour math adds it to
; the black backdrop, so each line shows its level. A V-IRQ at line 100 (dot 0) writes
; $420C = 0 well before that line's HDMA point, so line 100's transfer does not run: picture
; lines 101-224 keep the level of line 99. The NMI enables the channel again each frame.
;   $00:8000: the address of `table` (line bytes, then data), for the test to find.
.include "header.inc"
.include "boot.inc"
.include "hdma_coldata.inc"

.p816
.smart

.segment "CODE"
    .word table

reset:
    NATIVE_RESET
    HDMA_COLDATA_SETUP
    ldx #100
    stx $4209               ; VTIME 100
    lda #$0F
    sta $2100
    lda #$A0
    sta $4200               ; NMI and V-IRQ
    cli
idle:
    wai
    bra idle

nmi:
    rep #$20
    pha
    sep #$20
    lda $4210
    lda #$02
    sta $420C
    rep #$20
    pla
    rti

irq:
    rep #$20
    pha
    sep #$20
    lda $4211
    stz $420C               ; early in line 100: that line's HDMA must not run
    rep #$20
    pla
    rti

HDMA_COLDATA_TABLE

SNES_HEADER "INTEGRATION HDMA OFF", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
