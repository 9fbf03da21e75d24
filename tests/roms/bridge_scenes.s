; Scenes for the interpreter bridge and the frame driver: idle loops of known periods, a
; polling loop, a busy loop, straight-line code with every kind of control transfer, and a
; small main program that waits for interrupts. The harness finds each routine through the
; address table at $00:8000. Routines run with 8-bit A and X/Y, native mode, D = 0.
.include "header.inc"

.p816
.smart

.segment "CODE"
table:
    .word self_loop, loop8, loop66, poll_low, writer, wai_routine, wai_after, transfers
    .word transfers_jump, transfers_branch, transfers_sub, transfers_after_call, transfers_long, count_down
    .word count_loop, d9_loop, main_loop, main_after_wai, irq, nmi, rti_only, joypad_wait
    .word joypad_beq, flag_loop, handoff_caller, handoff_target, probe_caller, probe, landing, plain
    .word emu_irq, emu_nmi, nmi_leaves, nmi_left, nmi_runs_on, straight_then_loop
    .word emu_leaves, emu_left, nmi_pulls, nmi_pulled

; ---- idle loops ----
self_loop:
    bra self_loop
loop8:
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    bra loop8
loop66:
    .repeat 65
    nop
    .endrepeat
    bra loop66

; 70 instructions that never come again, then a branch to itself: the idle loop's states are
; looked up among snapshots of steps that all had other addresses.
straight_then_loop:
    .repeat 70
    nop
    .endrepeat
@again:
    bra @again

; ---- reads the low WRAM mirror: polling, never idle ----
poll_low:
    lda $10
    bra poll_low

; ---- writes the bus every turn: progress, never capped ----
writer:
    sta $10
    bra writer

; ---- WAI ----
wai_routine:
    wai
wai_after:
    lda #$01
    sta $30
    rts

; ---- every kind of control transfer; 16-bit immediates must not look like jumps ----
transfers:
    rep #$30
    lda #$1234
    ldx #$5678
    ldy #$9ABC
    cpx #$0000
    cpy #$0001
    and #$FFFF
    bit #$0000
    sep #$30
    lda #$12
    ldx #$34
    cmp #$12
    jmp transfers_jump
    nop
transfers_jump:
    bra transfers_branch
    nop
transfers_branch:
    jsr transfers_sub
transfers_after_call:
    brl transfers_long
    nop
transfers_long:
    rts
transfers_sub:
    rts

; ---- a backward branch taken exactly 1000 times ----
count_down:
    rep #$10
    ldx #1001
count_loop:
    dex
    bne count_loop
    sep #$10
    rts

; ---- a polling loop on a joypad register pair ----
joypad_wait:
    lda $4218
    bne joypad_pressed
    lda $4219
joypad_beq:
    beq joypad_wait
joypad_pressed:
    rts

; ---- a flag wait: LDA flag / BNE back ----
flag_loop:
    lda a:$0040
    bne flag_loop
    rts

; ---- a nested run that reaches the flag-wait PC ----
handoff_caller:
    jsr handoff_target
    rts
handoff_target:
    nop
    rts

; ---- the return protocol of a body: an interpreted caller, the body's routine, a place
; with a body to return to and one without ----
probe_caller:
    jsr probe
    wai
    rts
probe:
    rts
landing:
    rts
plain:
    inc $50
    rts

; ---- the main program of the frame scenes ----
reset:
    sei
    clc
    xce
    sep #$30
    ldx #$FF
    txs
    cli
main_loop:
    sed
    wai
main_after_wai:
    cld
    inc $22
    bra main_loop

; The IRQ handler records what the interrupt pushed and the flags it runs with.
irq:
    lda 1,s
    sta $28
    lda 2,s
    sta $25
    lda 3,s
    sta $26
    lda 4,s
    sta $27
    php
    pla
    sta $24
    lda $4211
    inc $21
    rti
nmi:
    inc $20
    rti
rti_only:
    rti

; The emulation-mode handlers ($FFFE, $FFFA) keep their own records; the 6502 frame holds P,
; then the return address.
emu_irq:
    lda 1,s
    sta $2C
    lda 2,s
    sta $2D
    lda 3,s
    sta $2E
    lda $4211
    inc $2B
    rti
emu_nmi:
    inc $2A
    rti

; Handlers that never return by RTI: one puts the stack back where the main program keeps it
; and jumps into a loop, the other jumps into a loop that writes the bus with its frame still
; on the stack. In emulation mode the frame is three bytes: emu_leaves puts S back to $01F0,
; where an interrupt taken at $01F0 found it. nmi_pulls pulls one byte of its frame and jumps
; into a loop.
nmi_leaves:
    inc $23
    ldx #$FF                ; where the reset handler put it
    txs
nmi_left:
    jmp self_loop
nmi_runs_on:
    inc $23
    jmp writer
emu_leaves:
    inc $23
    ldx #$F0
    txs
emu_left:
    jmp self_loop
nmi_pulls:
    pla
nmi_pulled:
    jmp self_loop

; ---- the title's wait loop at $84B2 (seen at $C0:84B2 through the bank mirror) ----
    .res $04B2 - (* - table), $EA
d9_loop:
    lda $D9
    beq d9_loop
    rts

SNES_HEADER "BRIDGE SCENES", $20, $00, 7, 0
SNES_VECTORS nmi, irq, reset, , , emu_irq, emu_nmi
