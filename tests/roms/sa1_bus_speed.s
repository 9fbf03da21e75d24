; How fast the SA-1 runs while the S-CPU uses the same memory, and what a jump from ROM costs it.
; For every case the S-CPU holds the SA-1 in reset, points it at its loop, latches the PPU's V
; counter, releases the SA-1, runs 5000 turns of its own DEX/BNE loop (in WRAM, ROM, I-RAM or
; BW-RAM) or a DMA of 32 KB from ROM, latches V again and sends the SA-1 an NMI, whose handler
; stores the SA-1's count in I-RAM. The SA-1's loop is 15 cycles of fetches and nothing else:
; ADC #1 (its count, in A), LDX #, LDY #, LDX # (16-bit) and JMP back, in ROM, I-RAM or BW-RAM.
; Forced blank, no interrupts on the S-CPU side. Before the cases the S-CPU reads the SA-1's
; version register.
;   S-CPU WRAM: $02FE the byte read at $230E
;               $02FF $A5 when every case has run
;               $0300 + 8 * case: V before (word), V after (word), the SA-1's count (word)
; Cases (S-CPU / SA-1 loop): 0 WRAM/ROM, 1 ROM/ROM, 2 I-RAM/I-RAM, 3 BW-RAM/BW-RAM,
; 4 DMA from ROM/ROM, 5 WRAM/I-RAM, 6 WRAM/BW-RAM, 7 I-RAM/ROM.
.include "header.inc"
.include "boot.inc"
.include "sa1.inc"

.p816
.smart

VERSION   = $02FE
DONE      = $02FF
RESULTS   = $0300
TURNS     = 5000

; Where the loops are copied, in S-CPU and SA-1 addresses.
CPU_WRAM_LOOP  = $7E4000
CPU_WRAM_DMA   = $7E4100
CPU_IRAM_LOOP  = $003200    ; I-RAM $0200
CPU_BWRAM_LOOP = $401000    ; BW-RAM $1000
SA1_IRAM_LOOP  = $000100    ; I-RAM $0100 (S-CPU $3100)
SA1_BWRAM_LOOP = $006000    ; BW-RAM $0000 through BMAP page 0 (S-CPU $40:0000)

SA1_TARGET = $37F0          ; I-RAM $07F0: the 24-bit address the SA-1 jumps to
SA1_COUNT  = $3700          ; I-RAM $0700-$0702: the SA-1's count and done flag
SA1_DONE   = $3702

.segment "CODE"

; MEASURE case, S-CPU routine, SA-1 loop address (8-bit A, 16-bit X/Y on entry and exit)
.macro MEASURE case, cpu_loop, sa1_loop
    SA1_TIMED RESULTS + 8 * case, cpu_loop, sa1_loop, SA1_TARGET, SA1_DONE, TURNS
    ldx SA1_COUNT
    stx RESULTS + 8 * case + 4
.endmacro

reset:
    NATIVE_RESET
    SA1_TIMED_START sa1_start, sa1_nmi, DONE
    lda f:$00230E           ; long: the bus's last byte before it is the bank, not $23
    sta VERSION
    ; The loops into RAM.
    SA1_TIMED_COPY_CPU_LOOP cpu_loop_bytes, CPU_WRAM_LOOP, CPU_IRAM_LOOP, CPU_BWRAM_LOOP
    ldx #0
@copy_dma:
    lda cpu_dma_bytes,x
    sta f:CPU_WRAM_DMA,x
    inx
    cpx #7
    bne @copy_dma
    ldx #0
@copy_sa1:
    lda sa1_iram_loop_bytes,x
    sta f:$3000 + SA1_IRAM_LOOP,x
    lda sa1_bwram_loop_bytes,x
    sta f:$400000,x
    inx
    cpx #15
    bne @copy_sa1
    ; Channel 0: 32 KB from ROM at $C0:0000 into WRAM $7F:0000 through $2180.
    stz $4300
    lda #$80
    sta $4301
    ldx #$0000
    stx $4302
    lda #$C0
    sta $4304
    ldx #$8000
    stx $4305
    ldx #$0000
    stx $2181
    lda #$01
    sta $2183

    MEASURE 0, CPU_WRAM_LOOP, sa1_rom_loop
    MEASURE 1, cpu_rom_loop, sa1_rom_loop
    MEASURE 2, CPU_IRAM_LOOP, SA1_IRAM_LOOP
    MEASURE 3, CPU_BWRAM_LOOP, SA1_BWRAM_LOOP
    MEASURE 4, CPU_WRAM_DMA, sa1_rom_loop
    MEASURE 5, CPU_WRAM_LOOP, SA1_IRAM_LOOP
    MEASURE 6, CPU_WRAM_LOOP, SA1_BWRAM_LOOP
    MEASURE 7, CPU_IRAM_LOOP, sa1_rom_loop

    SA1_TIMED_END DONE

nmi:
irq:
    rti

    SA1_TIMED_CPU_LOOP cpu_rom_loop, cpu_loop_bytes
; The DMA case, from WRAM: channel 0 and back.
    SA1_TIMED_DMA_ROUTINE cpu_dma_bytes

; ---- the SA-1's program ----------------------------------------------------------------------

    SA1_FETCH_LOOP_PROGRAM sa1_start, sa1_rom_loop, sa1_nmi
sa1_iram_loop_bytes:
    .byte $69, $01, $00, $A2, $34, $12, $A0, $34, $12, $A2, $34, $12, $4C, <SA1_IRAM_LOOP, >SA1_IRAM_LOOP
sa1_bwram_loop_bytes:
    .byte $69, $01, $00, $A2, $34, $12, $A0, $34, $12, $A2, $34, $12, $4C, <SA1_BWRAM_LOOP, >SA1_BWRAM_LOOP

SNES_HEADER "SA1 BUS SPEED", $23, $35, $07, $03
SNES_VECTORS nmi, irq, reset
