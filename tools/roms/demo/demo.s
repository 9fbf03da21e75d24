; The demo ROM: the program the README's run command plays.
;
; What it shows: a tiled picture on BG1 (mode 1), a 16x16 sprite that drifts to the right by
; itself and that the d-pad of controller 1 moves instead while held, and a steady tone (a
; looping square wave from the S-DSP's voice 0) played by a small SPC700 program that the
; demo uploads through the boot ROM's transfer protocol. On a cartridge with an MSU-1 (its
; "S-MSU1" signature at $2002-$2007) the demo also plays MSU-1 track 1 at full volume, repeating.
;
; WRAM a script can watch (bank $7E; also seen at $00:0000-$1FFF):
;   $7E:0000-0001  frame_count   +1 at every NMI once the demo runs (16 bits, wraps)
;   $7E:0002       sprite_x      the sprite's X position (0-255, wraps)
;   $7E:0003       sprite_y      the sprite's Y position (0-208)
;   $7E:0004-0005  pad           the last auto-joypad word of controller 1 ($4218/$4219)
;   $7E:0006-0007  pad_moves     frames in which the d-pad moved the sprite (16 bits): the
;                                "pad moved" marker, non-zero once the pad has been answered
;   $7E:0008       demo_state    $00 starting, $01 picture on screen (sound upload under way),
;                                $5A sound program running, NMI on: everything is up
;   $7E:0009       msu_state     $00 no MSU-1, $01 MSU-1 track 1 started
;   $7E:0200-041F  oam_shadow    the 544 bytes copied to OAM at every NMI
; The SPC700 program shows a counter on APU port 2 ($2142) that keeps running while it lives.
;
; Memory use: LoROM, 128 KB, no save RAM; code and data in bank $00 (slow ROM); the data bank
; stays $00 and the direct page $0000.
.include "header.inc"
.include "boot.inc"
.include "spc_upload.inc"
.include "spc700.inc"

.p816
.smart

; ---- WRAM ----------------------------------------------------------------------------------
frame_count = $0000
sprite_x    = $0002
sprite_y    = $0003
pad         = $0004
pad_moves   = $0006
demo_state  = $0008
msu_state   = $0009
oam_shadow  = $0200
OAM_SIZE    = 544

DEMO_PICTURE = $01
DEMO_RUNNING = $5A

; ---- Hardware ------------------------------------------------------------------------------
INIDISP = $2100
OBSEL   = $2101
OAMADDL = $2102
OAMADDH = $2103
BGMODE  = $2105
MOSAIC  = $2106
BG1SC   = $2107
BG12NBA = $210B
BG1HOFS = $210D
BG1VOFS = $210E
VMAIN   = $2115
VMADDL  = $2116
CGADD   = $2121
W12SEL  = $2123
TM      = $212C
TS      = $212D
TMW     = $212E
TSW     = $212F
CGWSEL  = $2130
CGADSUB = $2131
COLDATA = $2132
SETINI  = $2133
MSU_STATUS  = $2000              ; bit 6: busy while a track is being opened
MSU_ID      = $2002              ; "S-MSU1" on a cartridge that has one
MSU_TRACK   = $2004              ; track number, low byte first; the high byte selects it
MSU_VOLUME  = $2006
MSU_CONTROL = $2007              ; bit 0 play, bit 1 repeat
APUIO0  = $2140
APUIO1  = $2141
APUIO2  = $2142
NMITIMEN = $4200
MDMAEN  = $420B
HDMAEN  = $420C
RDNMI   = $4210
HVBJOY  = $4212
JOY1    = $4218
DMAP0   = $4300
A1T0    = $4302
A1B0    = $4304
DAS0    = $4305

PAD_UP    = $0800
PAD_DOWN  = $0400
PAD_LEFT  = $0200
PAD_RIGHT = $0100
PAD_DPAD  = $0F00

SPRITE_Y_MAX = 224 - 16

; VRAM word addresses
VRAM_BG1_MAP = $0000
VRAM_BG1_CHR = $1000
VRAM_OBJ_CHR = $4000

; BGR555 colour from 5-bit red, green, blue.
.define RGB(r, g, b) ((r) | ((g) << 5) | ((b) << 10))

.segment "CODE"

; ---- Reset -----------------------------------------------------------------------------------
reset:
    NATIVE_RESET $38
    lda #$0000
    tcd                         ; direct page $0000
    sep #$20
    .a8
    pha
    plb                         ; data bank $00

    lda #$8F
    sta INIDISP                 ; forced blank while the PPU is set up
    stz NMITIMEN                ; no NMI, no auto-joypad yet
    stz HDMAEN

    ; Clear the demo's variables and fill the OAM shadow: every sprite off screen (Y = 240).
    ldx #$0000
@clear_vars:
    stz $00,x
    inx
    cpx #$0010
    bne @clear_vars
    ldx #$0000
@clear_oam:
    stz oam_shadow,x            ; X
    lda #$F0
    sta oam_shadow+1,x          ; Y
    stz oam_shadow+2,x          ; tile
    stz oam_shadow+3,x          ; attributes
    inx
    inx
    inx
    inx
    cpx #512
    bne @clear_oam
@clear_high:
    stz oam_shadow,x            ; high table: X bit 8 clear, small size
    inx
    cpx #OAM_SIZE
    bne @clear_high
    lda #%00000010
    sta oam_shadow+512          ; sprite 0: large (16x16)
    lda #$30
    sta oam_shadow+3            ; sprite 0: priority 3, palette 0, tile 0
    lda #120
    sta sprite_x
    lda #104
    sta sprite_y

    jsr setup_ppu
    jsr load_graphics
    jsr update_sprite
    jsr upload_oam
    lda #$0F
    sta INIDISP                 ; screen on, full brightness: the picture shows from here on
    lda #DEMO_PICTURE
    sta demo_state

    jsr upload_sound            ; NMI stays off until the boot ROM handshake is over
    jsr start_msu1
    lda #DEMO_RUNNING
    sta demo_state
    lda RDNMI                   ; drop a V-blank flag left from before
    lda #$81
    sta NMITIMEN                ; NMI and auto-joypad reading on
    cli

; ---- Main loop: one pass per frame, after the NMI -----------------------------------------------
main_loop:
    wai
@wait_pad:
    lda HVBJOY                  ; the auto-joypad read runs for ~3 lines after V-blank starts
    and #$01
    bne @wait_pad
    rep #$20
    .a16
    lda JOY1
    sta pad
    and #PAD_DPAD
    sep #$20
    .a8
    beq @drift
    jsr move_by_pad
    rep #$20
    .a16
    inc pad_moves
    sep #$20
    .a8
    bra @show
@drift:
    inc sprite_x                ; nobody at the pad: the sprite moves by itself
@show:
    jsr update_sprite
    bra main_loop

; Moves the sprite two pixels per frame in each held direction; Y stays on screen.
move_by_pad:
    .a8
    .i16
    rep #$20
    .a16
    lda pad
    bit #PAD_UP
    sep #$20
    .a8
    beq @not_up
    lda sprite_y
    sec
    sbc #2
    bcs @store_up
    lda #0
@store_up:
    sta sprite_y
@not_up:
    rep #$20
    .a16
    lda pad
    bit #PAD_DOWN
    sep #$20
    .a8
    beq @not_down
    lda sprite_y
    clc
    adc #2
    cmp #SPRITE_Y_MAX + 1
    bcc @store_down
    lda #SPRITE_Y_MAX
@store_down:
    sta sprite_y
@not_down:
    rep #$20
    .a16
    lda pad
    bit #PAD_LEFT
    sep #$20
    .a8
    beq @not_left
    dec sprite_x
    dec sprite_x
@not_left:
    rep #$20
    .a16
    lda pad
    bit #PAD_RIGHT
    sep #$20
    .a8
    beq @not_right
    inc sprite_x
    inc sprite_x
@not_right:
    rts

; Copies the sprite position into OAM entry 0 of the shadow.
update_sprite:
    .a8
    lda sprite_x
    sta oam_shadow+0
    lda sprite_y
    sta oam_shadow+1
    rts

; ---- NMI: OAM upload and the frame counter --------------------------------------------------
nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    phb
    phd
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb
    lda RDNMI                   ; acknowledge
    jsr upload_oam
    rep #$30
    .a16
    inc frame_count
    pld
    plb
    ply
    plx
    pla
    rti

irq:
    rti

; The OAM shadow to OAM by DMA channel 0 (V-blank or forced blank only).
upload_oam:
    .a8
    .i16
    stz OAMADDL
    stz OAMADDH
    ldx #$0400                  ; one register, A-bus to B-bus; B-bus $2104 (OAMDATA)
    stx DMAP0
    ldx #oam_shadow
    stx A1T0
    stz A1B0
    ldx #OAM_SIZE
    stx DAS0
    lda #$01
    sta MDMAEN
    rts

; ---- MSU-1: track 1 in a loop, when the cartridge has the chip ---------------------------------
start_msu1:
    .a8
    .i16
    ldx #$0000
@signature:                     ; without the chip these reads are open bus, never the text
    lda MSU_ID,x
    cmp msu_signature,x
    bne @none
    inx
    cpx #6
    bne @signature
    lda #$FF
    sta MSU_VOLUME
    lda #$01
    sta MSU_TRACK
    stz MSU_TRACK+1             ; track 1
@busy:
    bit MSU_STATUS
    bvs @busy
    lda #$03
    sta MSU_CONTROL             ; play, repeat
    lda #$01
    sta msu_state
@none:
    rts

msu_signature:
    .byte "S-MSU1"

; ---- PPU set-up --------------------------------------------------------------------------------
setup_ppu:
    .a8
    .i16
    lda #$01
    sta BGMODE                  ; mode 1, 8x8 tiles
    stz MOSAIC
    lda #(VRAM_BG1_MAP >> 8) & $FC
    sta BG1SC                   ; map at VRAM_BG1_MAP, 32x32
    lda #(VRAM_BG1_CHR >> 12)
    sta BG12NBA                 ; BG1 characters at VRAM_BG1_CHR
    stz BG1HOFS
    stz BG1HOFS
    lda #$FF                    ; vertical scroll -1: map row 0 is the first visible line
    sta BG1VOFS
    lda #$03
    sta BG1VOFS
    lda #(VRAM_OBJ_CHR >> 13)
    sta OBSEL                   ; 8x8 and 16x16 sprites, characters at VRAM_OBJ_CHR
    ldx #$0000
@clear_windows:                 ; $2123-$212B: no windows
    stz W12SEL,x
    inx
    cpx #9
    bne @clear_windows
    lda #$11
    sta TM                      ; BG1 and sprites on the main screen
    stz TS
    stz TMW
    stz TSW
    lda #$30
    sta CGWSEL                  ; colour math off
    stz CGADSUB
    lda #$E0
    sta COLDATA                 ; fixed colour black
    stz SETINI
    rts

; DMA channel 0, general purpose: A = mode, X = ROM source (bank $00), Y = size; the B-bus
; register goes in $4301 beforehand.
dma_from_rom:
    .a8
    .i16
    sta DMAP0
    stx A1T0
    stz A1B0
    sty DAS0
    lda #$01
    sta MDMAEN
    rts

load_graphics:
    .a8
    .i16
    lda #$80
    sta VMAIN                   ; +1 word after each write of the high byte
    ldx #VRAM_BG1_MAP
    stx VMADDL
    lda #$18                    ; $2118/$2119
    sta DMAP0+1
    lda #$01                    ; two registers, low then high
    ldx #bg_map
    ldy #bg_map_end - bg_map
    jsr dma_from_rom

    ldx #VRAM_BG1_CHR
    stx VMADDL
    lda #$01
    ldx #bg_tiles
    ldy #bg_tiles_end - bg_tiles
    jsr dma_from_rom

    ldx #VRAM_OBJ_CHR           ; characters 0 and 1 (top half of the 16x16 sprite)
    stx VMADDL
    lda #$01
    ldx #sprite_tiles
    ldy #64
    jsr dma_from_rom
    ldx #VRAM_OBJ_CHR + 16 * 16 ; characters 16 and 17 (bottom half)
    stx VMADDL
    lda #$01
    ldx #sprite_tiles + 64
    ldy #64
    jsr dma_from_rom

    stz CGADD                   ; BG palette 0
    lda #$22                    ; $2122
    sta DMAP0+1
    lda #$00
    ldx #bg_palette
    ldy #32
    jsr dma_from_rom
    lda #128                    ; sprite palette 0
    sta CGADD
    lda #$00
    ldx #sprite_palette
    ldy #32
    jsr dma_from_rom
    rts

; ---- Sound upload --------------------------------------------------------------------------------
; The sound program goes to audio RAM through the boot program's transfer protocol.
upload_sound:
    SPC_UPLOAD sound_image, sound_image_end, spc_origin, spc_entry, SPC_SIGNATURE

; ---- Picture data ----------------------------------------------------------------------------------
.segment "RODATA"

; One 8x8 4bpp character from eight rows of eight colour nibbles (left pixel in the top
; nibble): bit planes 0/1 interleaved per row, then planes 2/3.
.define TPLANE(r, p) ((((r) >> (28 + (p))) & 1) << 7) | ((((r) >> (24 + (p))) & 1) << 6) | ((((r) >> (20 + (p))) & 1) << 5) | ((((r) >> (16 + (p))) & 1) << 4) | ((((r) >> (12 + (p))) & 1) << 3) | ((((r) >> (8 + (p))) & 1) << 2) | ((((r) >> (4 + (p))) & 1) << 1) | (((r) >> (p)) & 1)
.macro TILE4 r0, r1, r2, r3, r4, r5, r6, r7
    .byte TPLANE(r0, 0), TPLANE(r0, 1), TPLANE(r1, 0), TPLANE(r1, 1), TPLANE(r2, 0), TPLANE(r2, 1), TPLANE(r3, 0), TPLANE(r3, 1)
    .byte TPLANE(r4, 0), TPLANE(r4, 1), TPLANE(r5, 0), TPLANE(r5, 1), TPLANE(r6, 0), TPLANE(r6, 1), TPLANE(r7, 0), TPLANE(r7, 1)
    .byte TPLANE(r0, 2), TPLANE(r0, 3), TPLANE(r1, 2), TPLANE(r1, 3), TPLANE(r2, 2), TPLANE(r2, 3), TPLANE(r3, 2), TPLANE(r3, 3)
    .byte TPLANE(r4, 2), TPLANE(r4, 3), TPLANE(r5, 2), TPLANE(r5, 3), TPLANE(r6, 2), TPLANE(r6, 3), TPLANE(r7, 2), TPLANE(r7, 3)
.endmacro

bg_tiles:
    ; 0: empty (the backdrop shows through)
    TILE4 $00000000, $00000000, $00000000, $00000000, $00000000, $00000000, $00000000, $00000000
    ; 1: stone block, light with a dark edge
    TILE4 $11111112, $11111112, $11111112, $11111112, $11111112, $11111112, $11111112, $22222222
    ; 2: grass with a few darker blades
    TILE4 $33333333, $34333343, $33333333, $33343333, $33333333, $43333334, $33333333, $33334333
    ; 3: brick, two courses
    TILE4 $55555556, $55555556, $55555556, $66666666, $55565555, $55565555, $55565555, $66666666
bg_tiles_end:

bg_palette:
    .word RGB(2, 4, 12)         ; backdrop: dark blue
    .word RGB(24, 24, 26)       ; 1 stone
    .word RGB(10, 10, 13)       ; 2 stone edge
    .word RGB(6, 22, 6)         ; 3 grass
    .word RGB(3, 13, 3)         ; 4 dark grass
    .word RGB(26, 12, 6)        ; 5 brick
    .word RGB(14, 6, 3)         ; 6 mortar
    .res 9 * 2, 0

; The map, 32x32 entries: a stone frame around the visible 32x28, inside it 4x4 blocks of
; grass and brick like a chequerboard, and a clear window in the middle; rows 28-31 empty.
bg_map:
.repeat 32, row
    .repeat 32, col
        .if row >= 28
            .word 0
        .elseif row = 0 || row = 27 || col = 0 || col = 31
            .word 1
        .elseif row >= 10 && row < 18 && col >= 10 && col < 22
            .word 0
        .elseif (((row >> 2) + (col >> 2)) & 1) <> 0
            .word 3
        .else
            .word 2
        .endif
    .endrepeat
.endrepeat
bg_map_end:

; The 16x16 sprite: a ball. Characters 0, 1 (top left, top right), then 16, 17 (bottom).
sprite_tiles:
    TILE4 $00000111, $00011222, $00122222, $01222222, $01222223, $12222233, $12222233, $12222222
    TILE4 $11100000, $22211000, $22222100, $22222210, $22222210, $22222221, $22222221, $22222221
    TILE4 $12222222, $12222222, $12222222, $01222222, $01222222, $00122222, $00011222, $00000111
    TILE4 $22222221, $22222221, $22222221, $22222210, $22222210, $22222100, $22211000, $11100000

sprite_palette:
    .word 0                     ; transparent
    .word RGB(31, 31, 31)       ; 1 outline: white
    .word RGB(31, 20, 0)        ; 2 body: orange
    .word RGB(31, 31, 18)       ; 3 shine
    .res 12 * 2, 0

; ---- The SPC700 program ------------------------------------------------------------------------------
; Sets up the S-DSP for one voice playing a looping two-block BRR square wave (16 samples
; high, 16 low) at about 440 Hz, keys it on, reports SPC_SIGNATURE on port 1 and then counts on
; port 2 for as long as it runs.
SPC_SIGNATURE = $4B
spc_origin = $0200

sound_image:
    spc700_begin spc_origin
spc_entry:
    dsp $6C, $20                ; FLG: no reset, unmuted, echo writes off
    dsp $0C, $60                ; main volume left
    dsp $1C, $60                ; main volume right
    dsp $2C, $00                ; echo volume left
    dsp $3C, $00                ; echo volume right
    dsp $4D, $00                ; no echo
    dsp $3D, $00                ; no noise
    dsp $2D, $00                ; no pitch modulation
    dsp $6D, $7F                ; echo buffer page (unused, writes are off)
    dsp $7D, $00                ; echo delay 0
    dsp $5D, >spc_directory     ; sample directory page
    dsp $00, $50                ; voice 0 volume left
    dsp $01, $50                ; voice 0 volume right
    dsp $02, <SPC_PITCH         ; voice 0 pitch
    dsp $03, >SPC_PITCH
    dsp $04, $00                ; voice 0 source: sample 0
    dsp $05, $00                ; ADSR off: the GAIN register sets the envelope
    dsp $07, $7F                ; GAIN: direct, full level
    dsp $5C, $00                ; key-off none
    dsp $4C, $01                ; key on voice 0
    mov $F5, #SPC_SIGNATURE     ; port 1: the program runs
    mov $10, #$00
spc_loop:
    inc $10
    mov a, $10
    mov $F6, a                  ; port 2: a counter while alive
    bra spc_loop

    .res ((* + $FF) & $FF00) - *, $00   ; the directory starts a page
spc_directory:
    .word spc_sample, spc_sample   ; sample 0: start, loop point
spc_sample:
    .byte $B0                   ; range 11, filter 0: nibble 7 decodes to 7 << 11 >> 1 = 7168
    .res 8, $77
    .byte $B3                   ; the same range, loop and end: back to the loop point
    .res 8, $99                 ; nibble -7: -7168
    spc700_end
sound_image_end:
    .a8
    .i16

; 32 samples per period at 440 Hz need 14080 samples/s; the pitch is in 1/4096 of 32000/s.
SPC_PITCH = 14080 * 4096 / 32000

SNES_HEADER "KESTRAVA DEMO", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
