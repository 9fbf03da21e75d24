; A steady tone through the whole sound path: the 65816 side uploads a small SPC700 program
; through the boot program's transfer protocol and starts it; the SPC700 program sets up the
; S-DSP for voice 0 playing a looping two-block BRR sine (one 32-sample period) and keys it on.
;
; Tone: pitch $0800 steps half a source sample per output sample, so one period of the sine is
; 64 S-DSP output samples (about 500 Hz at the S-DSP's rate). Levels: BRR range 12 (peak nibble
; 7 decodes to 14336 at the voice path's 15-bit scale), GAIN direct $7F, voice volume $40, main
; volume $40, echo off.
;
; WRAM the test watches (bank $7E, also seen at $00:0000-$1FFF):
;   $0010-0011  nmi_count   +1 at every NMI (16 bits, wraps); NMI is on once the tone plays
;   $0012       state       $01 uploading, $5A the SPC700 program reported it runs
; The SPC700 program answers SPC_SIGNATURE on port 1 ($2141) and counts on port 2 ($2142).
.include "header.inc"
.include "boot.inc"
.include "spc_upload.inc"
.include "spc700.inc"

.p816
.smart

nmi_count = $0010
state     = $0012

STATE_UPLOADING = $01
STATE_PLAYING   = $5A

NMITIMEN = $4200
RDNMI    = $4210
APUIO0   = $2140
APUIO1   = $2141
APUIO2   = $2142

.segment "CODE"

reset:
    NATIVE_RESET $38
    lda #$0000
    tcd
    sta nmi_count
    sep #$20
    .a8
    pha
    plb
    stz NMITIMEN
    lda #$80
    sta $2100                   ; forced blank: no picture in this test
    lda #STATE_UPLOADING
    sta state
    jsr upload_sound
    lda #STATE_PLAYING
    sta state
    lda RDNMI                   ; drop a stale V-blank flag
    lda #$80
    sta NMITIMEN                ; NMI on, no auto-joypad
    cli
idle:
    wai
    bra idle

nmi:
    rep #$20
    .a16
    pha
    inc nmi_count
    sep #$20
    .a8
    lda RDNMI
    rep #$20
    .a16
    pla
    rti

irq:
    rti

; The sound program goes to audio RAM through the boot program's transfer protocol.
upload_sound:
    SPC_UPLOAD spc_image, spc_image_end, spc_origin, spc_entry, SPC_SIGNATURE

.segment "RODATA"

SPC_SIGNATURE = $3C
SPC_PITCH     = $0800
spc_origin    = $0400

spc_image:
    spc700_begin spc_origin
spc_entry:
    dsp $6C, $20                ; FLG: running, unmuted, echo writes off
    dsp $2C, $00                ; echo volumes 0
    dsp $3C, $00
    dsp $4D, $00                ; EON: none
    dsp $3D, $00                ; NON: none
    dsp $2D, $00                ; PMON: none
    dsp $5D, >spc_dir           ; DIR
    dsp $04, $00                ; voice 0: source 0
    dsp $02, <SPC_PITCH
    dsp $03, >SPC_PITCH
    dsp $05, $00                ; ADSR off: GAIN decides
    dsp $07, $7F                ; GAIN direct, level $7F
    dsp $00, $40                ; voice 0 volume left, right
    dsp $01, $40
    dsp $0C, $40                ; main volume left, right
    dsp $1C, $40
    dsp $5C, $00                ; KOFF: none
    dsp $4C, $01                ; KON voice 0
    mov $F5, #SPC_SIGNATURE
    mov y, #$00
alive:
    inc y
    mov $F6, y                  ; port 2: a running count
    bra alive

    .res ((* + $FF) & $FF00) - *, $00
spc_dir:
    .word spc_sine, spc_sine    ; source 0: start and loop point
; One period of round(7 sin(2 pi k / 32)), k = 0..31, as 4-bit nibbles (high nibble first);
; filter 0, range 12. The second block carries the end and loop flags.
spc_sine:
    .byte $C0
    .byte $01, $34, $56, $67, $77, $66, $54, $31
    .byte $C3
    .byte $0F, $DC, $BA, $A9, $99, $AA, $BC, $DF
    spc700_end
spc_image_end:
    .a8
    .i16

SNES_HEADER "KESTRAVA SOUND TONE", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
