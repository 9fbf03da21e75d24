; A LoROM cartridge with 8 KB of battery RAM. Each bank holds its own marker at its start so
; a loader test can see which image offset a bus address reaches.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "CODE"
reset:
    NATIVE_RESET
    sep #$20
    lda #$A5
    sta $7E0000             ; result byte: the program ran
forever:
    bra forever
nmi:
    rti
irq:
    rti

.segment "BANK1"
    .byte "LOROM BANK 1"
.segment "BANK2"
    .byte "LOROM BANK 2"
.segment "BANK3"
    .byte "LOROM BANK 3"

SNES_HEADER "CONSOLE LOROM", $20, $02, $07, $03
SNES_VECTORS nmi, irq, reset
