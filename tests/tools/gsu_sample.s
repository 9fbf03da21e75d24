; Every GSU opcode once, in opcode order, then the ALT forms (three registers or immediates each),
; the two-byte moves, and forms with symbols and labels. Built into roms/gsu_sample.bin (a raw
; image of the block, first byte at GSU address $0000); the tools test compares it with
; hand-encoded bytes line by line, so keep one instruction per line between "start:" and
; "finish:".
.include "gsu.inc"

ramvar = $0142
small = 3

.segment "CODE"
    gsu_begin $0000
start:
    stop
    nop
    cache
    lsr
    rol
    bra ahead
    bge start
    blt *
    bne ahead
    beq start
    bpl *
    bmi ahead
    bcc start
    bcs *
    bvc ahead
    bvs start
ahead:
    to r0
    to r1
    to r2
    to r3
    to r4
    to r5
    to r6
    to r7
    to r8
    to r9
    to r10
    to r11
    to r12
    to r13
    to r14
    to r15
    with r0
    with r1
    with r2
    with r3
    with r4
    with r5
    with r6
    with r7
    with r8
    with r9
    with r10
    with r11
    with r12
    with r13
    with r14
    with r15
    stw (r0)
    stw (r1)
    stw (r2)
    stw (r3)
    stw (r4)
    stw (r5)
    stw (r6)
    stw (r7)
    stw (r8)
    stw (r9)
    stw (r10)
    stw (r11)
    loop
    alt1
    alt2
    alt3
    ldw (r0)
    ldw (r1)
    ldw (r2)
    ldw (r3)
    ldw (r4)
    ldw (r5)
    ldw (r6)
    ldw (r7)
    ldw (r8)
    ldw (r9)
    ldw (r10)
    ldw (r11)
    plot
    swap
    color
    not
    add r0
    add r1
    add r2
    add r3
    add r4
    add r5
    add r6
    add r7
    add r8
    add r9
    add r10
    add r11
    add r12
    add r13
    add r14
    add r15
    sub r0
    sub r1
    sub r2
    sub r3
    sub r4
    sub r5
    sub r6
    sub r7
    sub r8
    sub r9
    sub r10
    sub r11
    sub r12
    sub r13
    sub r14
    sub r15
    merge
    and r1
    and r2
    and r3
    and r4
    and r5
    and r6
    and r7
    and r8
    and r9
    and r10
    and r11
    and r12
    and r13
    and r14
    and r15
    mult r0
    mult r1
    mult r2
    mult r3
    mult r4
    mult r5
    mult r6
    mult r7
    mult r8
    mult r9
    mult r10
    mult r11
    mult r12
    mult r13
    mult r14
    mult r15
    sbk
    link #1
    link #2
    link #3
    link #4
    sex
    asr
    ror
    jmp r8
    jmp r9
    jmp r10
    jmp r11
    jmp r12
    jmp r13
    lob
    fmult
    ibt r0, #$00
    ibt r1, #$11
    ibt r2, #$22
    ibt r3, #$33
    ibt r4, #$44
    ibt r5, #$55
    ibt r6, #$66
    ibt r7, #$77
    ibt r8, #$88
    ibt r9, #$99
    ibt r10, #$AA
    ibt r11, #$BB
    ibt r12, #$CC
    ibt r13, #$DD
    ibt r14, #$EE
    ibt r15, #$FF
    from r0
    from r1
    from r2
    from r3
    from r4
    from r5
    from r6
    from r7
    from r8
    from r9
    from r10
    from r11
    from r12
    from r13
    from r14
    from r15
    hib
    or r1
    or r2
    or r3
    or r4
    or r5
    or r6
    or r7
    or r8
    or r9
    or r10
    or r11
    or r12
    or r13
    or r14
    or r15
    inc r0
    inc r1
    inc r2
    inc r3
    inc r4
    inc r5
    inc r6
    inc r7
    inc r8
    inc r9
    inc r10
    inc r11
    inc r12
    inc r13
    inc r14
    getc
    dec r0
    dec r1
    dec r2
    dec r3
    dec r4
    dec r5
    dec r6
    dec r7
    dec r8
    dec r9
    dec r10
    dec r11
    dec r12
    dec r13
    dec r14
    getb
    iwt r0, #$0000
    iwt r1, #$1111
    iwt r2, #$2222
    iwt r3, #$3333
    iwt r4, #$4444
    iwt r5, #$5555
    iwt r6, #$6666
    iwt r7, #$7777
    iwt r8, #$8888
    iwt r9, #$9999
    iwt r10, #$AAAA
    iwt r11, #$BBBB
    iwt r12, #$CCCC
    iwt r13, #$DDDD
    iwt r14, #$EEEE
    iwt r15, #$FFFF
    stb (r0)
    stb (r7)
    stb (r11)
    ldb (r0)
    ldb (r7)
    ldb (r11)
    rpix
    cmode
    adc r0
    adc r7
    adc r15
    add #0
    add #7
    add #15
    adc #0
    adc #7
    adc #15
    sbc r0
    sbc r7
    sbc r15
    sub #0
    sub #7
    sub #15
    cmp r0
    cmp r7
    cmp r15
    bic r1
    bic r7
    bic r15
    and #1
    and #7
    and #15
    bic #1
    bic #7
    bic #15
    umult r0
    umult r7
    umult r15
    mult #0
    mult #7
    mult #15
    umult #0
    umult #7
    umult #15
    div2
    ljmp r8
    ljmp r11
    ljmp r13
    lmult
    lms r0, ($000)
    lms r7, ($0FE)
    lms r15, ($1FE)
    sms ($000), r0
    sms ($0FE), r7
    sms ($1FE), r15
    xor r1
    xor r7
    xor r15
    or #1
    or #7
    or #15
    xor #1
    xor #7
    xor #15
    ramb
    romb
    getbh
    getbl
    getbs
    lm r0, ($0000)
    lm r7, ($1234)
    lm r15, ($FFFF)
    sm ($0000), r0
    sm ($1235), r7
    sm ($FFFF), r15
    move r1, r2
    move r15, r0
    moves r3, r4
    ibt r1, #-1
    ibt r2, #-128
    iwt r3, #-2
    iwt r15, #start
    iwt r4, #finish
    sm (ramvar), r5
    lms r6, (ramvar & $1FE)
near:
    add #small
    link #small - 2
    bra near
    bne finish
finish:
    gsu_end
