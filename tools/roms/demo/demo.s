; The demo ROM: the program the README's run command plays.
.include "header.inc"

.p816
.smart

.segment "ZEROPAGE"
frame_count: .res 2

.segment "CODE"
reset:
    sei
    clc
    xce                     ; native mode
    rep #$38                ; 16-bit A/X/Y, binary mode
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    lda #$8F
    sta $2100               ; force blank while setting up
    stz $4200
    ; backdrop colour: a dark blue
    stz $2121
    lda #$00
    sta $2122
    lda #$50
    sta $2122
    lda #$0F
    sta $2100               ; screen on, full brightness
    lda #$81
    sta $4200               ; NMI and auto-joypad on
    cli
main_loop:
    wai
    bra main_loop

nmi:
    rep #$20
    inc frame_count
    sep #$20
    lda $4210               ; acknowledge NMI
    rti

irq:
    rti

SNES_HEADER "KESTRAVA DEMO", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
