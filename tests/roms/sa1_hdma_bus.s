; How fast the SA-1 runs from ROM while HDMA reads the S-CPU's tables from ROM. The S-CPU runs
; 5000 turns of DEX/BNE in WRAM (the SA-1 then has ROM to itself) with the eight HDMA channels
; off, on with their table in ROM, or on with the same table copied to WRAM; or, with channels
; 1-7 on from ROM, a general DMA on channel 0 of 16 KB from WRAM to $2126. Every channel reads
; the one table, in direct mode 4 (four bytes a line to $2126-$2129, the window positions, in
; forced blank): two entries of 127 lines with the repeat bit, then the end. Each case starts on
; line 8, after a frame start has loaded the tables, and ends before V-blank. The SA-1 counts in
; the ROM loop of SA1_FETCH_LOOP_PROGRAM (sa1.inc): 15 cycles of fetches a turn.
;   S-CPU WRAM: $02FF $A5 when every case has run
;               $0300 + 8 * case: V before (word), V after (word), the SA-1's count (word)
; Cases: 0 no HDMA, 1 HDMA from ROM, 2 HDMA from WRAM, 3 DMA from WRAM with HDMA from ROM.
.include "header.inc"
.include "boot.inc"
.include "sa1.inc"

.p816
.smart

DONE      = $02FF
RESULTS   = $0300
TURNS     = 5000

CPU_WRAM_LOOP  = $7E4000
CPU_WRAM_DMA   = $7E4100
CPU_IRAM_LOOP  = $003200    ; I-RAM $0200 (the copy macro fills all three; only WRAM runs)
CPU_BWRAM_LOOP = $401000
WRAM_TABLE     = $7E6000

SA1_TARGET = $37F0          ; I-RAM $07F0: the 24-bit address the SA-1 jumps to
SA1_COUNT  = $3700          ; I-RAM $0700-$0702: the SA-1's count and done flag
SA1_DONE   = $3702

TABLE_SIZE = 2 * (1 + 127 * 4) + 1

.segment "CODE"

; WAIT_LINE v: until the PPU's V counter reads v (8-bit A; v in 6-255, a low byte no later line
; of a frame repeats).
.macro WAIT_LINE v
    .local again
again:
    lda $213F               ; resets the counter read toggle
    lda $2137               ; latches H and V
    lda $213D
    cmp #v
    bne again
.endmacro

; MEASURE case, channels, table bank, table address, S-CPU routine: HDMA on the channels of the
; mask from that table, the timed pair on line 8, HDMA off again (8-bit A, 16-bit X/Y).
.macro MEASURE case, channels, bank, address, cpu_routine
    .if channels
        ldx #0
    :   lda #$04                ; direct, mode 4
        sta $4300,x
        lda #$26
        sta $4301,x
        lda #<address
        sta $4302,x
        lda #>address
        sta $4303,x
        lda #bank
        sta $4304,x
        rep #$20
        txa
        clc
        adc #$0010
        tax
        sep #$20
        cpx #$0080
        bne :-
        lda #channels
        sta $420C
    .endif
    .if .not (channels & 1)
        ; Channel 0: 16 KB from WRAM $7E:8000 to $2126, for the DMA routine.
        stz $4300
        lda #$26
        sta $4301
        ldx #$8000
        stx $4302
        lda #$7E
        sta $4304
        ldx #$4000
        stx $4305
    .endif
    WAIT_LINE 230           ; past a frame start with the channels on
    WAIT_LINE 8
    SA1_TIMED RESULTS + 8 * case, cpu_routine, sa1_rom_loop, SA1_TARGET, SA1_DONE, TURNS
    ldx SA1_COUNT
    stx RESULTS + 8 * case + 4
    stz $420C
.endmacro

reset:
    NATIVE_RESET
    SA1_TIMED_START sa1_start, sa1_nmi, DONE
    SA1_TIMED_COPY_CPU_LOOP cpu_loop_bytes, CPU_WRAM_LOOP, CPU_IRAM_LOOP, CPU_BWRAM_LOOP
    ldx #0
@copy_table:
    lda hdma_table,x
    sta f:WRAM_TABLE,x
    inx
    cpx #TABLE_SIZE
    bne @copy_table
    ldx #0
@copy_dma:
    lda cpu_dma_bytes,x
    sta f:CPU_WRAM_DMA,x
    inx
    cpx #7
    bne @copy_dma

    MEASURE 0, $00, 0, 0, CPU_WRAM_LOOP
    MEASURE 1, $FF, ^hdma_table, hdma_table, CPU_WRAM_LOOP
    MEASURE 2, $FF, ^WRAM_TABLE, WRAM_TABLE, CPU_WRAM_LOOP
    MEASURE 3, $FE, ^hdma_table, hdma_table, CPU_WRAM_DMA

    SA1_TIMED_END DONE

nmi:
irq:
    rti

    SA1_TIMED_CPU_LOOP cpu_rom_loop, cpu_loop_bytes
; The DMA case, from WRAM: channel 0 and back.
    SA1_TIMED_DMA_ROUTINE cpu_dma_bytes

hdma_table:
    .byte $FF
    .res 127 * 4, $00
    .byte $FF
    .res 127 * 4, $00
    .byte $00

; ---- the SA-1's program ----------------------------------------------------------------------

    SA1_FETCH_LOOP_PROGRAM sa1_start, sa1_rom_loop, sa1_nmi

SNES_HEADER "SA1 HDMA BUS", $23, $35, $07, $03
SNES_VECTORS nmi, irq, reset
