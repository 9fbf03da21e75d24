; Multiply and divide results read at chosen CPU-cycle offsets after the write that starts the
; operation. Each case starts one operation with an absolute store (the write is the store's
; last cycle), waits N NOPs (2 cycles each) and reads one result register with an absolute
; load (the read is its fourth cycle) or a long load (its fifth): the read then sees
; 3 + 2N (absolute) or 4 + 2N (long) steps. The byte read goes to the next slot of the table
; at $7E:0200; $7E:0100 holds $A5 once every case has run.
;
; Order of the table (the test rebuilds it):
;   1. multiply $D7 x $B5: for $4214, $4215, $4216, $4217, steps 3 to 9
;   2. divide $ABCD / 23 with RDDIV = $005A before it: for $4214-$4217, steps 3 to 17
;   3. divide $1234 / 0: for $4214-$4217, steps 3 to 17
;   4. multiply $D7 x $B5, a 16-bit read of $4216 (low byte 6 steps, high byte 7): two bytes
;   5. multiply $DF x $B5 with a second WRMPYB write 4 cycles in, then the result: two bytes
;   6. divide $03E8 / 7, WRDIV set to $0332 on the way and WRDIVB written 10 cycles in, then
;      the quotient and the remainder: four bytes
; A write acts after its own cycle's step, one step later than a read on that cycle: the
; WRMPYB write 4 cycles in clears RDMPY after 4 steps, the WRDIVB write 10 cycles in reloads
; it after 10.
.include "header.inc"
.include "boot.inc"

.p816
.smart

MUL_A = $D7
MUL_B = $B5
DIV_N = $ABCD
DIV_D = 23
OLD_RDDIV = $5A
ZERO_N = $1234

.macro WAIT nops
    .repeat nops
    nop
    .endrepeat
.endmacro

; Read `reg` with an absolute load and store the byte in the next slot.
.macro KEEP reg
    lda a:reg
    sta a:$0200,x
    inx
.endmacro

; Wait so the read sees `steps` steps, read `reg` and store the byte in the next slot.
.macro READ_AT steps, reg
    WAIT (steps - 3) / 2
    .if (steps - 3) .mod 2
    lda f:reg
    .else
    lda a:reg
    .endif
    sta a:$0200,x
    inx
    WAIT 10                 ; the operation ends before the next case starts one
.endmacro

.macro MUL_CASE steps, reg
    lda #MUL_A
    sta a:$4202
    lda #MUL_B
    sta a:$4203
    READ_AT steps, reg
.endmacro

; A multiply by OLD_RDDIV leaves RDDIV = OLD_RDDIV, the bits the divide shifts out.
.macro DIV_CASE dividend, divisor, steps, reg
    lda #OLD_RDDIV
    sta a:$4203
    WAIT 6
    rep #$20
    lda #dividend
    sta a:$4204
    sep #$20
    lda #divisor
    sta a:$4206
    READ_AT steps, reg
.endmacro

.segment "CODE"
reset:
    NATIVE_RESET
    sep #$20                ; A 8 bits, X 16 bits
    lda #$80
    sta $2100               ; forced blank: nothing to draw
    stz $4200               ; no NMI, no IRQ, no auto-joypad
    ldx #0

    .repeat 4, r
    .repeat 7, k
    MUL_CASE 3 + k, $4214 + r
    .endrepeat
    .endrepeat

    .repeat 4, r
    .repeat 15, k
    DIV_CASE DIV_N, DIV_D, 3 + k, $4214 + r
    .endrepeat
    .endrepeat

    .repeat 4, r
    .repeat 15, k
    DIV_CASE ZERO_N, 0, 3 + k, $4214 + r
    .endrepeat
    .endrepeat

    ; 16-bit read after a REP (3 cycles): the low byte sees 6 steps, the high byte 7.
    lda #MUL_A
    sta a:$4202
    lda #MUL_B
    sta a:$4203
    rep #$20
    lda a:$4216
    sta a:$0200,x
    sep #$20
    inx
    inx
    WAIT 10

    ; A second WRMPYB write four cycles in clears RDMPY after four steps and does not restart
    ; the multiply: bits 4-7 of WRMPYA are left to add (bit 3, set here, is already added).
    lda #MUL_A | $08
    sta a:$4202
    lda #MUL_B
    sta a:$4203
    sta a:$4203
    WAIT 10
    KEEP $4216
    KEEP $4217

    ; WRDIV changed mid-divide changes nothing until WRDIVB reloads RDMPY from it: that write
    ; lands 10 cycles in, after the tenth step; the divisor it carries is not used.
    rep #$20
    lda #$03E8
    sta a:$4204
    sep #$20
    lda #7
    sta a:$4206             ; the start: this store's last cycle
    lda #$32
    sta a:$4204             ; 6 cycles later: WRDIV = $0332
    sta a:$4206             ; 10 cycles later: RDMPY = $0332 after 10 steps, the divide goes on
    WAIT 10
    KEEP $4214
    KEEP $4215
    KEEP $4216
    KEEP $4217

    lda #$A5
    sta f:$7E0100
forever:
    bra forever

SNES_HEADER "MULDIV TIMING", $20, $00, $07, $00
SNES_VECTORS empty_handler, empty_handler, reset
