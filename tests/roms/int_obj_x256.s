; Sprites at X = 256 with the per-line limits on. A sprite whose 9-bit X is 256 (screen X -256)
; shows nothing, yet it is on its lines for the 32-sprite limit and brings every one of its
; slivers to the 34-sliver limit.
;
; OAM "range" (from the set-up): on lines 16-23, sprite 0 (8x8) at X = 256, then sprites 1-32
; (8x8) at X = 0, 8, ... 248. Sprite 0 is the first of 33 in range, so sprite 32 (X 248-255)
; is the 33rd: it is dropped and $213E bit 6 comes up.
; OAM "time" (from the third NMI on): on lines 32-63, sprites 0-7 (32x32) at X = 0, 32, ... 224
; and sprite 8 (32x32) at X = 256: 36 slivers, 9 sprites. The slivers are taken from sprite 8
; down to sprite 0, so the 35th is sprite 0's third: sprite 0 keeps X 0-15, X 16-31 show the
; backdrop, and $213E bit 7 comes up.
;
; Every sprite is white (OBJ palette 0, colour 1) on a black backdrop.
; Results: $7E:0200 $213E as the third NMI read it (the frames drawn with the "range" table),
; $7E:0201 as the sixth read it (with the "time" table); $7E:0100 holds $A5 once both are kept.
.include "header.inc"
.include "boot.inc"

.p816
.smart

.segment "ZEROPAGE"
nmi_count: .res 1

.segment "CODE"

reset:
    NATIVE_RESET
    lda #$0000
    tcd
    sep #$20                ; A 8 bits, X and Y 16 bits
    lda #$80
    sta $2100               ; forced blank while loading
    stz $4200
    stz nmi_count
    lda #$20
    sta $2101               ; OBJ 8x8 and 32x32, names at VRAM word 0
    ; Tiles 0-63 solid with pixel value 1: planes 0/1 words $00FF, planes 2/3 words 0.
    lda #$80
    sta $2115               ; VRAM address steps after $2119
    ldx #$0000
    stx $2116
    ldy #64
tile:
    ldx #8
low_planes:
    lda #$FF
    sta $2118
    stz $2119
    dex
    bne low_planes
    ldx #8
high_planes:
    stz $2118
    stz $2119
    dex
    bne high_planes
    dey
    bne tile
    ; Backdrop black, OBJ palette 0 colour 1 white.
    stz $2121
    stz $2122
    stz $2122
    lda #129
    sta $2121
    lda #$FF
    sta $2122
    lda #$7F
    sta $2122
    stz $2102
    stz $2103
    DMA_TO $04, $00, oam_range, 544
    lda #$10
    sta $212C               ; OBJ only
    stz $212D
    lda #$0F
    sta $2100
    lda #$80
    sta $4200               ; NMI on
idle:
    wai
    bra idle

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda $4210               ; acknowledge
    inc nmi_count
    lda nmi_count
    cmp #3
    bne not_third
    lda $213E
    sta f:$7E0200
    stz $2102
    stz $2103
    DMA_TO $04, $00, oam_time, 544
    bra done
not_third:
    cmp #6
    bne done
    lda $213E
    sta f:$7E0201
    lda #$A5
    sta f:$7E0100
done:
    rep #$30
    plx
    pla
    rti

irq:
    rti

.segment "RODATA"

; An OAM entry: X low byte, Y, tile 0, attributes 0 (palette 0, priority 0).
.macro OBJ xpos, ypos
    .byte <(xpos), ypos, $00, $00
.endmacro

OFF_LINE = $F0              ; an 8x8 sprite there covers lines 241-248: never drawn

oam_range:
    OBJ 256, 15
    .repeat 32, k
    OBJ k * 8, 15
    .endrepeat
    .repeat 128 - 33
    OBJ 0, OFF_LINE
    .endrepeat
    .byte $01               ; sprite 0: X bit 8
    .res 31, $00

oam_time:
    .repeat 8, k
    OBJ k * 32, 31
    .endrepeat
    OBJ 256, 31
    .repeat 128 - 9
    OBJ 0, OFF_LINE
    .endrepeat
    .byte $AA, $AA          ; sprites 0-7: large
    .byte $03               ; sprite 8: X bit 8, large
    .res 29, $00

SNES_HEADER "OBJ LIMITS AT X 256", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
