; Instruction costs measured with the PPU's H/V counters. Each case waits until the beam is
; between dots 140 and 200 of a line (just past the DRAM refresh at dot 134.5, so that no
; refresh falls inside the case), latches the counters (an 8-bit LDA $2137), stores them, sets
; the case's register widths, runs its instruction eight times and latches again with an
; LDA $2137 in those widths (the latch falls on the fourth cycle in both widths, so the two
; latches frame the same stretch of code). The code runs from slow ROM, the data it touches
; is WRAM at $0200 and $10 (8 master clocks a byte), $2100 (6) and $4016 (12).
;
; Case k leaves 8 bytes at $7E:2000 + 8k: H low, H high, V low, V high of the first latch,
; then the same of the second. $7E:0100 holds $A5 once every case has run.
.include "header.inc"
.include "boot.inc"

.p816
.smart

slot .set 0

; Latch the counters and store them at byte `at` of the current slot.
.macro STORE_COUNTERS at
    sep #$30
    lda a:$213C
    sta f:$7E2000 + slot * 8 + at
    lda a:$213C
    sta f:$7E2000 + slot * 8 + at + 1
    lda a:$213D
    sta f:$7E2000 + slot * 8 + at + 2
    lda a:$213D
    sta f:$7E2000 + slot * 8 + at + 3
.endmacro

; Wait for dots 140-200 of a line (one pass of the loop is under 60 dots).
.macro SYNC
    .local again
again:
    sep #$30
    lda a:$2137
    lda a:$213C
    tay
    lda a:$213C
    and #$01
    bne again
    cpy #140
    bcc again
    cpy #201
    bcs again
.endmacro

; One case: `widths` is the REP mask of its register widths ($00: 8-bit A and index, $20:
; 16-bit A, $10: 16-bit index), then eight copies of the instruction.
.macro CASE widths, op, operand
    SYNC
    lda a:$2137
    STORE_COUNTERS 0
    rep #widths
    .repeat 8
    .ifblank operand
    op
    .else
    op operand
    .endif
    .endrepeat
    lda a:$2137
    STORE_COUNTERS 4
    slot .set slot + 1
.endmacro

.segment "CODE"
reset:
    NATIVE_RESET
    sep #$30
    lda #$80
    sta $2100               ; forced blank: nothing to draw
    stz $4200               ; no NMI, no IRQ, no auto-joypad
    lda #$00
    pha
    plb                     ; DB = 0: a:$0200 is WRAM
    ; The table's order is the test's.
    CASE $00, nop
    CASE $00, {lda a:$0200}
    CASE $00, {cmp a:$0200}
    CASE $00, {sbc a:$0200}
    CASE $00, {and a:$0200}
    CASE $00, {bit a:$0200}
    CASE $00, {adc a:$0200}
    CASE $20, {lda a:$0200}
    CASE $20, {cmp a:$0200}
    CASE $20, {sbc a:$0200}
    CASE $20, {and a:$0200}
    CASE $20, {bit a:$0200}
    CASE $20, {adc a:$0200}
    CASE $10, {ldx a:$0200}
    CASE $10, {cpx a:$0200}
    CASE $00, {lda a:$2100}
    CASE $20, {lda a:$2100}
    CASE $00, {lda a:$4016}
    CASE $00, {inc a:$0200}
    CASE $20, {inc a:$0200}
    CASE $00, {sta a:$0200}
    CASE $20, {sta a:$0200}
    CASE $20, {lda #$1234}
    CASE $00, {lda $10}
    CASE $20, {lda $10}
    CASE $00, {lda f:$7E0200}
    CASE $20, {lda f:$7E0200}

    sep #$20
    lda #$A5
    sta f:$7E0100
forever:
    bra forever

SNES_HEADER "CPU TIMING", $20, $00, $07, $00
SNES_VECTORS empty_handler, empty_handler, reset
