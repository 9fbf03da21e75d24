; The S-DD1 through the console: two general DMAs from compressed blocks into VRAM. The
; blocks are not part of this source: a test writes them into the image before it boots it
;   block 1 at ROM $010000 ($C1:0000 with the bank registers as reset leaves them),
;   block 2 at ROM $018000 ($D1:8000 once $4805 = 0 maps $D0-$DF onto ROM page 0),
; each 4096 bytes once decompressed. The program:
;   - enables decompression for channels 0 and 1 ($4800 = $4801 = $03) and sets $4805 = 0;
;   - DMA 1: channel 0, mode 1 to $2118/$2119, from $C1:0000, 4096 bytes, to VRAM word $0000;
;     stores $4801 at $7E:0011 (channel 0's bit has cleared: $02);
;   - waits for the fourth NMI (the frame count at $7E:0000);
;   - DMA 2: channel 1, the same to VRAM word $1000 from $D1:8000; stores $4801 at $7E:0012;
;   - stores $A5 at $7E:0010 and idles.
.include "header.inc"
.include "boot.inc"

.p816
.smart

frames = $0000
done   = $0010

.segment "CODE"
reset:
    NATIVE_RESET $38
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb
    stz frames
    stz done
    lda #$80
    sta $2100               ; forced blank: VRAM takes writes at any time
    sta $2115               ; VRAM address steps after the high byte
    lda #$03
    sta $4800
    sta $4801
    stz $4805
    stz $2116
    stz $2117
    lda #$01
    sta $4300               ; mode 1: $2118, $2119
    lda #$18
    sta $4301
    stz $4302
    stz $4303
    lda #$C1
    sta $4304
    stz $4305
    lda #$10
    sta $4306               ; 4096 bytes
    lda #$01
    sta $420B
    lda $4801
    sta $0011
    lda $4210
    lda #$80
    sta $4200               ; NMI on
@wait:
    lda frames
    cmp #4
    bcc @wait
    stz $2116
    lda #$10
    sta $2117
    lda #$01
    sta $4310
    lda #$18
    sta $4311
    stz $4312
    lda #$80
    sta $4313
    lda #$D1
    sta $4314
    stz $4315
    lda #$10
    sta $4316
    lda #$02
    sta $420B
    lda $4801
    sta $0012
    lda #$A5
    sta done
@idle:
    wai
    bra @idle

nmi:
    sep #$20
    inc frames
    rti
irq:
    rti

SNES_HEADER "SDD1 DMA", $20, $43, $07, $00
SNES_VECTORS nmi, irq, reset
