; CGRAM reads between writes: $213B reads move the palette address and byte toggle that
; $2122 writes use. The NMI of frame 1 writes colour 0 = $1111 and colour 1 = $2222, sets the
; address to 0, reads two bytes (colour 0) and writes $3333, which lands in colour 1. The NMI
; of frame 4, after frames were drawn, reads colours 0 and 1 back.
;   $7E:0100-0103: colour 0 low, high, colour 1 low, high as read back ($11 $11 $33 $33)
;   $7E:0104: $01 once the result is there; $7E:0105: $01 when it is right, else $00
; The backdrop shows green when the colours were right, red when not.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "ZEROPAGE"
frame: .res 1

.segment "CODE"
reset:
    NATIVE_RESET
    sep #$30                ; 8-bit A, X and Y throughout
    lda #$80
    sta $2100               ; forced blank: the backdrop only, black
    stz $212C
    stz $212D
    stz frame
    stz $0104
    sta $4200               ; NMI on ($80)
:   wai
    bra :-

nmi:
    pha
    phx
    lda $4210
    lda frame
    cmp #1
    beq write
    cmp #4
    beq check
    bra done
write:
    stz $2121
    lda #$11
    sta $2122
    sta $2122
    lda #$22
    sta $2122
    sta $2122
    stz $2121
    lda $213B               ; colour 0, low byte
    lda $213B               ; colour 0, high byte: the address moves to colour 1
    lda #$33
    sta $2122
    sta $2122
    bra done
check:
    stz $2121
    ldx #0
@read:
    lda $213B
    sta $0100,x
    inx
    cpx #4
    bne @read
    stz $0105
    ldx #0
@compare:
    lda $0100,x
    cmp expected,x
    bne @show
    inx
    cpx #4
    bne @compare
    inc $0105
@show:
    stz $2121
    lda $0105
    beq @red
    lda #$E0                ; green $03E0
    sta $2122
    lda #$03
    sta $2122
    bra @on
@red:
    lda #$1F                ; red $001F
    sta $2122
    stz $2122
@on:
    lda #$0F
    sta $2100
    lda #$01
    sta $0104
done:
    inc frame
    plx
    pla
irq:                        ; no IRQ is enabled
    rti

.segment "RODATA"
expected:
    .byte $11, $11, $33, $33

SNES_HEADER "INTEGRATION CGRAM RD", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
