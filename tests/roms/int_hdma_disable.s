; An HDMA disable early in a line: HDMA channel 1 writes COLDATA ($2132) on every line from
; `table` (line L gets grey level L & 15 in all three components), and colour math adds it to
; the black backdrop, so each line shows its level. A V-IRQ at line 100 (dot 0) writes
; $420C = 0 well before that line's HDMA point, so line 100's transfer does not run: picture
; lines 101-224 keep the level of line 99. The NMI enables the channel again each frame.
;   $00:8000: the address of `table` (line bytes, then data), for the test to find.
.include "hdma_coldata.inc"

.segment "CODE"
reset:
    HDMA_COLDATA_SETUP
    HDMA_COLDATA_RUN 100

nmi:
    pha                     ; A is 8 bits wide throughout
    lda $4210
    lda #$02
    sta $420C
    pla
    rti

irq:
    pha
    lda $4211
    stz $420C               ; early in line 100: that line's HDMA must not run
    pla
    rti

HDMA_COLDATA_TABLE

SNES_HEADER "INTEGRATION HDMA OFF", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
