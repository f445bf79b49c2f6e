// Entry into translated code from C++:
//   int turbo_enter(ThreadState *T, uint8_t *entry, uint32_t count,
//                   emat_s *data_emat, uint8_t *bias, emat_s *fetch_emat,
//                   uint8_t *prologue)
// Arguments arrive as the frame prologue wants them (rdi thread, rsi entry,
// edx budget, rcx data EMAT, r8 bias, r9 fetch EMAT); the prologue address is
// the seventh, on the stack. The translation caches (xmm0 to xmm9) start
// empty: all ones, which no tag equals. The jump leaves the return address
// in place, so the common exit returns straight to our caller with the
// remaining budget in eax.
        .text
        .globl  turbo_enter
        .type   turbo_enter, @function
turbo_enter:
        .cfi_startproc
        movq    8(%rsp), %rax
        pcmpeqd %xmm0, %xmm0
        movdqa  %xmm0, %xmm1
        movdqa  %xmm0, %xmm2
        movdqa  %xmm0, %xmm3
        movdqa  %xmm0, %xmm4
        movdqa  %xmm0, %xmm5
        movdqa  %xmm0, %xmm6
        movdqa  %xmm0, %xmm7
        movdqa  %xmm0, %xmm8
        movdqa  %xmm0, %xmm9
        jmp     *%rax
        .cfi_endproc
        .size   turbo_enter, .-turbo_enter
        .section .note.GNU-stack,"",@progbits
