; The picture program with a moving part, for save and load over real frames: every NMI
; counts frames at $7E:0020, scrolls BG1 horizontally by the count and rewrites one tilemap
; entry (word $0400 + count & 31) with tile 1 or 2 by the count's parity, so WRAM, VRAM and the
; picture all change from frame to frame.
.include "header.inc"

.p816
.smart

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$30
    ldx #$1FFF
    txs
    sep #$20
    lda #$80
    sta $2100               ; forced blank while loading
    stz $4200
    ; palette
    stz $2121
    lda #$00
    sta $4300               ; mode 0, A to B
    lda #$22
    sta $4301
    ldx #.loword(palette)
    stx $4302
    lda #^palette
    sta $4304
    ldx #8
    stx $4305
    lda #$01
    sta $420B
    ; tiles at VRAM word 0
    lda #$80
    sta $2115               ; increment after $2119
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300               ; mode 1: $2118/$2119
    lda #$18
    sta $4301
    ldx #.loword(tiles)
    stx $4302
    lda #^tiles
    sta $4304
    ldx #48
    stx $4305
    lda #$01
    sta $420B
    ; tilemap at VRAM word $0400
    ldx #$0400
    stx $2116
    ldx #.loword(tilemap)
    stx $4302
    lda #^tilemap
    sta $4304
    ldx #2048
    stx $4305
    lda #$01
    sta $420B
    ; BG1, mode 0, no scroll
    stz $2105
    lda #$04
    sta $2107
    stz $210B
    stz $210D
    stz $210D
    stz $210E
    stz $210E
    lda #$01
    sta $212C
    stz $212D
    ; the line on which the screen comes on, for the test: $7E:0010 (low) and $7E:0011 (bit 8)
    lda #$FF
    sta $4201
    lda $213F               ; reset the counter read flip-flop
    lda $2137               ; latch H and V
    lda $213D
    sta $7E0010
    lda $213D
    and #$01
    sta $7E0011
    lda #$0F
    sta $2100               ; screen on, full brightness
    lda #$80
    sta $4200               ; NMI on
idle:
    wai
    bra idle

nmi:
    rep #$30
    pha
    phx
    inc $0020
    sep #$20
    lda $0020
    sta $210D               ; BG1 horizontal scroll = count
    stz $210D
    rep #$20
    lda $0020
    and #$001F
    clc
    adc #$0400
    sta $2116               ; one tilemap entry
    lda $0020
    and #$0001
    inc a
    sta $2118               ; tile 1 or 2
    sep #$20
    lda $4210
    rep #$30
    plx
    pla
    rti

irq:
    rti

.segment "RODATA"
palette:
    .word $001F, $03E0, $7C00, $7FFF
tiles:
    .res 16, 0              ; tile 0: transparent
    .byte $55, $33, $AA, $66, $55, $CC, $AA, $99   ; tile 1 rows 0-3 (planes 0, 1)
    .byte $55, $33, $AA, $66, $55, $CC, $AA, $99   ; rows 4-7
    .repeat 8
    .byte $FF, $00          ; tile 2: colour 1
    .endrep
tilemap:
    .repeat 32, ty
    .repeat 32, tx
    .word 2 - ((tx ^ ty) & 1)
    .endrep
    .endrep

SNES_HEADER "INTEGRATION MOVING", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
