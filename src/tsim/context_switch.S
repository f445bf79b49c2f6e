// Context save and restore of event-kernel jobs (x86-64, System V).
//
// A saved context is ten words: rbx, rsp (pointing at the return address of
// the save), rbp, r12, r13, r14, r15, the return address, MXCSR and the x87
// control word.  Only callee-saved state travels; no system call is made and
// the signal mask is left alone.

        .text

// int tsim_setjmp(tsim_jmpbuf buf): saves the caller's context, returns 0.
        .globl  tsim_setjmp
        .type   tsim_setjmp, @function
        .p2align 4
tsim_setjmp:
        .cfi_startproc
        movq    %rbx, 0(%rdi)
        movq    %rsp, 8(%rdi)
        movq    %rbp, 16(%rdi)
        movq    %r12, 24(%rdi)
        movq    %r13, 32(%rdi)
        movq    %r14, 40(%rdi)
        movq    %r15, 48(%rdi)
        movq    (%rsp), %rax
        movq    %rax, 56(%rdi)
        movq    $0, 64(%rdi)
        stmxcsr 64(%rdi)
        movq    $0, 72(%rdi)
        fnstcw  72(%rdi)
        xorl    %eax, %eax
        ret
        .cfi_endproc
        .size   tsim_setjmp, .-tsim_setjmp

// void tsim_longjmp(tsim_jmpbuf buf, int value): resumes a saved context;
// its tsim_setjmp returns value.
        .globl  tsim_longjmp
        .type   tsim_longjmp, @function
        .p2align 4
tsim_longjmp:
        .cfi_startproc
        movl    %esi, %eax
        movq    0(%rdi), %rbx
        movq    16(%rdi), %rbp
        movq    24(%rdi), %r12
        movq    32(%rdi), %r13
        movq    40(%rdi), %r14
        movq    48(%rdi), %r15
        ldmxcsr 64(%rdi)
        fldcw   72(%rdi)
        movq    8(%rdi), %rsp
        addq    $8, %rsp
        jmpq    *56(%rdi)
        .cfi_endproc
        .size   tsim_longjmp, .-tsim_longjmp

// void tsim_start_on_stack(void* top, void (*entry)(void)): calls entry on a
// fresh stack whose top (16-byte aligned) is `top`; entry never returns.  Takes
// the place of a ucontext start, which saves and sets the signal mask with a
// system call each time.
        .globl  tsim_start_on_stack
        .type   tsim_start_on_stack, @function
        .p2align 4
tsim_start_on_stack:
        .cfi_startproc
        .cfi_undefined rip
        movq    %rdi, %rsp
        xorl    %ebp, %ebp
        callq   *%rsi
        ud2
        .cfi_endproc
        .size   tsim_start_on_stack, .-tsim_start_on_stack

// The return address planted in the outermost frame copied by a job fork:
// when that frame returns, the forked job ends.  Realigns the stack for the call.
        .globl  tsim_fork_return
        .type   tsim_fork_return, @function
        .p2align 4
tsim_fork_return:
        .cfi_startproc
        .cfi_undefined rip
        xorl    %ebp, %ebp
        andq    $-16, %rsp
        call    current_done
        ud2
        .cfi_endproc
        .size   tsim_fork_return, .-tsim_fork_return

        .section .note.GNU-stack,"",@progbits
