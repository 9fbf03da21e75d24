; CX4 programs started through the chip's register window. The S-CPU has the chip copy 16
; bytes from ROM into its data RAM by DMA, fills GPRs 0-3, points the cache at the program in
; ROM and starts it; the chip's IRQ at the halt ends each stage. Then a long program runs for
; several frames (for save states taken while the chip works).
;   $0200  $A5 once the first program's results are copied
;   $0201  number of CX4 IRQs taken
;   $0202  status ($7F5E) in the first IRQ, $0203 after the handler's acknowledge
;   $0210  GPRs 4-12 of the first program, 3 bytes each, low byte first
;   $0230  data RAM $40-$42 ($6040), then data RAM $00-$0F ($6000) as the DMA left them
;   $0250  $5A once the long program's result is copied; $0251 its r2 (3 bytes)
.include "header.inc"
.include "boot.inc"

.p816
.smart

DONE       = $0200
IRQ_COUNT  = $0201
STATUS_IRQ = $0202
STATUS_ACK = $0203
IRQ_SEEN   = $0204
RESULTS    = $0210
RAM_OUT    = $0230
LONG_DONE  = $0250
LONG_HASH  = $0251

CX4_DMA_SOURCE = $7F40
CX4_DMA_LENGTH = $7F43
CX4_DMA_TARGET = $7F45
CX4_CACHE_BASE = $7F49
CX4_CACHE_PB   = $7F4D
CX4_START      = $7F4F
CX4_IRQ_OFF    = $7F51
CX4_STATUS     = $7F5E
CX4_GPR        = $7F80

X_IN      = $123456
Y_IN      = $0ABCDE
ROM_INDEX = 704             ; asin table, k = 64
BUS_READ  = $038000         ; the first byte of bank 3
LONG_PASSES = 200000

.macro SET24 address, value
    lda #<(value)
    sta address
    lda #>(value)
    sta address + 1
    lda #^(value)
    sta address + 2
.endmacro

.segment "CODE"

reset:
    NATIVE_RESET
    sep #$20
    lda #$80
    sta $2100               ; forced blank: nothing to draw
    stz DONE
    stz IRQ_COUNT
    stz IRQ_SEEN
    stz LONG_DONE

    ; DMA: 16 bytes of the table in bank 1 into data RAM 0.
    SET24 CX4_DMA_SOURCE, dma_table
    lda #16
    sta CX4_DMA_LENGTH
    stz CX4_DMA_LENGTH + 1
    SET24 CX4_DMA_TARGET, $006000   ; the write of the bank byte starts it
@dma:
    lda CX4_STATUS
    bmi @dma                ; bit 7: busy

    SET24 CX4_GPR + 0, X_IN
    SET24 CX4_GPR + 3, Y_IN
    SET24 CX4_GPR + 6, ROM_INDEX
    SET24 CX4_GPR + 9, BUS_READ
    SET24 CX4_CACHE_BASE, cx4_math
    stz CX4_CACHE_PB
    stz CX4_CACHE_PB + 1
    cli
    stz CX4_START           ; PC 0: the program runs
@wait1:
    wai
    lda IRQ_SEEN
    beq @wait1
    stz IRQ_SEEN

    ldx #0
@copy:
    lda CX4_GPR + 12,x      ; GPR 4 onwards
    sta RESULTS,x
    inx
    cpx #27
    bne @copy
    ldx #0
@ram:
    lda $6040,x
    sta RAM_OUT,x
    inx
    cpx #3
    bne @ram
    ldx #0
@dmaed:
    lda $6000,x
    sta RAM_OUT + 3,x
    inx
    cpx #16
    bne @dmaed
    lda #$A5
    sta DONE

    ; The long program: its IRQ is enabled again.
    stz CX4_IRQ_OFF
    SET24 CX4_GPR + 0, LONG_PASSES
    SET24 CX4_GPR + 6, 0
    SET24 CX4_CACHE_BASE, cx4_long
    stz CX4_START
@wait2:
    wai
    lda IRQ_SEEN
    beq @wait2
    ldx #0
@hash:
    lda CX4_GPR + 6,x
    sta LONG_HASH,x
    inx
    cpx #3
    bne @hash
    lda #$5A
    sta LONG_DONE
@idle:
    wai
    bra @idle

irq:
    rep #$30
    pha
    sep #$20
    lda IRQ_COUNT
    bne @later
    lda CX4_STATUS
    sta STATUS_IRQ
    lda #$01
    sta CX4_IRQ_OFF         ; bit 0: clears the IRQ line (and holds further IRQs off)
    lda CX4_STATUS
    sta STATUS_ACK
    bra @counted
@later:
    lda #$01
    sta CX4_IRQ_OFF
@counted:
    inc IRQ_COUNT
    lda #1
    sta IRQ_SEEN
    rep #$30
    pla
    rti

nmi:
    rti

.segment "BANK1"
dma_table:
    .byte "CX4 DMA TABLE!!!"
cx4_long:
    .incbin "cx4_long.bin"

.segment "BANK2"
cx4_math:
    .incbin "cx4_math.bin"

.segment "BANK3"
    .byte $C4, "BANK3"

; Chip byte $F3: a custom coprocessor (ROM, RAM, battery); sub-type $10 at $FFBF names the CX4.
SNES_HEADER "CX4 PROGRAMS", $20, $F3, $07, $00, 0, 0, $10
SNES_VECTORS nmi, irq, reset
