; Interrupts that become pending during a general DMA. The CPU polls its interrupt lines near
; the end of each instruction and the DMA started by a $420B write runs after that write's
; poll, so an IRQ or NMI raised during the DMA is taken only after the next instruction, or
; after the next two when the write was an 8-bit one and the next instruction takes 2 cycles.
; Each case starts an 8 KB DMA to VRAM on line 90 (V-IRQ at line 100) or line 220 (NMI at
; line 225), then counts with the instructions after the write; the handler keeps the count.
;
; Results at $7E:0200, one byte each:
;   0. 8-bit STA $420B, then INX (2 cycles): X when the IRQ was taken (2)
;   1. 8-bit STA $420B, then INC dp (5 cycles), then INX: the INC's count (1)
;   2. the same: X (0)
;   3. 16-bit STA $420A (its second byte starts the DMA), then INX: X (1)
;   4. 8-bit STA $420B across line 225 with NMI on, then INX: X when the NMI was taken (2)
;   5. an IRQ pending while I is set, then CLI and INX: X when the IRQ was taken
;   6. the same with an 8-bit STA $420B between: the IRQ was pending at the write's poll, so
;      the DMA holds nothing back and X is that of case 5
; $7E:0100 holds $A5 once every case has run.
.include "header.inc"
.include "boot.inc"
.include "dma_irq.inc"

.p816
.smart

.segment "ZEROPAGE"
count:      .res 2
taken:      .res 1
kept_x:     .res 2
kept_count: .res 1

.segment "CODE"

; Clear the counters, arm the DMA and wait for `line` with the interrupt `enable` ($4200).
.macro PREPARE line, enable
    ldx #0
    stx count
    stz taken
    ARM_DMA
    lda #enable
    sta $4200
    WAIT_LINE line
.endmacro

.macro AWAIT_HANDLER
    .local again
again:
    lda taken
    beq again
.endmacro

; Count with eight INX (the interrupt comes among them), then wait for the handler and store
; the X it kept at `slot` (A 8 bits by then).
.macro COUNT_AND_KEEP slot
    .repeat 8
    inx
    .endrepeat
    sep #$20
    AWAIT_HANDLER
    lda kept_x
    sta f:slot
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
    sta $4209
    stz $420A               ; VTIME = 100
    cli

    ; 0: an 8-bit write, then 2-cycle instructions
    PREPARE 90, $20
    lda #$01
    sta $420B
    COUNT_AND_KEEP $7E0200

    ; 1, 2: an 8-bit write, then a 5-cycle instruction
    PREPARE 90, $20
    lda #$01
    sta $420B
    inc count
    COUNT_AND_KEEP $7E0202
    lda kept_count
    sta f:$7E0201

    ; 3: a 16-bit write whose second byte starts the DMA, then 2-cycle instructions
    PREPARE 90, $20
    rep #$20
    lda #$0100              ; $420A = 0 (VTIME stays 100), $420B = 1
    sta $420A
    COUNT_AND_KEEP $7E0203

    ; 4: the NMI at line 225 during the DMA
    sei
    PREPARE 220, $80
    lda #$01
    sta $420B
    COUNT_AND_KEEP $7E0204

    ; 5: the V-IRQ of line 100 waits behind I until the CLI (the IRQ is enabled at line 200,
    ; so the next line 100 raises it)
    sei
    WAIT_LINE 200
    PREPARE 101, $20
    cli
    COUNT_AND_KEEP $7E0205

    ; 6: the same IRQ, pending before the DMA starts
    sei
    WAIT_LINE 200
    PREPARE 101, $20
    lda #$01
    sta $420B
    cli
    COUNT_AND_KEEP $7E0206

    lda #$A5
    sta f:$7E0100
forever:
    bra forever

; Both handlers keep the counts, turn the interrupts off and tell the main program.
keep:
    stx kept_x
    lda count
    sta kept_count
    stz $4200
    lda #1
    sta taken
    rts

irq:
    sep #$20
    pha
    lda $4211               ; acknowledge
    jsr keep
    pla
    rti

nmi:
    sep #$20
    pha
    lda $4210               ; acknowledge
    jsr keep
    pla
    rti

SNES_HEADER "DMA IRQ POLL", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
