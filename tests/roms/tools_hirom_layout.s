; map: hirom
; HiROM layout check: markers in the lower half of bank $C0, in the upper half (the code, seen
; at $00:8000 from reset) and in bank $C1, so a test can see where each segment lands.
.include "header.inc"
.p816

.segment "LOWDATA"
    .byte "LOW $C0:0000"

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
    .byte "BANK1 at $C1:0000"

SNES_HEADER "KESTRAVA HIROM TEST", $21, $00, $07, $00
SNES_VECTORS nmi, irq, reset
