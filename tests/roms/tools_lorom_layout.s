; LoROM layout check: a marker at the start of each 32 KB bank, so a test can see where the
; linker configuration puts each segment in the file. Runs nothing but an idle loop.
.include "header.inc"
.p816

.segment "CODE"
reset:
    sei
    clc
    xce
@idle:
    wai
    bra @idle
nmi:
irq:
    rti

.segment "BANK1"
    .byte "BANK1 at $01:8000"
.segment "BANK2"
    .byte "BANK2 at $02:8000"
.segment "BANK3"
    .byte "BANK3 at $03:8000"

SNES_HEADER "KESTRAVA LOROM TEST", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
