; map: hirom
; A HiROM cartridge without battery RAM; markers at the start of each 64 KB bank.
.include "header.inc"

.p816
.smart

.segment "LOWDATA"
    .byte "HIROM BANK 0"

.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$20
    lda #$5A
    sta $7E0000
forever:
    bra forever
nmi:
    rti
irq:
    rti

.segment "BANK1"
    .byte "HIROM BANK 1"

SNES_HEADER "CONSOLE HIROM", $21, $00, $07, $00
SNES_VECTORS nmi, irq, reset
