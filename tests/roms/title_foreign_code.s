; A program of its own with routines at $00:862D and $00:86C0, where the title keeps its
; interrupt handlers. Another ROM's code at those addresses is its own: calling it must run
; these bytes, not whatever was compiled for the title.
; It calls $862D with JSR (bank $00), with JSL $80:862D (its LoROM mirror) and $86C0 with JSR,
; each routine leaving its mark in a word of WRAM; $7E:0000 holds $BEEF once all three returned.
; The program then idles in WAI.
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
    sta $10
    sta $12
    sta $14
    jsr own_862d            ; through bank $00
    jsl $80862D             ; through the bank-$80 mirror; the routine ends in RTL there
    jsr own_86c0
    lda #$BEEF
    sta $00
idle:
    wai
    bra idle

nmi:
irq:
    rti

; Pad to $862D: the code above sits at $8000.
    .res $062D - (* - reset), $EA
own_862d:
    lda $10
    bne from_jsl            ; the second call arrives with JSL
    lda #$1234
    sta $10
    rts
from_jsl:
    lda #$5678
    sta $12
    rtl

    .res $06C0 - (* - reset), $EA
own_86c0:
    lda #$9ABC
    sta $14
    rts

SNES_HEADER "TITLE FOREIGN", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
