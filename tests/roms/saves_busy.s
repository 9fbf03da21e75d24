; A program that is never idle, for save states taken at any moment: after a one-time set-up
; (a sound program uploaded through the boot ROM's protocol, NMI on) the main program runs an
; endless loop that no frame boundary finds in the same place twice:
;   - a 16-bit LFSR in Y steps once per pass and is stored at $7E:2000 + X (X walks the
;     8 KB in words), so the registers carry the loop's whole state at every instruction;
;   - every 256 passes the LFSR goes into CGRAM colour 0, in the middle of the picture, so
;     the backdrop changes colour at lines that depend on the CPU's exact timing;
;   - every 4096 passes (one walk of the 8 KB) the pass counter $7E:0010 is bumped and written
;     to APU port 0, and APU port 2 (the sound program's free-running counter) is read into
;     $7E:0011, which depends on where the sound unit stands against the CPU.
; The NMI handler counts frames at $7E:0000 (16 bits) and writes the count to APU port 1.
; The sound program plays a looping square wave on voice 0 whose pitch follows port 0 and
; keeps counting on port 2.
.include "header.inc"
.include "boot.inc"
.include "spc_upload.inc"
.include "spc700.inc"

.p816
.smart

frame_count = $0000
passes      = $0010
apu_seen    = $0011

APUIO0 = $2140
APUIO1 = $2141
APUIO2 = $2142

.segment "CODE"
reset:
    NATIVE_RESET $38
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb
    lda #$0F
    sta $2100               ; screen on: the backdrop shows (no layers enabled)
    stz $4200
    stz $212C
    stz $212D
    stz frame_count
    stz frame_count+1
    stz passes
    stz apu_seen
    jsr upload_sound
    lda $4210
    lda #$80
    sta $4200               ; NMI on
    cli
    rep #$30
    .a16
    .i16
    ldx #$0000
    ldy #$ACE1
main_loop:
    tya
    lsr a
    bcc @no_tap
    eor #$B400
@no_tap:
    tay
    sta $7E2000,x
    inx
    inx
    cpx #$2000
    bne @not_wrapped
    ldx #$0000
    sep #$20
    .a8
    inc passes
    lda passes
    sta APUIO0
    lda APUIO2
    sta apu_seen
    rep #$20
    .a16
@not_wrapped:
    txa
    and #$01FE
    bne main_loop
    tya
    sep #$20
    .a8
    stz $2121
    sta $2122
    xba
    and #$7F
    sta $2122
    rep #$20
    .a16
    bra main_loop

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    sep #$20
    .a8
    lda $4210
    rep #$20
    .a16
    inc frame_count
    sep #$20
    .a8
    lda frame_count
    sta APUIO1
    rep #$30
    .a16
    ply
    plx
    pla
    rti

irq:
    rti

; The sound program goes to audio RAM through the boot program's transfer protocol.
upload_sound:
    SPC_UPLOAD sound_image, sound_image_end, spc_origin, spc_entry, SPC_SIGNATURE

.segment "RODATA"
SPC_SIGNATURE = $4B
spc_origin = $0200

sound_image:
    spc700_begin spc_origin
spc_entry:
    dsp $6C, $20                ; FLG: no reset, unmuted, echo writes off
    dsp $0C, $60                ; main volume
    dsp $1C, $60
    dsp $2C, $00                ; no echo volume
    dsp $3C, $00
    dsp $4D, $00                ; no echo, noise or pitch modulation
    dsp $3D, $00
    dsp $2D, $00
    dsp $6D, $7F
    dsp $7D, $00
    dsp $5D, >spc_directory
    dsp $00, $50                ; voice 0 volume
    dsp $01, $50
    dsp $02, $00                ; voice 0 pitch $0400 to start with
    dsp $03, $04
    dsp $04, $00                ; sample 0
    dsp $05, $00                ; GAIN envelope
    dsp $07, $7F
    dsp $5C, $00
    dsp $4C, $01                ; key on voice 0
    mov $F5, #SPC_SIGNATURE
    mov $10, #$00
spc_loop:
    inc $10
    mov a, $10
    mov $F6, a                  ; port 2: a free-running counter
    mov a, $F4                  ; port 0 sets the pitch's high byte: 4 to 11
    and a, #$07
    clrc
    adc a, #$04
    mov $F2, #$03
    mov $F3, a
    bra spc_loop

    .res ((* + $FF) & $FF00) - *, $00
spc_directory:
    .word spc_sample, spc_sample
spc_sample:
    .byte $B0
    .res 8, $77
    .byte $B3
    .res 8, $99
    spc700_end
sound_image_end:
    .a8
    .i16

SNES_HEADER "SAVES BUSY", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
