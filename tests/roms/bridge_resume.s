; A main loop that never idles and keeps its state in registers across frames: X counts
; iterations and Y sums X, both stored to $7E:0010/$7E:0012 every pass, so where a frame ends
; (mid-loop, at the deadline) and what the registers hold there decide what WRAM holds later.
; The NMI handler counts entries at $7E:0000 and preserves the registers.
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
    sep #$20
    lda #$80
    sta $2100               ; forced blank: nothing to draw
    sta $4200               ; NMI on
    rep #$20
    ldx #$0000
    ldy #$0000
loop:
    inx
    stx $10
    tya
    clc
    adc $10
    tay
    sty $12
    bra loop

nmi:
    rep #$30
    pha
    inc $00
    sep #$20
    lda $4210               ; acknowledge
    rep #$20
    pla
    rti

irq:
    rti

SNES_HEADER "BRIDGE RESUME", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
