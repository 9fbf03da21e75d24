; Interrupt polls around the instructions that change I. The CPU polls its interrupt lines in
; the last cycle of an instruction, and CLI, SEI, PLP, REP and SEP change I in that cycle, after
; the poll: an IRQ already pending when one of them clears I waits until the instruction after
; it has run, and an IRQ that comes up while SEI or SEP sets I is still taken right after it.
; RTI restores I before its poll. Each case raises the IRQ, counts with the instructions that
; follow the one that changes I, and the handler keeps the count it found.
;
; Cases 0-4 raise an H-IRQ (every line) while I is set and wait a few lines, so it is pending.
; Cases 5 and 6 take the V-IRQ of line 100 during an 8 KB DMA started on line 90 by a 16-bit
; write whose second byte reaches $420B: the poll of the instruction after the write sees it.
;
; Results at $7E:0200, one word each: the count when the IRQ handler ran.
;   0. CLI, then 8-bit INC dp: 1
;   1. CLI, then 16-bit INC dp: 1
;   2. PLP clearing I, then INC dp: 1
;   3. REP #$04, then INC dp: 1
;   4. RTI restoring I = 0, then INC dp: 0
;   5. the 16-bit DMA write, SEI, then INC dp: 0
;   6. the 16-bit DMA write, SEP #$04, then INC dp: 0
;   7. the handler's entries in case 5, whose handler leaves the IRQ unacknowledged: its RTI
;      brings I back set, so the IRQ still pending then waits for the main program's
;      acknowledgement and is not taken again: 1
; A case that never saw its IRQ leaves $FFFF. $7E:0100 holds $A5 once every case has run.
.include "header.inc"
.include "boot.inc"
.include "dma_irq.inc"

.p816
.smart

.segment "ZEROPAGE"
count:   .res 2
kept:    .res 2
taken:   .res 1
acks:    .res 1             ; 0: the handler leaves the IRQ pending
entries: .res 2

.segment "CODE"

; Clear the count; with I set, turn the H-IRQ of every line on and wait some lines, so that it
; is pending when the case's instruction runs. A 8 bits, X 16 bits.
.macro RAISE_HIRQ
    .local again
    ldx #0
    stx count
    stz taken
    sei
    lda #$10
    sta $4200
    ldx #400
again:
    dex
    bne again
.endmacro

; Clear the count, arm an 8 KB DMA from ROM to VRAM on channel 0, wait for line 90 with I
; clear and turn the V-IRQ on there (so that line 100 comes only during the DMA). A 8 bits,
; X 16 bits.
.macro PREPARE_DMA
    ldx #0
    stx count
    stz taken
    ARM_DMA
    cli
    WAIT_LINE 90
    lda #$20
    sta $4200
.endmacro

; Count on (the IRQ comes among these), wait for the handler and store the count it kept.
.macro COUNT_AND_KEEP slot
    .local again
    inc count
    inc count
    inc count
    sep #$20
again:
    lda taken
    beq again
    ldx kept
    stx slot
.endmacro

reset:
    NATIVE_RESET
    lda #$0000
    tcd
    sep #$20                ; A 8 bits, X 16 bits
    lda #$80
    sta $2100               ; forced blank
    sta $2115               ; VRAM address steps after $2119
    stz $4200
    lda #100
    sta $4207
    stz $4208               ; HTIME = 100
    sta $4209
    stz $420A               ; VTIME = 100
    lda #$FF
    ldx #0
mark_unseen:
    sta $0200,x
    inx
    cpx #16
    bne mark_unseen
    lda #1
    sta acks

    ; 0: CLI, 8-bit INC
    RAISE_HIRQ
    cli
    COUNT_AND_KEEP $0200

    ; 1: CLI, 16-bit INC
    RAISE_HIRQ
    rep #$20
    cli
    COUNT_AND_KEEP $0202

    ; 2: PLP pulling a P with I clear (M set, X clear: the widths stay)
    RAISE_HIRQ
    lda #$20
    pha
    plp
    COUNT_AND_KEEP $0204

    ; 3: REP #$04
    RAISE_HIRQ
    rep #$04
    COUNT_AND_KEEP $0206

    ; 4: RTI through a frame built here: PB, the return address, a P with I clear
    RAISE_HIRQ
    phk
    pea rti_return
    lda #$20
    pha
    rti
rti_return:
    COUNT_AND_KEEP $0208

    ; 5: SEI right after the write that starts the DMA; the handler does not acknowledge
    PREPARE_DMA
    stz acks
    ldx #0
    stx entries
    rep #$20
    lda #$0100              ; $420A = 0 (VTIME stays 100), $420B = 1
    sta $420A
    sei
    COUNT_AND_KEEP $020A
    lda $4211               ; acknowledge here, with I still set
    stz $4200
    lda #1
    sta acks
    ldx entries
    stx $020E

    ; 6: SEP #$04 right after it
    PREPARE_DMA
    rep #$20
    lda #$0100
    sta $420A
    sep #$04
    COUNT_AND_KEEP $020C

    lda #$A5
    sta f:$7E0100
forever:
    bra forever

; Keeps the count, turns the IRQs off and tells the main program.
irq:
    rep #$20
    pha
    inc entries
    lda count
    sta kept
    sep #$20
    lda acks
    beq acknowledged
    lda $4211               ; acknowledge
    stz $4200
acknowledged:
    lda #1
    sta taken
    rep #$20
    pla
    rti

nmi:
    rti

SNES_HEADER "IRQ POLL AND I FLAG", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
