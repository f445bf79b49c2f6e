// The page-table-access file: every page-table entry the memory management
// unit read for a thread, as big-endian 64-bit words. Hashed entries are
// {address, first double-word, second double-word}; radix walks (attached
// only by a loader that binds Event_RTPTE_Access itself) are {level-1, -2 and
// -3 directory entries, page-table entry, translated address}.
#include "ombin.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void put_words(Instruction_Handler iop, const uint64_t* words, int n) {
  using ombin::S;
  if (S.omfile_in_pte.empty() || !iop) return;
  const uint32_t tid = Get_Inst_ThreadId(iop);
  if (tid >= S.omfile_in_pte.size() || !S.omfile_in_pte[tid]) return;
  for (int i = 0; i < n; i++) {
    uint8_t b[8];
    for (int k = 0; k < 8; k++) b[k] = (uint8_t)(words[i] >> (56 - 8 * k));
    std::fwrite(b, 8, 1, S.omfile_in_pte[tid]);
  }
}

}  // namespace

EXPORT void Event_PTE_Access(Instruction_Handler iop, PTE_Event_Info* info) {
  if (!info) return;
  const uint64_t words[3] = {info->pa, info->pte.upper, info->pte.lower};
  put_words(iop, words, 3);
}

EXPORT void Event_RTPTE_Access(Instruction_Handler iop, RTPTE_Event_Info* info) {
  if (!info) return;
  const uint64_t words[5] = {info->RTPDE_ra_l1, info->RTPDE_ra_l2, info->RTPDE_ra_l3,
                             info->RTPTE_ra, info->pa};
  put_words(iop, words, 5);
}
