; A palette change on every line from an H-IRQ: nothing is on the screen but the backdrop
; (colour 0), and the IRQ handler, run at dot 0 of each line, sets $2121 to 0 and moves the
; two bytes of colours[V] to $2122 with a general DMA, V being the line it latched. Line V's
; write shows from line V + 1 on, so picture line L has colours[L - 1].
;   $00:8000: the address of `colours` (262 words, one per line), for the test to find.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "ZEROPAGE"
line: .res 2

.segment "CODE"
    .word colours

reset:
    NATIVE_RESET
    lda #$0000
    tcd
    sep #$20
    lda #$80
    sta $2100               ; forced blank while setting up
    stz $212C               ; no layer: the backdrop only
    stz $212D
    stz $2130
    stz $2131
    stz $4300               ; channel 0: A to B, mode 0, $2122
    lda #$22
    sta $4301
    lda #^colours
    sta $4304
    stz $4207               ; HTIME 0
    stz $4208
    lda #$FF
    sta $4201
    lda #$0F
    sta $2100               ; screen on, full brightness
    lda #$10
    sta $4200               ; H-IRQ on every line, no NMI
    cli
idle:
    wai
    bra idle

irq:
    rep #$20
    pha
    sep #$20
    lda $4211               ; acknowledge
    lda $213F               ; reset the counter read order
    lda $2137               ; latch the beam
    lda $213D
    sta line
    lda $213D
    and #$01
    sta line + 1
    rep #$20
    lda line
    asl a
    adc #.loword(colours)   ; C is clear: the shift of a line number below 512
    sta $4302
    lda #2
    sta $4305
    sep #$20
    stz $2121
    lda #$01
    sta $420B
    rep #$20
    pla
    rti

nmi:
    rti

.segment "RODATA"
; A different colour for every line: red rises, blue falls, green steps every 8 lines.
colours:
    .repeat 262, i
    .word (i & 31) | (((i >> 3) & 31) << 5) | ((31 - (i & 31)) << 10)
    .endrepeat

SNES_HEADER "INTEGRATION HIRQ PAL", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
