; A LoROM cartridge with 8 KB of battery RAM ($70:0000-$1FFF) that leaves a mark of every
; run in it, so a test can tell what the program found there at power-on:
;   $70:0000       run counter: the value found, plus one
;   $70:0001       the value found at $70:0000
;   $70:0002-0101  the bytes 0, 1, ..., 255
;   $70:1FFF       $5A (the last byte: the whole 8 KB is kept)
; Everything else in the battery RAM is left as it was found. When the marks are written,
; $7E:0000 becomes $A5 and the program idles.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "CODE"
reset:
    NATIVE_RESET
    sep #$20
    .a8
    .i16
    lda $700000
    sta $700001
    inc a
    sta $700000
    ldx #$0000
@pattern:
    txa
    sta $700002,x
    inx
    cpx #$0100
    bne @pattern
    lda #$5A
    sta $701FFF
    lda #$A5
    sta $7E0000             ; done
forever:
    bra forever
nmi:
    rti
irq:
    rti

SNES_HEADER "SAVES SRAM", $20, $02, $07, $03
SNES_VECTORS nmi, irq, reset
