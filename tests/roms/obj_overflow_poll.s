; A program that reads the OBJ overflow flags every frame and shows what it read. Forty 8x8
; sprites share lines 100-107, more than the 32 a line can hold, so each drawn frame leaves
; the range-over flag ($213E bit 6) set, and the flag a frame reads is the one the frame before
; it left. The NMI handler reads $213E and paints the backdrop from it: red at full level while
; the flag is set, none otherwise, with green counting the frames so that no two frames in a
; row look the same. The sprites are transparent (VRAM stays clear): only the backdrop shows.
;   $7E:0000: frames counted by the NMI handler (8 bits)
;   $7E:0001: the last $213E value read
.include "header.inc"
.include "boot.inc"

.p816
.smart

frames = $0000
seen   = $0001
colour = $0004

.segment "CODE"
reset:
    NATIVE_RESET
    lda #$0000
    tcd
    sep #$20
    .a8
    lda #$80
    sta $2100               ; forced blank while OAM is loaded
    stz $4200
    stz $2101               ; 8x8 and 16x16 sprites, name base 0
    stz $2102
    stz $2103
    DMA_TO $04, $00, oam, 544
    lda #$10
    sta $212C               ; OBJ only
    stz $212D
    stz $2130
    stz $2131
    stz frames
    stz seen
    lda #$0F
    sta $2100
    lda $4210
    lda #$80
    sta $4200               ; NMI on
idle:
    wai
    bra idle

nmi:
    rep #$30
    .a16
    .i16
    pha
    sep #$20
    .a8
    lda $4210
    inc frames
    lda $213E
    sta seen
    rep #$20
    .a16
    lda frames
    and #$001F
    asl a
    asl a
    asl a
    asl a
    asl a                   ; green: the frame count
    sta colour
    lda seen
    and #$0040
    beq :+
    lda colour
    ora #$001F              ; red: the range-over flag
    sta colour
:   sep #$20
    .a8
    stz $2121
    lda colour
    sta $2122
    lda colour+1
    sta $2122
    rep #$20
    .a16
    pla
    rti

irq:
    rti

.segment "RODATA"
oam:
    .repeat 40, i
    .byte i * 6, 100, $00, $30   ; on lines 100-107, X 0 to 234
    .endrepeat
    .repeat 128 - 40
    .byte 0, $F0, $00, $00       ; below the picture
    .endrepeat
    .repeat 32
    .byte 0                      ; all small, X bit 8 clear
    .endrepeat

SNES_HEADER "OBJ OVERFLOW POLL", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
