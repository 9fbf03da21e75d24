; Speed loops measured the way a program on the console measures them: frame by frame in the
; S-CPU's NMI handler. The SA-1 counts INC dp / BRA turns from ROM into I-RAM $0000 (S-CPU
; $3000); the S-CPU, NMI on, either spins on BRA to itself or counts INC dp / BRA turns, from
; WRAM or from I-RAM. Its NMI handler counts frames and notes both counters at the NMI of frame
; START and of frame END, then leaves by RTI, or by resetting the stack and a JML back into the
; loop (no RTI ever), as the case asks.
;   WRAM $1F00 (in): the case, written before the first frame:
;                    bit 0: the handler leaves by JML; bits 1-2: 0 spin in WRAM, 1 count in
;                    WRAM, 2 count in I-RAM, 3 spin in I-RAM
;   WRAM $0300 (out): S-CPU count and SA-1 count at START, the same at END (words);
;        $02FF $A5 once END was reached
.include "header.inc"
.include "boot.inc"
.include "sa1.inc"

.p816
.smart

DONE      = $02FF
RESULTS   = $0300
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
    lda #$80
    sta $2100               ; forced blank
    stz $4200
    stz DONE
    lda #$20
    sta $2200               ; SA-1 held in reset
    rep #$20
    stz FRAME
    lda #sa1_start
    sta $2203               ; CRV
    lda #sa1_start
    sta $2205               ; CNV
    sta $2207               ; CIV
    sep #$20
    stz $2201               ; SIE: no IRQs from the SA-1
    lda #$FF
    sta $2229               ; SIWP: I-RAM writable
    stz SA1_COUNT
    stz SA1_COUNT + 1
    ; The S-CPU's loop into WRAM or I-RAM: counting (entry sets D to the counter's page) or
    ; spinning. The counter is dp $10 of WRAM ($0010) or of I-RAM ($3110).
    lda CASE
    and #$04
    beq @to_wram
    ldx #.loword(CPU_IRAM_LOOP)
    stx LOOP_PTR
    lda #^CPU_IRAM_LOOP
    sta LOOP_PTR + 2
    bra @copy
@to_wram:
    ldx #.loword(CPU_WRAM_LOOP)
    stx LOOP_PTR
    lda #^CPU_WRAM_LOOP
    sta LOOP_PTR + 2
@copy:
    lda CASE
    and #$06
    ldx #0
    ldy #0
    cmp #$02
    beq @count_wram
    cmp #$04
    beq @count_iram
@spin:                      ; BRA to itself
    lda #$80
    sta [LOOP_PTR]
    ldy #1
    lda #$FE
    sta [LOOP_PTR],y
    bra @copied
@count_wram:
    lda count_wram_bytes,x
    sta [LOOP_PTR],y
    inx
    iny
    cpx #COUNT_LOOP_SIZE
    bne @count_wram
    bra @copied
@count_iram:
    lda count_iram_bytes,x
    sta [LOOP_PTR],y
    inx
    iny
    cpx #COUNT_LOOP_SIZE
    bne @count_iram
@copied:
    rep #$20
    stz $0010
    stz $3110
    sep #$20
    stz $2200               ; the SA-1 runs
    lda #$80
    sta $4200               ; NMI on
    jml [LOOP_PTR]

; REP #$30 / LDA #page / TCD / loop: INC $10 / BRA loop
count_wram_bytes:
    .byte $C2, $30, $A9, $00, $00, $5B, $E6, $10, $80, $FC
count_iram_bytes:
    .byte $C2, $30, $A9, $00, $31, $5B, $E6, $10, $80, $FC
COUNT_LOOP_SIZE = 10

nmi:
    rep #$30
    pha
    phx
    phy
    sep #$20
    lda $4210               ; NMI acknowledged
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

irq:
    rti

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
