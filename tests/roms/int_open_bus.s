; Open bus through the status registers: the bits $4210, $4211 and $4212 do not drive read back
; as the last byte on the data bus, which after an absolute operand is its high byte. The reset
; code (native mode, before any NMI or IRQ) leaves what it read in WRAM, then idles:
;   $0200 LDA $4210            $42: bits 4-6 from the operand's high byte, version 2
;   $0201 LDA $004210          $02: a long operand ends with its bank byte, $00
;   $0202 P after BIT $4210    V set (bit 6 of $42), N clear
;   $0203 LDA $4211            $42
;   $0204 LDA $4212            bits 1-5 $02 (the test masks the beam bits)
;   $0205 LDA $0000,X with X = $4210: $02, the operand's high byte is $00
;   $0206 LDA ($10) with the pointer $4210 at $10: $42, the pointer's high byte
;   $0208 LDA $4210 with a 16-bit accumulator: low $42, high $4211 with the low byte as open
;         bus, $42
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "CODE"
reset:
    NATIVE_RESET
    lda #$0000
    tcd
    sep #$20
    lda #$80
    sta $2100
    stz $4200
    lda $4210
    sta a:$0200
    lda f:$004210
    sta a:$0201
    bit $4210
    php
    pla
    sta a:$0202
    lda $4211
    sta a:$0203
    lda $4212
    sta a:$0204
    ldx #$4210
    lda a:$0000,x
    sta a:$0205
    ldx #$4210
    stx $10
    lda ($10)
    sta a:$0206
    rep #$20
    lda $4210
    sta a:$0208
    sep #$20
idle:
    wai
    bra idle

nmi:
    rti

irq:
    rti

SNES_HEADER "INTEGRATION OPEN BUS", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
