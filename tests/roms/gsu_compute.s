; A SuperFX board (32 KB of game-pak RAM) whose GSU computes into its RAM. The S-CPU gives ROM
; and RAM to the GSU, starts a program and waits for its STOP IRQ in WRAM (it cannot run from
; ROM meanwhile); the IRQ handler acknowledges through $3031. Two programs run:
;   1. from ROM bank $01: arithmetic, multiplies, loops with LOOP and branches and their delay
;      slots, ROM-buffer reads of a table in bank $02, RAM loads and stores, a subroutine, and a
;      loop run from the cache after CACHE;
;   2. from the cache, uploaded by the S-CPU through $3100 after it stopped an idle GSU loop by
;      clearing GO (which empties the cache and sets CBR to 0).
; Results: game-pak RAM $0000-$0035 and $0100-$0105 (see the comments at each SM); in WRAM:
;   $10 IRQ count (word), $12 the last $3031 read, $16 CBR after program 1 (word), $18 the
;   address of program 1's CACHE instruction (word), $1A $5A when all is done, $20 the RAM byte
;   the S-CPU read while program 1 ran (the open bus), $21 the ROM byte at $00:FFEA read then.
.include "header.inc"
.include "boot.inc"
.include "gsu.inc"
.include "gsu_run.inc"

.p816
.smart

SNES_HEADER "GSU COMPUTE", $20, $15, $07, $00, $05
SNES_VECTORS nmi, gsu_irq, reset

CBR_AFTER = $16
CACHE_POINT = $18
DONE = $1A
PROBES = $20                ; the probe bytes of program 1 (program 2 probes again)

.segment "CODE"

reset:
    GSU_BOARD_RESET
    lda #$18
    sta $303A               ; ROM and RAM given to the GSU
    GSU_RUN gsu_main
    lda GSU_PROBE_RAM
    sta PROBES
    lda GSU_PROBE_ROM
    sta PROBES + 1
    lda $303E
    sta CBR_AFTER
    lda $303F
    sta CBR_AFTER + 1
    rep #$20
    lda #.loword(cache_point)
    sta CACHE_POINT
    sep #$20

    ; Start an endless loop, then stop it from here: CBR = 0 and the cache empty. The ROM stays
    ; the S-CPU's meanwhile (SCMR bit 4 clear), so this code may run from ROM.
    stz $303A
    lda #^gsu_idle
    sta $3034
    rep #$20
    lda #.loword(gsu_idle)
    sta $301E
    sep #$20
    stz $3030
    lda #$18
    sta $303A
    stz $3034               ; the bank a cache miss would read; the cache stays empty
    ldx #0
upload:
    lda cache_image,x
    sta $3100,x             ; the 16th byte of each line makes it valid
    inx
    cpx #CACHE_UPLOAD
    bne upload
    stz $301E               ; run from the cache at $0000
    lda #$00
    jsl $7E0000 | GSU_WAIT_ADDRESS

    lda #$5A
    sta DONE
forever:
    bra forever

nmi:
    rti

    GSU_RUN_SUPPORT probe

; Program 2, assembled for the cache at $0000.
cache_image:
    gsu_begin $0000
    iwt r1, #$00FF
    iwt r2, #$0F0F
    from r1
    to r3
    xor r2
    sm ($0032), r3          ; $0FF0
    iwt r12, #8
    ibt r0, #1
    move r13, r15
cached_double:
    add r0
    loop
    nop
    sm ($0034), r0          ; 1 << 8
    stop
    nop
    gsu_end
cache_image_end:
CACHE_UPLOAD = (cache_image_end - cache_image + 15) & $FFF0

.segment "BANK1"

gsu_idle:
    gsu_begin
idle_loop:
    bra idle_loop
    nop
    gsu_end

gsu_main:
    gsu_begin
    ; A delay first, so the S-CPU's reads above happen while the GSU runs.
    iwt r12, #200
    move r13, r15
    loop
    nop

    iwt r1, #$1234
    iwt r2, #$0FED
    from r1
    to r3
    add r2
    sm ($0000), r3          ; $1234 + $0FED
    from r1
    to r3
    sub r2
    sm ($0002), r3          ; $1234 - $0FED
    iwt r1, #$FFFF
    iwt r2, #$0001
    from r1
    to r3
    add r2                  ; 0 with the carry set
    from r1
    to r4
    adc r2
    sm ($0004), r4          ; $FFFF + 1 + carry
    iwt r1, #$1234
    iwt r2, #$0FED
    from r1
    to r3
    mult r2
    sm ($0006), r3          ; $34 x $ED, signed
    from r1
    to r3
    umult r2
    sm ($0008), r3          ; $34 x $ED, unsigned
    iwt r6, #$4000
    iwt r0, #$3000
    fmult
    sm ($000A), r0          ; ($3000 x $4000) >> 16
    iwt r6, #$1234
    iwt r0, #$5678
    lmult
    sm ($000C), r0          ; $1234 x $5678, high word
    sm ($000E), r4          ; and low word
    iwt r0, #$FFFF
    to r3
    div2
    sm ($0010), r3          ; DIV2 of -1
    iwt r0, #$8001
    to r3
    asr
    sm ($0012), r3          ; ASR of $8001
    iwt r7, #$1234
    iwt r8, #$5678
    to r3
    merge
    sm ($0014), r3          ; R7's high byte, R8's high byte
    iwt r0, #$1234
    to r3
    swap
    sm ($0016), r3

    ; LOOP: R0 = 100 + 99 + ... + 1; the delay slot counts the passes.
    iwt r12, #100
    iwt r0, #0
    iwt r5, #0
    move r13, r15
sum_loop:
    add r12
    loop
    inc r5
    sm ($0020), r0          ; the sum
    sm ($0022), r5          ; the passes

    ; A count-down with BNE; the delay slot runs on every pass.
    iwt r1, #10
    iwt r2, #0
count_down:
    dec r1
    bne count_down
    inc r2
    sm ($0024), r2

    ; The ROM buffer: the sum of the 64 bytes of rom_table.
    ibt r0, #^rom_table
    romb
    iwt r14, #rom_table
    iwt r12, #64
    iwt r3, #0
    move r13, r15
sum_rom:
    getb
    inc r14
    from r3
    to r3
    add r0
    loop
    nop
    sm ($0026), r3
    iwt r14, #rom_pair
    getb
    inc r14
    getbh
    sm ($0028), r0          ; the two bytes as a word, the second one high

    ; RAM: word and byte loads and stores, short addresses and SBK.
    iwt r1, #$0100
    iwt r0, #$BEEF
    stw (r1)                ; $0100: EF BE
    iwt r2, #$0102
    to r3
    ldw (r1)
    from r3
    stb (r2)                ; $0102: EF
    lms r4, ($0100)
    inc r4
    sms ($0104), r4         ; $0104: F0 BE
    iwt r0, #$1357
    sbk                     ; the last address, $0104: 57 13
    to r5
    ldb (r2)
    sm ($002A), r5          ; $00EF
    lm r6, ($0104)
    sm ($002C), r6          ; $1357

    ; A subroutine: LINK, a jump through R15, the return through R11.
    iwt r0, #$0123
    link #4
    iwt r15, #double
    nop
    sm ($002E), r0          ; $0123 doubled

    ; A loop run from the cache.
cache_point:
    cache
    iwt r12, #50
    iwt r0, #0
    move r13, r15
cached_loop:
    add #3
    loop
    nop
    sm ($0030), r0          ; 50 x 3
    stop
    nop

double:
    add r0
    jmp r11
    nop
    gsu_end

.segment "BANK2"
rom_table:
    .repeat 64, i
    .byte <(i * 7 + 3)
    .endrepeat
rom_pair:
    .byte $CD, $AB
