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
    SA1_TIMED RESULTS + 8 * case, cpu_loop, sa1_loop, SA1_TARGET, SA1_DONE, TURNS
    ldx SA1_X
    stx RESULTS + 8 * case + 4
    ldx SA1_X + 2
    stx RESULTS + 8 * case + 6
.endmacro

reset:
    NATIVE_RESET
    SA1_TIMED_START sa1_start, sa1_nmi, DONE
    ; The loops into RAM.
    SA1_TIMED_COPY_CPU_LOOP cpu_loop_bytes, CPU_WRAM_LOOP, CPU_IRAM_LOOP, CPU_BWRAM_LOOP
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

    SA1_TIMED_END DONE

nmi:
irq:
    rti

    SA1_TIMED_CPU_LOOP cpu_rom_loop, cpu_loop_bytes

; ---- the SA-1's program ----------------------------------------------------------------------

sa1_start:
    SA1_TIMED_SA1_START $06FF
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
