; The CPU check program: fills a table with a 16-bit xorshift sequence, folds it into a
; rotating sum, counts in decimal in both widths, copies the table with MVN and calls a long
; routine that works through the stack. Results in WRAM:
;   $7E:1000 word  rotating sum of the table
;   $7E:1002 byte  99 x 7 in 8-bit decimal
;   $7E:1004 word  300 x $0123 in 16-bit decimal
;   $7E:1006 word  $600D once the block move is done
;   $7E:1008 byte  $12 + $34 added through stack-relative operands
;   $7E:2000       256 xorshift words from seed $ACE1
;   $7F:0000       the same 512 bytes, moved by MVN
; then STP.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "ZEROPAGE"
tmp: .res 2

.segment "CODE"
reset:
    NATIVE_RESET
    lda #$0000
    tcd
    sep #$20
    .a8
    lda #$7E
    pha
    plb                     ; data bank $7E
    rep #$20
    .a16

    ldx #$0000
    lda #$ACE1
fill:
    jsr xorshift
    sta $2000,x
    inx
    inx
    cpx #$0200
    bne fill

    ldx #$0000
    lda #$0000
sum:
    clc
    adc $2000,x
    asl a                   ; rotate left by one: bit 15 comes back in at bit 0
    adc #$0000
    inx
    inx
    cpx #$0200
    bne sum
    sta $1000

    sed
    sep #$20
    .a8
    lda #$00
    ldy #99
bcd8:
    clc
    adc #$07
    dey
    bne bcd8
    sta $1002
    rep #$20
    .a16
    lda #$0000
    ldy #300
bcd16:
    clc
    adc #$0123
    dey
    bne bcd16
    sta $1004
    cld

    lda #511                ; 512 bytes
    ldx #$2000
    ldy #$0000
    .byte $54, $7F, $7E     ; MVN: destination bank $7F, source bank $7E
    sep #$20
    .a8
    lda #$7E
    pha
    plb                     ; the move left DB at $7F
    rep #$20
    .a16
    lda #$600D
    sta $1006

    jsl long_routine
    stp

; A = x; returns x ^= x << 7; x ^= x >> 9; x ^= x << 8.
xorshift:
    sta tmp
    asl a
    asl a
    asl a
    asl a
    asl a
    asl a
    asl a
    eor tmp
    sta tmp
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    eor tmp
    sta tmp
    xba
    and #$FF00
    eor tmp
    rts

nmi:
irq:
    rti

.segment "BANK1"
long_routine:
    php
    sep #$20
    .a8
    lda #$12
    pha
    lda #$34
    pha
    lda 2,s
    clc
    adc 1,s
    sta f:$7E1008
    pla
    pla
    plp
    rtl

SNES_HEADER "KESTRAVA CPU CHECK", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
