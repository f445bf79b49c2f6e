// The x86-64 encoder, checked byte for byte against the GNU assembler, and
// the code sink's behaviour at its ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "turbo/x86_emit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one emitter at a time into a small buffer and compares the bytes with a reference. For the
// table of goldens the reference comes from GNU as: the texts are assembled in one go, cut apart
// at labels, and matched by index with what the emitters wrote. The tests after it use bytes or
// values written out by hand, for encodings the assembler would shorten, patched forward jumps,
// jumps beyond 32-bit reach and a sink with no room left. The tests share the helpers that capture
// bytes and print them as hex, and hold no state between them except the static buffer and table.
Bytes emitted(const std::function<void(sink_struct*)>& f) {
  static uint8_t buf[256];
  sink_struct s;
  sink_init(&s, buf, sizeof buf);
  f(&s);
  // Copies only the bytes from the start of the buffer up to the write position. The copy matters
  // because the buffer is static: the next call overwrites it, while results already returned stay
  // valid. An emitter that writes nothing gives an empty vector.
  return Bytes(buf, s.xpc);
}

// Prints each byte as two lowercase digits and a space, so {0x48, 0x05} becomes "48 05 ". The last
// byte has its space too, which is why the expected strings in the tests end in one. Comparing
// strings makes a failed check show both encodings in readable form.
std::string hex(const Bytes& b) {
  std::string out;
  // Two digits, a space and the terminating zero fill these four bytes exactly.
  char t[4];
  for (uint8_t x : b) {
    snprintf(t, sizeof t, "%02x ", x);
    out += t;
  }
  return out;
}

// Asks the shell, through its command -v, whether the tool can be found on the path. Both output
// streams are discarded, so only the exit status counts and nothing reaches the test log.
bool have(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// Assembles each text (Intel syntax) with GNU as and returns the bytes of each.
std::vector<Bytes> assemble(const std::vector<std::string>& texts) {
  // mkdtemp replaces the six X's in place, so this must be a writable array and not a pointer to a
  // literal. If no directory can be made the result is empty, which the caller sees as a failure
  // of the assembler.
  char dir[] = "/tmp/turbo_enc_XXXXXX";
  if (!mkdtemp(dir)) return {};
  std::string d = dir;
  FILE* f = fopen((d + "/t.s").c_str(), "w");
  // With noprefix the register names stand without a percent sign, as the table writes them.
  fprintf(f, ".intel_syntax noprefix\n.text\n");
  // A label before each text marks where its bytes begin, so instruction lengths need not be known
  // here. The names start with a plain L because as keeps names starting with .L out of the ELF
  // symbol table, and nm could not list them.
  for (size_t i = 0; i < texts.size(); i++) fprintf(f, "L%zu:\n%s\n", i, texts[i].c_str());
  // One more label ends the last text: three texts get L0 to L3, and the third spans L2 to L3.
  fprintf(f, "L%zu:\n", texts.size());
  fclose(f);
  // The steps are joined with &&, so a failure in any of them gives a nonzero status. objcopy
  // writes the bare bytes of .text, and in an unlinked object that section starts at address 0, so
  // a symbol's value from nm is also its offset in t.bin.
  std::string cmd = "cd " + d +
                    " && as --64 -o t.o t.s && objcopy -O binary -j .text t.o t.bin && "
                    "nm -n t.o > t.sym";
  std::vector<Bytes> out;
  // One text that as rejects fails the whole batch, and the empty result then differs in size from
  // the list of texts.
  if (system(cmd.c_str()) != 0) return out;
  FILE* b = fopen((d + "/t.bin").c_str(), "rb");
  Bytes all;
  // An int, because fgetc returns EOF outside the range of a byte; in a narrower type a 0xff byte
  // could be taken for the end of the file.
  int c;
  while ((c = fgetc(b)) != EOF) all.push_back((uint8_t)c);
  fclose(b);
  std::map<size_t, size_t> at;  // label index -> offset
  FILE* sym = fopen((d + "/t.sym").c_str(), "r");
  char line[256];
  while (fgets(line, sizeof line, sym)) {
    unsigned long off;
    char kind, name[64];
    // A line of nm holds a hex value, a type letter and a name. "0000000000000007 t L1" stores
    // offset 7 under index 1. The width 63 leaves room for the terminating zero in name, and the
    // check for L passes over other symbols.
    if (sscanf(line, "%lx %c %63s", &off, &kind, name) == 3 && name[0] == 'L')
      at[strtoul(name + 1, nullptr, 10)] = off;
  }
  fclose(sym);
  // Text i owns the bytes from its own label up to the next one. For the branch entries that
  // includes the 300 bytes of padding after the jump.
  for (size_t i = 0; i < texts.size(); i++)
    out.emplace_back(all.begin() + (long)at[i], all.begin() + (long)at[i + 1]);
  system(("rm -rf " + d).c_str());
  return out;
}

// Pairs a call of an emitter with the assembler text that must give the same bytes. The two are
// written independently, so a new emitter form needs both, with the operands in the order Intel
// syntax wants and not the order of the emitter's parameters.
struct Golden {
  std::function<void(sink_struct*)> emit;
  std::string text;
  // A branch text needs a real target, so it pads 300 bytes, a distance too long for an 8-bit
  // displacement, which makes as pick the 32-bit form. The emitter writes the jump alone, without
  // that padding. Entries that leave this out are compared in full.
  bool prefix_only = false;  // compare only the bytes we emit (branches)
};

// The table is built at the first call and the same object is returned from then on, so an index
// taken in one loop names the same entry in the next.
const std::vector<Golden>& goldens() {
  // Where x86 has several encodings for one instruction, a prefix in braces makes as choose the
  // emitter's: {load} the register move that reads its r/m operand, {disp32} a four-byte
  // displacement even for 8, {vex3} the three-byte VEX prefix. Bases RSP, R12, RBP and R13 appear
  // on purpose in the memory forms, since the first two need a SIB byte and the last two cannot be
  // encoded without a displacement. In the rounding entries the last argument 0, 1, 2, 3 stands
  // for rn, rd, ru, rz.
  static const std::vector<Golden> g = {
      {[](sink_struct* s) { emit_mov_imm64(s, RAX, 0x1122334455667788ull); },
       "movabs rax, 0x1122334455667788"},
      {[](sink_struct* s) { emit_mov_imm64(s, R14, 0x8877665544332211ull); },
       "movabs r14, 0x8877665544332211"},
      {[](sink_struct* s) { emit_mov_imm32(s, R9, 0x12345, 1); }, "mov r9, 0x12345"},
      {[](sink_struct* s) { emit_mov_imm32(s, RDX, 0xfffffff0, 1); }, "mov rdx, -16"},
      {[](sink_struct* s) { emit_mov_imm32(s, R9, 1, 0); }, "mov r9d, 1"},
      {[](sink_struct* s) { emit_mov_imm32(s, RSI, 0x80000000, 0); }, "mov esi, 0x80000000"},
      {[](sink_struct* s) { emit_push(s, RBX); }, "push rbx"},
      {[](sink_struct* s) { emit_push(s, R13); }, "push r13"},
      {[](sink_struct* s) { emit_pop(s, RBP); }, "pop rbp"},
      {[](sink_struct* s) { emit_pop(s, R8); }, "pop r8"},
      {[](sink_struct* s) { emit_push_hi(s, R15); }, "push r15"},
      {[](sink_struct* s) { emit_pop_hi(s, R12); }, "pop r12"},
      {[](sink_struct* s) { emit_add_imm32(s, RAX, 0x1000, 1); }, "add rax, 0x1000"},
      {[](sink_struct* s) { emit_add_imm32(s, R10, 0x1000, 1); }, "add r10, 0x1000"},
      {[](sink_struct* s) { emit_add_imm32(s, RCX, -0x1000, 0); }, "add ecx, -0x1000"},
      {[](sink_struct* s) { emit_add_imm8(s, RSI, -4, 1); }, "add rsi, -4"},
      {[](sink_struct* s) { emit_add_imm8(s, R11, 8, 0); }, "add r11d, 8"},
      {[](sink_struct* s) { emit_and_imm32(s, R9, 0xffc, 0); }, "and r9d, 0xffc"},
      {[](sink_struct* s) { emit_and_imm32(s, RDX, 0x1ffff8, 1); }, "and rdx, 0x1ffff8"},
      {[](sink_struct* s) { emit_or_imm32(s, RAX, 0x8000, 1); }, "or rax, 0x8000"},
      {[](sink_struct* s) { emit_or_imm32(s, R12, 0x8000, 0); }, "or r12d, 0x8000"},
      {[](sink_struct* s) { emit_cmp_imm32(s, RDI, 0x200, 0); }, "cmp edi, 0x200"},
      {[](sink_struct* s) { emit_cmp_imm32(s, R9, 0x200, 1); }, "cmp r9, 0x200"},
      {[](sink_struct* s) { emit_cmp_ind_imm32(s, RAX, 0x7c0802a6); },
       "cmp DWORD PTR [rax], 0x7c0802a6"},
      {[](sink_struct* s) { emit_cmp_ind_imm32(s, RSP, 0x1234); }, "cmp DWORD PTR [rsp], 0x1234"},
      {[](sink_struct* s) { emit_cmp_ind_imm32(s, R13, 0x1234); }, "cmp DWORD PTR [r13+0], 0x1234"},
      {[](sink_struct* s) { emit_cmp_ind_imm32(s, R12, 0x1234); }, "cmp DWORD PTR [r12], 0x1234"},
      {[](sink_struct* s) { emit_store_ind_imm32(s, RAX, 1, 0); }, "mov DWORD PTR [rax], 0x1"},
      {[](sink_struct* s) { emit_store_ind_imm32(s, R9, 4, 1); }, "mov QWORD PTR [r9], 0x4"},
      {[](sink_struct* s) { emit_store_ind_imm32(s, R13, -1, 1); },
       "mov QWORD PTR [r13+0], 0xffffffffffffffff"},
      {[](sink_struct* s) { emit_mov_reg(s, RAX, RBX, 1); }, "{load} mov rax, rbx"},
      {[](sink_struct* s) { emit_mov_reg(s, R9, RSI, 0); }, "{load} mov r9d, esi"},
      {[](sink_struct* s) { emit_mov_reg(s, RDI, R15, 1); }, "{load} mov rdi, r15"},
      {[](sink_struct* s) { emit_add_reg(s, R10, R8, 1); }, "add r10, r8"},
      {[](sink_struct* s) { emit_sub_reg(s, RAX, RCX, 0); }, "sub eax, ecx"},
      {[](sink_struct* s) { emit_and_reg(s, R10, RAX, 1); }, "and r10, rax"},
      {[](sink_struct* s) { emit_or_reg(s, R10, RDX, 1); }, "or r10, rdx"},
      {[](sink_struct* s) { emit_xor_reg(s, R10, R10, 1); }, "xor r10, r10"},
      {[](sink_struct* s) { emit_cmp_reg(s, RDX, R9, 1); }, "cmp rdx, r9"},
      {[](sink_struct* s) { emit_test_reg(s, RAX, RAX, 1); }, "test rax, rax"},
      {[](sink_struct* s) { emit_load_disp32(s, R12, 0x3000, RBX, 1); },
       "mov r12, QWORD PTR [rbx+0x3000]"},
      {[](sink_struct* s) { emit_load_disp32(s, RAX, 8, R12, 1); },
       "{disp32} mov rax, QWORD PTR [r12+8]"},
      {[](sink_struct* s) { emit_load_disp32(s, RAX, 8, R13, 0); },
       "{disp32} mov eax, DWORD PTR [r13+8]"},
      {[](sink_struct* s) { emit_load_disp32(s, RSI, 0x100, RSP, 1); },
       "mov rsi, QWORD PTR [rsp+0x100]"},
      {[](sink_struct* s) { emit_store_disp32(s, 0x2000, RBX, RSI, 1); },
       "mov QWORD PTR [rbx+0x2000], rsi"},
      {[](sink_struct* s) { emit_store_disp32(s, 0x2000, RBX, R9, 0); },
       "mov DWORD PTR [rbx+0x2000], r9d"},
      {[](sink_struct* s) { emit_store_imm32_disp32(s, 0x2000, RBX, 27, 0); },
       "mov DWORD PTR [rbx+0x2000], 27"},
      {[](sink_struct* s) { emit_store_imm32_disp32(s, 0x2000, R10, -1, 1); },
       "mov QWORD PTR [r10+0x2000], -1"},
      {[](sink_struct* s) { emit_load_ind(s, RAX, R13, 1); }, "mov rax, QWORD PTR [r13+0]"},
      {[](sink_struct* s) { emit_load_ind(s, R9, R10, 0); }, "mov r9d, DWORD PTR [r10]"},
      {[](sink_struct* s) { emit_load_ind(s, RCX, R12, 1); }, "mov rcx, QWORD PTR [r12]"},
      {[](sink_struct* s) { emit_store_ind(s, R10, R9, 1); }, "mov QWORD PTR [r10], r9"},
      {[](sink_struct* s) { emit_store_ind(s, RBP, RAX, 0); }, "mov DWORD PTR [rbp+0], eax"},
      {[](sink_struct* s) { emit_bt_disp32_imm8(s, 0x2000, RBX, 0); },
       "bt DWORD PTR [rbx+0x2000], 0x0"},
      {[](sink_struct* s) { emit_stc(s); }, "stc"},
      {[](sink_struct* s) { emit_vex_rr(s, 2, 0, 0, 0xf7, RAX, RBP, R9); }, "bextr eax, r9d, ebp"},
      {[](sink_struct* s) { emit_vex_rr(s, 2, 0, 0, 0xf7, R10, RBP, RCX); },
       "bextr r10d, ecx, ebp"},
      {[](sink_struct* s) { emit_vex_rr(s, 1, 3, 0, 0x58, 9, 3, 12); }, "vaddsd xmm9, xmm3, xmm12"},
      {[](sink_struct* s) { emit_vex_rr(s, 2, 1, 1, 0xb9, 1, 10, 2); },
       "vfmadd231sd xmm1, xmm10, xmm2"},
      {[](sink_struct* s) { emit_evex_rr(s, 2, 1, 1, 0xb9, 12, 8, 9, 3); },
       "vfmadd231sd xmm12, xmm8, xmm9, {rz-sae}"},
      {[](sink_struct* s) { emit_evex_rr(s, 2, 1, 1, 0xb9, 1, 10, 2, 1); },
       "vfmadd231sd xmm1, xmm10, xmm2, {rd-sae}"},
      {[](sink_struct* s) { emit_evex_rr(s, 2, 1, 1, 0xb9, 10, 3, 15, 2); },
       "vfmadd231sd xmm10, xmm3, xmm15, {ru-sae}"},
      {[](sink_struct* s) { emit_evex_rr(s, 1, 3, 1, 0x58, 12, 8, 9, 3); },
       "vaddsd xmm12, xmm8, xmm9, {rz-sae}"},
      {[](sink_struct* s) { emit_evex_rr(s, 2, 1, 1, 0xbb, 11, 8, 9, 0); },
       "vfmsub231sd xmm11, xmm8, xmm9, {rn-sae}"},
      {[](sink_struct* s) {
         // The EVEX emitter ends with the ModRM byte, and the instruction's 8-bit immediate comes
         // last in the encoding. It is therefore added by hand, after the call. The middle
         // register operand is unused by this instruction and passed as 0.
         emit_evex_rr(s, 3, 1, 1, 0x67, 2, 0, 13);
         sink_emit1(s, 0xb9);
       },
       "vfpclasssd k2, xmm13, 0xb9"},
      {[](sink_struct* s) { emit_vex_rr(s, 1, 0, 0, 0x98, 1, 0, 2); }, "{vex3} kortestw k1, k2"},
      {[](sink_struct* s) {
         // The mask register k5 goes in as the plain number 5, in the place where other entries
         // pass an xmm or general register.
         emit_evex_rr(s, 3, 1, 1, 0x66, 5, 0, 10);
         sink_emit1(s, 0x44);
       },
       "vfpclasspd k5, xmm10, 0x44"},
      {[](sink_struct* s) {
         // Unlike the two classify forms, the compare has two sources, so all three register
         // arguments carry a value: k3, xmm13, xmm10.
         emit_evex_rr(s, 1, 1, 1, 0xc2, 3, 13, 10);
         sink_emit1(s, 0x0c);
       },
       "vcmppd k3, xmm13, xmm10, 0x0c"},
      {[](sink_struct* s) { emit_vex_rr(s, 1, 0, 0, 0x93, RCX, 0, 4); }, "{vex3} kmovw ecx, k4"},
      {[](sink_struct* s) { emit_vex_rr(s, 1, 1, 0, 0x14, 13, 13, 11); },
       "{vex3} vunpcklpd xmm13, xmm13, xmm11"},
      {[](sink_struct* s) { emit_vex_rr(s, 1, 3, 0, 0x12, 10, 0, 10); },
       "{vex3} vmovddup xmm10, xmm10"},
      {[](sink_struct* s) { emit_evex_rr(s, 1, 3, 1, 0x5a, 13, 12, 12, 1); },
       "vcvtsd2ss xmm13, xmm12, xmm12, {rd-sae}"},
      {[](sink_struct* s) { emit_vex_rr(s, 1, 3, 0, 0x5a, 11, 12, 12); },
       "{vex3} vcvtsd2ss xmm11, xmm12, xmm12"},
      {[](sink_struct* s) { emit_vex_rr(s, 1, 2, 0, 0x5a, 10, 10, 10); },
       "{vex3} vcvtss2sd xmm10, xmm10, xmm10"},
      {[](sink_struct* s) {
         // Same opcode as the vfpclasssd entry; only the fourth argument differs, 0 here and 1
         // there, which selects single instead of double precision.
         emit_evex_rr(s, 3, 1, 0, 0x67, 2, 0, 10);
         sink_emit1(s, 0xb9);
       },
       "vfpclassss k2, xmm10, 0xb9"},
      {[](sink_struct* s) { emit_op_index8_disp32(s, 0x0b, true, RDX, RAX, 0x7c4fe0); },
       "or rdx, QWORD PTR [rax*8+0x7c4fe0]"},
      {[](sink_struct* s) { emit_op_index8_disp32(s, 0x0b, true, R11, R9, 0x1000); },
       "or r11, QWORD PTR [r9*8+0x1000]"},
      {[](sink_struct* s) { emit_op_index8_disp32(s, 0x8b, false, RAX, RCX, 0x1000); },
       "mov eax, DWORD PTR [rcx*8+0x1000]"},
      {[](sink_struct* s) { emit_op_index8_disp32(s, 0x8b, false, R10, R9, 0x7c4fe0); },
       "mov r10d, DWORD PTR [r9*8+0x7c4fe0]"},
      {[](sink_struct* s) { emit_vex_disp32(s, 2, 3, 1, 0xf7, RAX, RCX, 0x2960, RBX); },
       "shrx rax, QWORD PTR [rbx+0x2960], rcx"},
      {[](sink_struct* s) { emit_vex_disp32(s, 2, 1, 0, 0xf7, R10, R9, -8, R13); },
       "{disp32} shlx r10d, DWORD PTR [r13-0x8], r9d"},
      {[](sink_struct* s) { emit_add_disp32(s, R10, 0x18, RCX); },
       "{disp32} add r10, QWORD PTR [rcx+0x18]"},
      {[](sink_struct* s) { emit_and_thread(s, R10, 0x1000, 1); },
       "and r10, QWORD PTR [rbx+0x1000]"},
      {[](sink_struct* s) { emit_cmovcc_thread(s, CC_GE, RAX, 0x1000, 1); },
       "cmovge rax, QWORD PTR [rbx+0x1000]"},
      {[](sink_struct* s) { emit_setcc_disp32(s, CC_L, 0x1000, RBX); },
       "setl BYTE PTR [rbx+0x1000]"},
      {[](sink_struct* s) { emit_setcc_disp32(s, CC_E, 0x1000, R11); },
       "sete BYTE PTR [r11+0x1000]"},
      {[](sink_struct* s) { emit_not(s, RCX, 1); }, "not rcx"},
      {[](sink_struct* s) { emit_bswap(s, RAX, 0); }, "bswap eax"},
      {[](sink_struct* s) { emit_bswap(s, R9, 1); }, "bswap r9"},
      {[](sink_struct* s) { emit_bswap(s, R11, 0); }, "bswap r11d"},
      {[](sink_struct* s) { emit_rol_imm8(s, R9, 16, 1); }, "rol r9, 16"},
      {[](sink_struct* s) { emit_shr_imm8(s, RDX, 25, 1); }, "shr rdx, 25"},
      {[](sink_struct* s) { emit_shr_imm8(s, R9, 2, 0); }, "shr r9d, 2"},
      {[](sink_struct* s) { emit_shl_imm8(s, RAX, 3, 1); }, "shl rax, 3"},
      {[](sink_struct* s) { emit_inc_togo(s); }, "inc edi"},
      {[](sink_struct* s) { emit_movq_to_xmm(s, 12, R9, 1); }, "movq xmm12, r9"},
      {[](sink_struct* s) { emit_movq_to_xmm(s, 1, RAX, 0); }, "movd xmm1, eax"},
      {[](sink_struct* s) { emit_movq_from_xmm(s, R10, 9, 1); }, "movq r10, xmm9"},
      {[](sink_struct* s) { emit_psrldq(s, 12, 8); }, "psrldq xmm12, 8"},
      {[](sink_struct* s) { emit_pslldq(s, 3, 4); }, "pslldq xmm3, 4"},
      {[](sink_struct* s) { emit_por(s, 8, 13); }, "por xmm8, xmm13"},
      {[](sink_struct* s) { emit_movdqa(s, 3, 2); }, "movdqa xmm3, xmm2"},
      {[](sink_struct* s) { emit_pcmpeqd(s, 9, 9); }, "pcmpeqd xmm9, xmm9"},
      {[](sink_struct* s) { emit_punpcklqdq(s, 0, 0); }, "punpcklqdq xmm0, xmm0"},
      {[](sink_struct* s) { emit_jcc_rel32(s, CC_NE, 300); }, "jne 1f\n.skip 300, 0x90\n1:", true},
      {[](sink_struct* s) { emit_jcc_rel32(s, CC_L, 300); }, "jl 1f\n.skip 300, 0x90\n1:", true},
      {[](sink_struct* s) { emit_jmp_rel32(s, 300); }, "jmp 1f\n.skip 300, 0x90\n1:", true},
      {[](sink_struct* s) { emit_call_reg(s, R12); }, "call r12"},
      {[](sink_struct* s) { emit_call_reg(s, RAX); }, "call rax"},
      {[](sink_struct* s) { emit_jmp_reg(s, R14); }, "jmp r14"},
      {[](sink_struct* s) { emit_ret(s); }, "ret"},
      {[](sink_struct* s) { emit_movzx8_disp32(s, RAX, 0x1000, RBX); },
       "movzx eax, BYTE PTR [rbx+0x1000]"},
      {[](sink_struct* s) { emit_store8_disp32(s, 0x1000, RBX, RAX); },
       "mov BYTE PTR [rbx+0x1000], al"},
      {[](sink_struct* s) { emit_store8_disp32(s, 0x1000, RBX, RSI); },
       "mov BYTE PTR [rbx+0x1000], sil"},
      {[](sink_struct* s) { emit_store8_disp32(s, 0x1000, R10, R9); },
       "mov BYTE PTR [r10+0x1000], r9b"},
      {[](sink_struct* s) { emit_cmp8_imm_disp32(s, 0x1000, RBX, 0); },
       "cmp BYTE PTR [rbx+0x1000], 0"},
      {[](sink_struct* s) { emit_cmp_disp32_imm32(s, 0x1000, RBX, 0x1234, 1); },
       "cmp QWORD PTR [rbx+0x1000], 0x1234"},
      {[](sink_struct* s) { emit_store_imm8_disp32(s, 0x1000, RBX, 1); },
       "mov BYTE PTR [rbx+0x1000], 1"},
      {[](sink_struct* s) { emit_add_disp32_imm8(s, 0x1000, RBX, 16, 1); },
       "add QWORD PTR [rbx+0x1000], 16"},
      {[](sink_struct* s) { emit_inc_disp32(s, 0x1000, R9, 1); }, "inc QWORD PTR [r9+0x1000]"},
      {[](sink_struct* s) { emit_dec_disp32(s, 0x1000, RBX, 0); }, "dec DWORD PTR [rbx+0x1000]"},
      {[](sink_struct* s) { emit_neg(s, R10, 1); }, "neg r10"},
      {[](sink_struct* s) { emit_mul(s, R9, 1); }, "mul r9"},
      {[](sink_struct* s) { emit_imul1(s, R9, 0); }, "imul r9d"},
      {[](sink_struct* s) { emit_div(s, R9, 0); }, "div r9d"},
      {[](sink_struct* s) { emit_idiv(s, R9, 1); }, "idiv r9"},
      {[](sink_struct* s) { emit_imul_reg(s, R9, R10, 1); }, "imul r9, r10"},
      {[](sink_struct* s) { emit_imul_imm32(s, RAX, R9, -0x5000, 1); }, "imul rax, r9, -0x5000"},
      {[](sink_struct* s) { emit_cqo(s, 1); }, "cqo"},
      {[](sink_struct* s) { emit_cqo(s, 0); }, "cdq"},
      {[](sink_struct* s) { emit_bsr(s, RAX, RAX, 0); }, "bsr eax, eax"},
      {[](sink_struct* s) { emit_bsr(s, R10, RAX, 1); }, "bsr r10, rax"},
      {[](sink_struct* s) { emit_cmovcc_reg(s, CC_E, RAX, R9, 1); }, "cmove rax, r9"},
      {[](sink_struct* s) { emit_popcnt(s, R9, RAX, 1); }, "popcnt r9, rax"},
      {[](sink_struct* s) { emit_popcnt(s, RCX, RCX, 1); }, "popcnt rcx, rcx"},
      {[](sink_struct* s) { emit_movsx8(s, RAX, RAX); }, "movsx rax, al"},
      {[](sink_struct* s) { emit_movsx16(s, R9, RAX); }, "movsx r9, ax"},
      {[](sink_struct* s) { emit_shift_cl(s, 0, R9, 0); }, "rol r9d, cl"},
      {[](sink_struct* s) { emit_shift_cl(s, 4, RAX, 1); }, "shl rax, cl"},
      {[](sink_struct* s) { emit_shift_cl(s, 5, RAX, 0); }, "shr eax, cl"},
      {[](sink_struct* s) { emit_shift_cl(s, 7, R9, 1); }, "sar r9, cl"},
      {[](sink_struct* s) { emit_sar_imm8(s, R10, 63, 1); }, "sar r10, 0x3f"},
      {[](sink_struct* s) { emit_adc_reg(s, RAX, R9, 1); }, "adc rax, r9"},
      {[](sink_struct* s) { emit_xor_imm32(s, R10, 0x1000, 0); }, "xor r10d, 0x1000"},
      {[](sink_struct* s) { emit_test_imm32(s, RCX, 0x40, 0); }, "test ecx, 0x40"},
      {[](sink_struct* s) { emit_load_sib(s, RAX, 0, RAX, R15, 1); },
       "mov rax, QWORD PTR [r15+rax]"},
      {[](sink_struct* s) { emit_load_sib(s, RCX, 3, R9, R13, 1); },
       "mov rcx, QWORD PTR [r13+r9*8+0]"},
      {[](sink_struct* s) { emit_add_sib(s, RCX, 0, RDX, RAX, 1); },
       "add rcx, QWORD PTR [rax+rdx]"},
      {[](sink_struct* s) { emit_lea_sib(s, R10, 0, R12, R9); }, "lea r10, [r9+r12]"},
      {[](sink_struct* s) { emit_lea_disp32(s, RCX, 0x2000, RBX); }, "lea rcx, [rbx+0x2000]"},
      {[](sink_struct* s) { emit_jmp_sib(s, 3, R9, R10); }, "jmp QWORD PTR [r10+r9*8]"},
      {[](sink_struct* s) { emit_movsxd(s, R9, R9); }, "movsxd r9, r9d"},
      {[](sink_struct* s) { emit_shrd_imm8(s, RAX, R9, 12); }, "shrd eax, r9d, 12"},
      {[](sink_struct* s) { emit_setcc_reg8(s, CC_E, RAX); }, "sete al"},
      {[](sink_struct* s) { emit_setcc_reg8(s, CC_NE, R9); }, "setne r9b"},
      {[](sink_struct* s) { emit_setcc_reg8(s, CC_B, RDI); }, "setb dil"},
      {[](sink_struct* s) { emit_ldmxcsr(s, 0x1000, RBX); }, "ldmxcsr DWORD PTR [rbx+0x1000]"},
      {[](sink_struct* s) { emit_stmxcsr(s, 0x1000, RBX); }, "stmxcsr DWORD PTR [rbx+0x1000]"},
      {[](sink_struct* s) { emit_fstcw(s, 0x1000, RBX); }, "fstcw WORD PTR [rbx+0x1000]"},
      {[](sink_struct* s) { emit_fldcw(s, 0x1000, RBX); }, "fldcw WORD PTR [rbx+0x1000]"},
      {[](sink_struct* s) { emit_ldmxcsr_sib(s, 0x1000, 2, RAX, RBX); },
       "ldmxcsr DWORD PTR [rbx+rax*4+0x1000]"},
      {[](sink_struct* s) { emit_fldcw_sib(s, 0x1000, 2, RAX, RBX); },
       "fldcw WORD PTR [rbx+rax*4+0x1000]"},
      {[](sink_struct* s) { emit_lfence(s); }, "lfence"},
      {[](sink_struct* s) { emit_mfence(s); }, "mfence"},
      {[](sink_struct* s) { emit_pushfq(s); }, "pushfq"},
      {[](sink_struct* s) { emit_popfq(s); }, "popfq"},
      {[](sink_struct* s) { emit_xchg_al_ah(s); }, "xchg al, ah"},
  };
  return g;
}

// Assembles the entire table in one run, because starting the tools for each entry would be slow,
// then checks entry by entry. The texts are collected in table order, so index i means the same
// entry in texts, ref and goldens.
TEST(Encoder, EveryFormMatchesTheGnuAssembler) {
  // All three tools are used by the assembling command, so if one is absent the test is skipped
  // and not reported as a failure of the encoder.
  if (!have("as") || !have("objcopy") || !have("nm"))
    GTEST_SKIP() << "GNU binutils are not installed";
  std::vector<std::string> texts;
  for (const Golden& g : goldens()) texts.push_back(g.text);
  std::vector<Bytes> ref = assemble(texts);
  // Must be an ASSERT: after a failed assembly ref is empty, and the loop below would index past
  // its end.
  ASSERT_EQ(ref.size(), texts.size()) << "the assembler failed";
  for (size_t i = 0; i < texts.size(); i++) {
    Bytes ours = emitted(goldens()[i].emit);
    Bytes want = ref[i];
    // For jne the assembler gives 6 bytes of jump and 300 of padding, and want is cut from 306 to
    // 6. Those 6 still hold the displacement 300, so it is checked too. The size test keeps resize
    // from lengthening a shorter reference with zeros.
    if (goldens()[i].prefix_only && want.size() > ours.size()) want.resize(ours.size());
    // An EXPECT lets the loop go on, so one run reports every entry that differs, each with its
    // text.
    EXPECT_EQ(hex(ours), hex(want)) << texts[i];
  }
}

// These bytes are written out because as, given the plain text, would choose a shorter form for
// such small values.
TEST(Encoder, ForcedFormsKeepTheirLongEncodings) {
  // Displacements into records and immediates are never shortened.
  EXPECT_EQ(hex(emitted([](sink_struct* s) { emit_add_imm32(s, RAX, 15, 1); })),
            "48 05 0f 00 00 00 ");
  // 15 fits a signed byte, yet four immediate bytes are expected. R10 needs opcode 81 with a ModRM
  // byte, while RAX above has the accumulator form 05 without one.
  EXPECT_EQ(hex(emitted([](sink_struct* s) { emit_add_imm32(s, R10, 15, 1); })),
            "49 81 c2 0f 00 00 00 ");
  EXPECT_EQ(hex(emitted([](sink_struct* s) { emit_mov_imm32(s, R9, 1, 1); })),
            "49 c7 c1 01 00 00 00 ");
  // The exception with a one-byte displacement: a base of R13 with no displacement bits would mean
  // an address relative to the instruction pointer, so a zero byte must follow.
  EXPECT_EQ(hex(emitted([](sink_struct* s) { emit_load_ind(s, RAX, R13, 1); })), "49 8b 45 00 ");
  // R12 as base needs the SIB byte 24, which the R13 case below does without. The displacement
  // keeps four bytes although it is 0.
  EXPECT_EQ(hex(emitted([](sink_struct* s) { emit_load_disp32(s, RAX, 0, R12, 1); })),
            "49 8b 84 24 00 00 00 00 ");
  EXPECT_EQ(hex(emitted([](sink_struct* s) { emit_load_disp32(s, RAX, 0, R13, 1); })),
            "49 8b 85 00 00 00 00 ");
  // The ModRM byte bb names RBX as the base; then come 0x2000 in little-endian order and four
  // bytes of zero immediate.
  EXPECT_EQ(hex(emitted([](sink_struct* s) { emit_cmp_thread_zero(s, 0x2000, 1); })),
            "48 81 bb 00 20 00 00 00 00 00 00 ");
  // Registers out of range emit nothing.
  EXPECT_EQ(emitted([](sink_struct* s) { emit_mov_reg(s, 16, RAX, 1); }).size(), 0u);
  // -1 here and 16 above lie just outside the register numbers 0 to 15, one on each side.
  EXPECT_EQ(emitted([](sink_struct* s) { emit_push(s, -1); }).size(), 0u);
}

TEST(Encoder, ForwardReferencesResolveToTheirTarget) {
  uint8_t buf[64];
  sink_struct s;
  sink_init(&s, buf, sizeof buf);
  // The displacement 0 only holds the place until the target is known.
  emit_jcc_rel32(&s, CC_E, 0);
  // Taken right after the jump, this is both the address the CPU counts the displacement from and
  // the end of the four-byte field to patch. Anything emitted before this line would make it point
  // past that field.
  uint8_t* ref = sink_xpc(&s);
  for (int i = 0; i < 10; i++) sink_emit1(&s, 0x90);
  resolve_reference_here(&s, ref);
  int32_t rel;
  // The field has no alignment, so it is copied out and not read through an int32_t pointer. Its
  // value is the ten one-byte fillers between the jump and the target.
  memcpy(&rel, ref - 4, 4);
  EXPECT_EQ(rel, 10);
}

TEST(Encoder, AbsoluteJumpsOutOfReach) {
  uint8_t buf[64];
  sink_struct s;
  sink_init(&s, buf, sizeof buf);
  // 5 << 31 is 10 GiB, well past the 2 GiB that a signed 32-bit displacement spans. The address is
  // only encoded and compared; nothing jumps to it.
  uint64_t far = (uint64_t)(uintptr_t)buf + (5ull << 31);
  emit_jmp_abs(&s, (void*)(uintptr_t)far);
  Bytes b(buf, s.xpc);
  // Two bytes of opcode and eight of address load RAX, and two more (ff e0) jump through it, so
  // this form overwrites RAX. The ASSERT protects the fixed indexes below.
  ASSERT_EQ(b.size(), 12u);
  EXPECT_EQ(b[0], 0x48);
  EXPECT_EQ(b[1], 0xb8);
  uint64_t imm;
  memcpy(&imm, &b[2], 8);
  EXPECT_EQ(imm, far);
  EXPECT_EQ(b[10], 0xff);
  EXPECT_EQ(b[11], 0xe0);

  // A conditional one skips, on the inverted condition, an indirect jump
  // through the address that follows it.
  sink_init(&s, buf, sizeof buf);
  // 16 bytes are 2 for the short jump, 6 for the indirect one and 8 for the address. 74 is je, the
  // inverse of NE, and 0e skips 14 bytes, the 6 and the 8. The zero displacement after ff 25
  // points at the address directly behind the instruction, so no register is needed.
  emit_jcc_abs(&s, CC_NE, (void*)(uintptr_t)far);
  b.assign(buf, s.xpc);
  ASSERT_EQ(b.size(), 16u);
  EXPECT_EQ(hex(Bytes(b.begin(), b.begin() + 8)), "74 0e ff 25 00 00 00 00 ");
  memcpy(&imm, &b[8], 8);
  EXPECT_EQ(imm, far);

  // Within reach, the ordinary forms.
  sink_init(&s, buf, sizeof buf);
  // The jump takes 6 bytes, so the displacement to buf + 40 is 34, or 0x22. The next jump starts
  // at 6 and ends at 11, and going back to buf gives -11, or f5 ff ff ff.
  emit_jcc_abs(&s, CC_NE, buf + 40);
  emit_jmp_abs(&s, buf);
  b.assign(buf, s.xpc);
  EXPECT_EQ(hex(b), "0f 85 22 00 00 00 e9 f5 ff ff ff ");
}

TEST(Encoder, FullSinkDropsBytesAndRemembersIt) {
  uint8_t buf[4] = {0, 0, 0, 0};
  sink_struct s;
  // The sink is told of 3 bytes while the array has 4, so the fourth shows whether a write went
  // past the end.
  sink_init(&s, buf, 3);
  sink_emit1(&s, 1);
  sink_emit1(&s, 2);
  sink_emit1(&s, 3);  // the last free byte
  // Using up the room is not yet an overflow: full is set only by the first byte that finds no
  // place, so code that fits exactly still counts as complete.
  EXPECT_EQ(s.left, 0);
  EXPECT_FALSE(s.full);
  sink_emit1(&s, 4);
  EXPECT_TRUE(s.full);
  // The dropped byte moves nothing: the write position stays at the end of the room, and the byte
  // behind it keeps its 0.
  EXPECT_EQ(s.xpc, buf + 3);
  EXPECT_EQ(buf[3], 0);
}

}  // namespace
