; Frame-loop program for the end-to-end runs: the reset code enables NMI and idles in WAI; the
; NMI handler counts frames and writes count ^ $A5A5 into a table of words at $7E:0200 indexed
; by the count, so WRAM records every handler entry.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "ZEROPAGE"
nmi_count: .res 2

.segment "CODE"
reset:
    NATIVE_RESET
    lda #$0000
    tcd
    stz nmi_count
    sep #$20
    lda #$80
    sta $2100               ; forced blank: nothing to draw
    lda #$80
    sta $4200               ; NMI on
idle:
    wai
    bra idle

nmi:
    rep #$30
    pha
    phx
    inc nmi_count
    lda nmi_count
    asl a
    tax
    lda nmi_count
    eor #$A5A5
    sta $0200,x
    lda $4210               ; acknowledge
    plx
    pla
    rti

irq:
    rti

SNES_HEADER "INTEGRATION FRAMES", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
