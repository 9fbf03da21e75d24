; A sound driver that hands the sound unit back to the boot program for its next upload, as
; a widely used homebrew driver does: it sets SP itself (X = SP = $EF) and jumps to the boot
; program's second entry, $FFC9, which writes the ready signature again and waits for the
; first kick. The 65816 side uploads and starts the first driver, asks it to hand back, then
; uploads and starts a second one through the same protocol. The boot program's command
; phase must set X from the command byte before its jump through the pointer, whatever X the
; driver left, or the second driver never runs.
;
; WRAM the test watches (bank $7E, also seen at $00:0000-$1FFF):
;   $0010       state       $01 first upload, $02 first driver runs, $03 asked to hand back,
;                           $5A the second driver reported it runs
;   $0011-0013  A, X, Y     as the second driver found them at its entry (ports 0, 2, 3)
; The backdrop turns green once the second driver runs.
.include "header.inc"
.include "boot.inc"
.include "spc_upload.inc"
.include "spc700.inc"

.p816
.smart

state   = $0010
entry_a = $0011
entry_x = $0012
entry_y = $0013

SIGNATURE_FIRST  = $31
SIGNATURE_SECOND = $52
HAND_BACK        = $E5      ; on port 2: the first driver goes back to the boot program

.segment "CODE"

reset:
    NATIVE_RESET $38
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb
    stz $4200
    lda #$80
    sta $2100                   ; forced blank until the second driver runs
    lda #$01
    sta state
    jsr upload_first
    lda #$02
    sta state
    lda #HAND_BACK
    sta $2142
    lda #$03
    sta state
    jsr upload_second
    lda $2140
    sta entry_a
    lda $2142
    sta entry_x
    lda $2143
    sta entry_y
    lda #$5A
    sta state
    stz $2121
    lda #$E0                    ; backdrop green ($03E0)
    sta $2122
    lda #$03
    sta $2122
    lda #$0F
    sta $2100
idle:
    bra idle

nmi:
    rti

irq:
    rti

upload_first:
    SPC_UPLOAD first_image, first_image_end, first_origin, first_entry, SIGNATURE_FIRST

upload_second:
    SPC_UPLOAD second_image, second_image_end, second_origin, second_entry, SIGNATURE_SECOND

.segment "RODATA"

first_origin  = $0400
second_origin = $0600

first_image:
    spc700_begin first_origin
first_entry:
    mov $F5, #SIGNATURE_FIRST
wait_hand_back:
    cmp $F6, #HAND_BACK
    bne wait_hand_back
    mov x, #$EF
    mov sp, x
    mov a, #$77                 ; values the boot program must not hand on
    mov y, #$66
    jmp !$FFC9
    spc700_end
first_image_end:

second_image:
    spc700_begin second_origin
second_entry:
    mov $F4, a
    mov $F6, x
    mov $F7, y
    mov $F5, #SIGNATURE_SECOND  ; last: the 65816 side reads the ports once it sees this
second_idle:
    bra second_idle
    spc700_end
second_image_end:
    .a8
    .i16

SNES_HEADER "KESTRAVA SOUND IPL", $20, $00, $07, $00
SNES_VECTORS nmi, irq, reset
