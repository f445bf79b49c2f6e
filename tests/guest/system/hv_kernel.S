/* A small hypervisor kernel for debugging sessions of a whole machine: it
 * starts in real mode, sets up its interrupt vectors and a radix page table
 * that maps its first 2 MB one to one and its data page again at 0x200000,
 * and goes on with translation on: ten system calls (each doubles GPR3), a trap, a load from an unmapped
 * page (the storage interrupt skips it), five calls that count in memory,
 * three decrementer interrupts with EE on, floating-point and vector values,
 * and a support call that stops the run. The handlers count in GPR25
 * (storage), GPR26 (program), GPR27 (decrementer) and GPR28 (system call);
 * GPR24 holds the last DAR. Linked at 0 (text) and 0x10000 (data); main
 * (the first word with translation on) is at 0x2000, the end at 0x2100, the
 * counting function at 0x2200 and the counter at 0x10000, which the kernel
 * reaches through a second mapping at 0x200000. */
#ifdef __LITTLE_ENDIAN__
#define STBE(rs, ra) stdbrx rs,0,ra
#else
#define STBE(rs, ra) stdx rs,0,ra
#endif
#define LA(r, sym) lis r,(sym)@h; ori r,r,(sym)@l
#define LI64(r, hi, lo) lis r,hi; sldi r,r,32; oris r,r,(lo)@h; ori r,r,(lo)@l

        .text
        .globl _start
_start:
        b       boot

        .org 0x300
dsi_vector:
        addi    25,25,1
        mfspr   24,19          /* DAR */
        mfsrr0  23
        addi    23,23,4
        mtsrr0  23
        rfid

        .org 0x700
program_vector:
        addi    26,26,1
        mfsrr0  23
        addi    23,23,4
        mtsrr0  23
        rfid

        .org 0x900
dec_vector:
        addi    27,27,1
        li      23,400
        mtdec   23
        rfid

        .org 0x980
hdec_vector:
        lis     23,0x7fff
        mtspr   310,23
        hrfid

        .org 0xc00
syscall_vector:
        addi    28,28,1
        add     3,3,3
        rfid

        .org 0x1000
        .globl boot
boot:
        LA(1, 0x1f0000)
#ifdef __LITTLE_ENDIAN__
        /* hypervisor interrupts keep the little-endian mode: HID0[HILE] */
        lis     3,0x0800
        sldi    3,3,32
        mtspr   1008,3
#endif
        li      25,0
        li      26,0
        li      27,0
        li      28,0
        /* zero the tables */
        LA(3, 0x100000)
        LA(4, 0x4800)          /* 0x24000 bytes / 8 */
        mtctr   4
        li      5,0
1:      std     5,0(3)
        addi    3,3,8
        bdnz    1b
        /* partition table entry 0: HR, root of the tree, process table */
        LI64(6, 0xc000, 0x1100ad)   /* V|RTS1, root 0x110000, RTS2=5, 13 bits */
        LA(3, 0x100000)
        STBE(6, 3)
        LI64(7, 0x8000, 0x101000)
        addi    3,3,8
        STBE(7, 3)
        LI64(6, 0x4000, 0x1100ad)   /* process table entry 0 */
        LA(3, 0x101000)
        STBE(6, 3)
        /* directory levels */
        LI64(6, 0x8000, 0x120009)
        LA(3, 0x110000)
        STBE(6, 3)
        LI64(6, 0x8000, 0x121009)
        LA(3, 0x120000)
        STBE(6, 3)
        LI64(6, 0x8000, 0x122009)
        LA(3, 0x121000)
        STBE(6, 3)
        /* the next 2 MB: one page, 0x200000 -> the data page 0x10000 */
        LI64(6, 0x8000, 0x123009)
        LA(3, 0x121008)
        STBE(6, 3)
        LI64(6, 0xc000, 0x1018f)
        LA(3, 0x123000)
        STBE(6, 3)
        /* 512 pages of 4 KB: V|L|page|R|C|priv rw read exec */
        LA(3, 0x122000)
        li      4,512
        mtctr   4
        LI64(6, 0xc000, 0x18f)
        li      7,1
        sldi    7,7,12
2:      STBE(6, 3)
        add     6,6,7
        addi    3,3,8
        bdnz    2b
        LA(3, 0x100000)
        mtspr   464,3          /* PTCR */
        li      3,0
        mtspr   48,3           /* PIDR */
        mtspr   319,3          /* LPIDR */
        mfspr   3,318          /* LPCR: UPRT | HR */
        oris    3,3,0x50
        mtspr   318,3
        LA(3, main)
        mtsrr0  3
        mfmsr   3
        ori     3,3,0x30       /* IR | DR */
        mtsrr1  3
        rfid

        .org 0x2000
        .globl main
main:
        LA(4, banner)
        li      5,banner_end-banner
        li      3,0
        .long   0x000006B0
        /* ten system calls */
        li      14,0
        li      15,0
3:      mr      3,15
        sc
        add     14,14,3
        addi    15,15,1
        cmpwi   15,10
        blt     3b
        /* a trap and a load from an unmapped page */
        .globl trap_here
trap_here:
        tw      31,0,0
        lis     4,0x30
        .globl fault_here
fault_here:
        ld      5,0(4)
        /* a counter in memory, stored to five times through its second
         * mapping (0x200000) */
        lis     4,0x20
        li      16,5
        mtctr   16
4:      bl      bump
        bdnz    4b
        /* decrementer interrupts with EE on until three have come */
        li      3,300
        mtdec   3
        mfmsr   3
        ori     3,3,0x8000
        mtmsrd  3,1
5:      cmpwi   27,3
        blt     5b
        li      3,2            /* RI on, EE off */
        mtmsrd  3,1
        /* floating point and vectors on, some values in them */
        mfmsr   3
        ori     3,3,0x2000
        oris    3,3,0x0280
        mtmsrd  3
        LA(4, fconst)
        lfd     1,0(4)
        fadd    2,1,1
        lxvd2x  34,0,4
        vaddudm 3,2,2
        b       done
        .org 0x2100
        .globl done
done:
        LA(4, bye)
        li      5,bye_end-bye
        li      3,0
        .long   0x000006B0
        li      3,31
        .long   0x000006B0
        b       .

        .org 0x2200
        .globl bump
bump:
        ld      17,0(4)
        addi    17,17,1
        std     17,0(4)
        blr

        .data
        .align 4
        .globl counter
counter: .quad 0, 0
        .globl fconst
fconst: .double 1.5
        .quad 0x1122334455667788
banner: .ascii "kernel: translation on\n"
banner_end:
bye:    .ascii "kernel: done\n"
bye_end:
