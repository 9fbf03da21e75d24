; Speed loops measured the way a program on the console measures them: frame by frame in an
; interrupt handler of the S-CPU. The SA-1 counts INC dp / BRA turns from ROM into I-RAM $0000
; (S-CPU $3000); the S-CPU spins on BRA to itself, counts INC dp / BRA turns or waits in WAI,
; from WRAM or from I-RAM, with interrupts on. Its handler (NMI, or a V-IRQ at line 100) counts
; frames and notes both counters at frame START and at frame END, then leaves by RTI, or by
; resetting the stack and a JML back into the loop (no RTI ever), as the case asks.
;   WRAM $1F00 (in): the case, written before the first frame:
;                    bit 0: the handler leaves by JML; bits 1-3: the loop (0 spin in WRAM,
;                    1 count in WRAM, 2 count in I-RAM, 3 spin in I-RAM, 4 WAI in WRAM);
;                    bit 4: measured in the V-IRQ handler (else in the NMI handler)
;   WRAM $0300 (out): S-CPU count and SA-1 count at START, the same at END (words);
;        $02FF $A5 once END was reached
.include "header.inc"
.include "boot.inc"
.include "sa1.inc"

.p816
.smart

RESULTS   = $0300
DONE      = $02FF
FRAME     = $0310
LOOP_PTR  = $0012           ; the 24-bit address the handler's JML goes to
CASE      = $1F00
START     = 3
END       = 6

CPU_WRAM_LOOP = $7E4000
CPU_IRAM_LOOP = $003200     ; I-RAM $0200
SA1_COUNT     = $3000       ; I-RAM $0000, the SA-1's direct page

.segment "CODE"

reset:
    NATIVE_RESET
    sep #$20
    lda #$20
    sta $2200               ; SA-1 held in reset
    lda #$80
    sta $2100               ; forced blank
    stz $4200
    stz DONE
    rep #$20
    stz FRAME
    lda #sa1_start
    sta $2203               ; CRV
    sta $2205               ; CNV
    sta $2207               ; CIV
    sep #$20
    stz $2201               ; SIE: no IRQs from the SA-1
    lda #$FF
    sta $2229               ; SIWP: I-RAM writable
    stz SA1_COUNT
    stz SA1_COUNT + 1
    ; The S-CPU's loop into WRAM or I-RAM (its 16-byte image from the table), the counter
    ; (dp $10 of the page the loop's entry sets: WRAM $0010 or I-RAM $3110) cleared.
    ldx #.loword(CPU_WRAM_LOOP)
    ldy #^CPU_WRAM_LOOP
    lda CASE
    and #$0C
    cmp #$04                ; loops 2 and 3
    bne @wram
    ldx #.loword(CPU_IRAM_LOOP)
    ldy #^CPU_IRAM_LOOP
@wram:
    stx LOOP_PTR
    tya
    sta LOOP_PTR + 2
    rep #$20
    lda CASE
    and #$000E
    asl a
    asl a
    asl a
    tax
    ldy #0
    sep #$20
@copy:
    lda loop_images,x
    sta [LOOP_PTR],y
    inx
    iny
    cpy #16
    bne @copy
    rep #$20
    stz $0010
    stz $3110
    sep #$20
    stz $2200               ; the SA-1 runs
    lda CASE
    and #$10
    bne @by_irq
    lda #$80
    sta $4200               ; NMI on
    jml [LOOP_PTR]
@by_irq:
    lda #100
    sta $4209               ; VTIME
    stz $420A
    lda #$20
    sta $4200               ; V-IRQ on, no NMI
    jml [LOOP_PTR]

; The S-CPU's loops, 16 bytes each. Each starts with CLI (the handler's JML comes back there
; with IRQs masked); the counting ones then set 16-bit registers and D to the counter's page.
loop_images:
    .byte $58, $80, $FE                                         ; cli / bra *
    .res 13, $EA
    .byte $58, $C2, $30, $A9, $00, $00, $5B, $E6, $10, $80, $FC ; cli / rep #$30 / lda #$0000 / tcd / inc $10 / bra -4
    .res 5, $EA
    .byte $58, $C2, $30, $A9, $00, $31, $5B, $E6, $10, $80, $FC ; the same with D = $3100
    .res 5, $EA
    .byte $58, $80, $FE                                         ; cli / bra *
    .res 13, $EA
    .byte $58, $CB, $80, $FD                                    ; cli / wai / bra -3
    .res 12, $EA

nmi:
    rep #$30
    pha
    phx
    phy
    sep #$20
    lda $4210               ; NMI acknowledged
    bra measure
irq:
    rep #$30
    pha
    phx
    phy
    sep #$20
    lda $4211               ; IRQ acknowledged
measure:
    rep #$20
    inc FRAME
    lda FRAME
    cmp #START
    bne @not_start
    lda z:$10               ; the loop's counter (D as the loop set it)
    sta RESULTS
    lda SA1_COUNT
    sta RESULTS + 2
@not_start:
    lda FRAME
    cmp #END
    bne @leave
    lda z:$10
    sta RESULTS + 4
    lda SA1_COUNT
    sta RESULTS + 6
    sep #$20
    lda #$A5
    sta DONE
@leave:
    sep #$20
    lda CASE
    and #$01
    bne @by_jml
    rep #$30
    ply
    plx
    pla
    rti
@by_jml:
    rep #$30
    ldx #$1FFF
    txs
    jml [LOOP_PTR]

; ---- the SA-1's program ----------------------------------------------------------------------

sa1_start:
    SA1_NATIVE_START $06FF
    rep #$30
    lda #0
    tcd
sa1_loop:
    inc $00
    bra sa1_loop

SNES_HEADER "SA1 SPEED NMI", $23, $35, $07, $03
SNES_VECTORS nmi, irq, reset
