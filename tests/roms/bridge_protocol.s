; Routines that exercise the hand-off between interpreted code and generated bodies. The test
; harness finds each routine through the address table at $00:8000. All data lives in the
; direct page ($0010-$003F); every routine runs with 8-bit A and X/Y unless it says otherwise.
.include "header.inc"

.p816
.smart

.segment "CODE"
table:
    .word leaf, caller, gap_caller, wide, outer, mid1, mid2, skip2
    .word counter, counter_loop, redirect, redirect_target, bail, bail_jump, spin, main_deadline
    .word main_redirect, driver_caller, driver_gap, driver_outer, driver_bail, main_done, redirect_done
    .word main_unwind

; ---- direct calls between bodies ----
leaf:
    lda #$12
    sta $10
    inc $11
    rts
caller:
    jsr leaf
    lda $10
    clc
    adc #$01
    sta $12
    rts
driver_caller:
    jsr caller
    rts

; ---- a call whose width has no body ----
gap_caller:
    rep #$10
    jsr wide
    sep #$10
    rts
    .i16
wide:
    ldx #$1234
    stx $14
    rts
    .i8
driver_gap:
    jsr gap_caller
    rts

; ---- a return that skips two frames ----
outer:
    jsr mid1
    lda #$77
    sta $16
    rts
mid1:
    jsr mid2
    lda #$EE
    sta $17
    rts
mid2:
    jsr skip2
    lda #$DD
    sta $17
    rts
skip2:
    pla
    pla
    pla
    pla
    lda #$55
    sta $18
    rts
driver_outer:
    jsr outer
    rts
main_unwind:
    jsr outer
    bra main_done

; ---- a loop long enough for the frame deadline to land inside it ----
counter:
    ldx #$08
counter_loop:
    inc $20
    dex
    bne counter_loop
    rts
main_deadline:
    jsr counter
main_done:
    wai
    bra main_done

; ---- a return redirected to an address no body covers ----
redirect:
    pla
    pla
    pea redirect_target - 1
    rts
redirect_target:
    lda #$99
    sta $22
redirect_done:
    wai
    bra redirect_done
main_redirect:
    jsr redirect
    bra redirect_done

; ---- an indirect jump into code that never finishes ----
bail:
    lda #$01
bail_jump:
    jmp ($0030)
spin:
    bra spin
driver_bail:
    jsr bail
    rts

reset:
    sei
    clc
    xce
    sep #$30
    ldx #$FF
    txs
forever:
    bra forever
nmi:
    rti
irq:
    rti

SNES_HEADER "BRIDGE PROTOCOL", $20, $00, 7, 0
SNES_VECTORS nmi, irq, reset
