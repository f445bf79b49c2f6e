/* Process entry of the standalone guest programs: argc at 0(r1), argv after
 * it. Calls main(argc, argv) and passes its result to exit. */
#if defined(_CALL_ELF) && _CALL_ELF == 2
        .abiversion 2
        .text
        .globl  _start
        .type   _start,@function
_start:
0:      addis   2,12,.TOC.-0b@ha
        addi    2,2,.TOC.-0b@l
        .localentry _start,.-_start
#else
        .section ".opd","aw"
        .align  3
        .globl  _start
_start:
        .quad   ._start,.TOC.@tocbase,0
        .text
._start:
#endif
        ld      3,0(1)
        addi    4,1,8
        rldicr  1,1,0,59
        li      0,0
        stdu    0,-128(1)
        bl      main
        nop
        bl      q_exit
        nop
1:      b       1b
