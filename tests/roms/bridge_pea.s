; PEA with Y loaded, for the title's PEA workaround: each case loads Y, pushes an operand with
; PEA, stores Y and the pulled word, and the results land in a table of words at $7E:0010.
; $7E:0000 holds $BEEF once every case ran; the program then idles in WAI.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "CODE"
reset:
    NATIVE_RESET
    lda #$0000
    tcd
    sta $00
    ldy #$1234
    pea $C2AE
    sty $10                 ; Y after PEA $C2AE, 16-bit index
    pla
    sta $12                 ; the word it pushed
    ldy #$5678
    pea $C2AF
    sty $14                 ; Y after PEA $C2AF
    pla
    sta $16
    ldy #$9ABC
    pea $AEC2
    sty $18                 ; Y after PEA $AEC2 (the bytes the other way round)
    pla
    sta $1A
    sep #$10
    ldy #$77
    pea $C2AE
    sty $1C                 ; Y after PEA $C2AE, 8-bit index
    rep #$10
    pla
    sta $1E
    lda #$BEEF
    sta $00
idle:
    wai
    bra idle

nmi:
irq:
    rti

SNES_HEADER "BRIDGE PEA", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
