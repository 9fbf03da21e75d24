; Speed loops of both processors on an SA-1 board, each pair measured over the same stretch of
; time. For every case the S-CPU holds the SA-1 in reset, points it at its counting loop, latches
; the PPU's V counter, releases the SA-1, runs 5000 turns of its own DEX/BNE loop (in WRAM, I-RAM,
; ROM or BW-RAM), latches V again and sends the SA-1 an NMI, whose handler stores the SA-1's
; count in I-RAM. The SA-1's loop is INX/BNE (INY/BRA every 65536 turns) in ROM, I-RAM or BW-RAM.
; Forced blank, no interrupts on the S-CPU side.
;   S-CPU WRAM: $02FF $A5 when every case has run
;               $0300 + 8 * case: V before (word), V after (word), SA-1 X, SA-1 Y
; Cases (S-CPU loop / SA-1 loop): 0 WRAM/ROM, 1 I-RAM/ROM, 2 ROM/ROM, 3 I-RAM/I-RAM,
; 4 BW-RAM/BW-RAM, 5 WRAM/I-RAM, 6 WRAM/BW-RAM.
.include "header.inc"
.include "boot.inc"
.include "sa1.inc"

.p816
.smart

DONE      = $02FF
RESULTS   = $0300
TURNS     = 5000

; Where the loops are copied, in S-CPU and SA-1 addresses.
CPU_WRAM_LOOP  = $7E4000
CPU_IRAM_LOOP  = $003200    ; I-RAM $0200
CPU_BWRAM_LOOP = $401000    ; BW-RAM $1000
SA1_IRAM_LOOP  = $000100    ; I-RAM $0100 (S-CPU $3100)
SA1_BWRAM_LOOP = $400000    ; BW-RAM $0000

SA1_TARGET = $37F0          ; I-RAM $07F0: the 24-bit address the SA-1 jumps to
SA1_X      = $3700          ; I-RAM $0700-$0704: the SA-1's count and done flag
SA1_DONE   = $3704

.segment "CODE"

; MEASURE case, S-CPU loop address, SA-1 loop address (8-bit A, 16-bit X/Y on entry and exit)
.macro MEASURE case, cpu_loop, sa1_loop
    lda #$20
    sta $2200               ; SA-1 held in reset
    lda #<sa1_loop
    sta SA1_TARGET
    lda #>sa1_loop
    sta SA1_TARGET + 1
    lda #^sa1_loop
    sta SA1_TARGET + 2
    stz SA1_DONE
    lda $213F               ; resets the counter read toggle
    lda $2137               ; latches H and V
    lda $213D
    sta RESULTS + 8 * case
    lda $213D
    and #$01
    sta RESULTS + 8 * case + 1
    stz $2200               ; the SA-1 runs
    ldx #TURNS
    jsl cpu_loop
    lda $213F
    lda $2137
    lda $213D
    sta RESULTS + 8 * case + 2
    lda $213D
    and #$01
    sta RESULTS + 8 * case + 3
    lda #$10
    sta $2200               ; NMI to the SA-1: it stores its count
:   lda SA1_DONE
    cmp #$A5
    bne :-
    ldx SA1_X
    stx RESULTS + 8 * case + 4
    ldx SA1_X + 2
    stx RESULTS + 8 * case + 6
.endmacro

reset:
    NATIVE_RESET
    sep #$20
    lda #$80
    sta $2100               ; forced blank
    stz $4200               ; no NMI, no IRQ
    stz DONE
    rep #$20
    lda #sa1_start
    sta $2203               ; CRV
    lda #sa1_nmi
    sta $2205               ; CNV
    lda #sa1_nmi
    sta $2207               ; CIV
    sep #$20
    stz $2201               ; SIE: no IRQs from the SA-1
    stz $2224               ; BMAPS page 0
    lda #$80
    sta $2226               ; SBWE: BW-RAM writable
    lda #$FF
    sta $2229               ; SIWP: I-RAM writable
    ; The loops into RAM.
    ldx #0
@copy_cpu:
    lda cpu_loop_bytes,x
    sta f:CPU_WRAM_LOOP,x
    sta f:CPU_IRAM_LOOP,x
    sta f:CPU_BWRAM_LOOP,x
    inx
    cpx #4
    bne @copy_cpu
    ldx #0
@copy_sa1:
    lda sa1_loop_bytes,x
    sta f:$3000 + SA1_IRAM_LOOP,x
    sta f:SA1_BWRAM_LOOP,x
    inx
    cpx #6
    bne @copy_sa1

    MEASURE 0, CPU_WRAM_LOOP, sa1_rom_loop
    MEASURE 1, CPU_IRAM_LOOP, sa1_rom_loop
    MEASURE 2, cpu_rom_loop, sa1_rom_loop
    MEASURE 3, CPU_IRAM_LOOP, SA1_IRAM_LOOP
    MEASURE 4, CPU_BWRAM_LOOP, SA1_BWRAM_LOOP
    MEASURE 5, CPU_WRAM_LOOP, SA1_IRAM_LOOP
    MEASURE 6, CPU_WRAM_LOOP, SA1_BWRAM_LOOP

    lda #$20
    sta $2200
    lda #$A5
    sta DONE
@idle:
    bra @idle

nmi:
irq:
    rti

; The S-CPU's timed loop: X turns of DEX/BNE, then back.
cpu_rom_loop:
    dex
    bne cpu_rom_loop
    rtl
cpu_loop_bytes:
    .byte $CA, $D0, $FD, $6B         ; dex / bne -3 / rtl

; ---- the SA-1's program ----------------------------------------------------------------------

sa1_start:
    SA1_NATIVE_START $06FF
    stz $2225               ; BMAP page 0
    lda #$10
    sta $220A               ; CIE: NMI from the S-CPU
    rep #$20
    ldx #0
    ldy #0
    jml [$07F0]

sa1_rom_loop:
    inx
    bne sa1_rom_loop
    iny
    bra sa1_rom_loop
sa1_loop_bytes:
    .byte $E8, $D0, $FD, $C8, $80, $FA   ; inx / bne -3 / iny / bra -6

sa1_nmi:
    rep #$30
    stx $0700
    sty $0702
    sep #$20
    lda #$10
    sta $220B               ; CIC: NMI acknowledged
    lda #$A5
    sta $0704
@wait:
    wai
    bra @wait

SNES_HEADER "SA1 SPEED", $23, $35, $07, $03
SNES_VECTORS nmi, irq, reset
