// Commit ordering per thread: a record says whether the flow goes on
// sequentially after its instruction and, if not, where it goes, which is
// known only once the thread's next instruction commits. Each thread keeps its
// newest node pending; when the next one arrives the pending node is linked to
// it, flagged and written (text line, then binary record). Pieces of a cracked
// instruction (timed modes) are joined into one node first.
#include <cstdlib>
#include <cstring>

#include "foundation/messages.h"
#include "ombin.h"

namespace ombin {

namespace {

// Inserts q into a list ordered by seq through `left`; a duplicate seq is
// dropped with a warning.
Node* insert_left(Node* list, Node* q) {
  if (!list) return q;
  if (!q) return list;
  if (q->seq < list->seq) {
    q->left = list;
    return q;
  }
  Node* at = list;
  while (true) {
    if (at->seq == q->seq) {
      sim_do_warning(WARN_NORMAL, "insert_left(): Duplicated seq found!");
      std::free(q);
      return list;
    }
    if (!at->left || at->left->seq > q->seq) break;
    at = at->left;
  }
  q->left = at->left;
  at->left = q;
  return list;
}

// Merges the registers a piece wrote into the head's list: an entry of the
// same register takes the new value, others are appended while there is room.
template <class Value>
void merge_list(int* num, int* index, Value* value, int capacity, int from_num,
                const int* from_index, const Value* from_value) {
  for (int i = 0; i < from_num; i++) {
    int j = 0;
    while (j < *num && index[j] != from_index[i]) j++;
    if (j < *num) {
      value[j] = from_value[i];
    } else if (*num < capacity) {
      index[*num] = from_index[i];
      value[(*num)++] = from_value[i];
    }
  }
}

void merge_registers(Plugin_Inst_Registers& to, const Plugin_Inst_Registers& from) {
  merge_list(&to.gpr_num, to.gpr_index, to.gpr_value, 32, from.gpr_num, from.gpr_index,
             from.gpr_value);
  merge_list(&to.fpr_num, to.fpr_index, to.fpr_value, 4, from.fpr_num, from.fpr_index,
             from.fpr_value);
  merge_list(&to.spr_num, to.spr_index, to.spr_value, 6, from.spr_num, from.spr_index,
             from.spr_value);
  merge_list(&to.vmx_num, to.vmx_index, to.vmx_value, 4, from.vmx_num, from.vmx_index,
             from.vmx_value);
  merge_list(&to.vsx_num, to.vsx_index, to.vsx_value, 4, from.vsx_num, from.vsx_index,
             from.vsx_value);
}

void clear_next_walk(Node* p) {
  std::memset(p->nextPC_hRTW, 0, sizeof p->nextPC_hRTW);
  std::memset(p->nextPC_hRTW_host_RA, 0, sizeof p->nextPC_hRTW_host_RA);
  std::memset(&p->nextPC_gRTW, 0, sizeof p->nextPC_gRTW);
}

// prev's next instruction is node: its address and its fetch translation.
void take_next_translation(Node* prev, const Node* node) {
  prev->nextPC_relocation = node->PC_relocation;
  prev->nextPC_radix_type = node->pc_radix_type;
  prev->nextPC_guest_twolevel = node->pc_guest_twolevel;
  prev->nextPC_host_walkdepth = node->pc_host_walkdepth;
  prev->nextPC_guest_walkdepth = node->pc_guest_walkdepth;
  const RDX_XLATE_MODE mode = node->pc_radix_type;
  if (node->PC_relocation) {
    if (mode == HypervisorRealModeHRMOR) {
      prev->nextPC_RA = node->PC_RA;
    } else if (mode == Nivra_GuestHptOnHostHpt || mode == Nivra_HostHptSTEGroup) {
      prev->nextPC_VSID = node->PC_VSID;
      prev->nextPC_RPN = node->PC_RPN;
      prev->nextPC_pagesize = node->PC_pagesize;
      if (mode == Nivra_GuestHptOnHostHpt) prev->nextPC_gpagesize = node->PC_gpagesize;
    } else if (mode == Nivra_GuestRadixOnHostRadix) {
      // Capture filled exactly the levels of the walk and cleared the rest.
      clear_next_walk(prev);
      std::memcpy(prev->nextPC_hRTW, node->PC_hRTW, sizeof prev->nextPC_hRTW);
      std::memcpy(prev->nextPC_hRTW_host_RA, node->PC_hRTW_host_RA,
                  sizeof prev->nextPC_hRTW_host_RA);
      prev->nextPC_gRTW = node->PC_gRTW;
      prev->nextPC_RPN = node->PC_RPN;
      prev->nextPC_pagesize = node->PC_pagesize;
      prev->nextPC_gpagesize = node->PC_gpagesize;
    } else if (host_radix_mode(mode)) {
      prev->nextPC_hRTW[0] = node->PC_hRTW[0];
      prev->nextPC_hRTW_host_RA[0] = node->PC_hRTW_host_RA[0];
      prev->nextPC_RPN = node->PC_RPN;
      prev->nextPC_pagesize = node->PC_pagesize;
    }
  } else if (mode == Nivra_GuestRealOnHostHpt) {
    prev->nextPC_VSID = node->PC_VSID;
    prev->nextPC_RPN = node->PC_RPN;
    prev->nextPC_pagesize = node->PC_pagesize;
    prev->nextPC_gpagesize = 0;
  } else if (mode == Nivra_GuestRealOnHostRadix) {
    clear_next_walk(prev);
    prev->nextPC_hRTW[0] = node->PC_hRTW[0];
    prev->nextPC_hRTW_host_RA[0] = node->PC_hRTW_host_RA[0];
    prev->nextPC_gRTW.GUEST_ra = node->PC_gRTW.GUEST_ra;
    prev->nextPC_RPN = node->PC_RPN;
    prev->nextPC_pagesize = node->PC_pagesize;
    prev->nextPC_gpagesize = 0;
  }
}

// I, N, T and the node number of every node of a chain.
void set_NIT_bit(Node* root) {
  for (Node* x = root; x; x = x->left) {
    x->nn = 0;
    if (!x->left) {
      x->I = false;
      x->N = false;
      x->T = true;
    } else if (x->nextPC == x->PC + 4 && x->info.branch == '?') {
      x->I = x->N = x->T = false;
    } else if (x->nextPC == x->PC + 4 && x->info.taken != 'Y') {
      x->I = false;
      x->N = x->T = true;
    } else {
      x->I = x->N = x->T = true;
    }
  }
}

void write_node(Node* p) {
  dump_node_text(p);
  dump_node(p);
}

}  // namespace

void del_tree(Node* p) {
  while (p) {
    Node* next = p->left;
    std::free(p);
    p = next;
  }
}

void drop_thread_state(int tid) {
  del_tree(S.root[(size_t)tid]);
  del_tree(S.crack_inst[(size_t)tid]);
  S.root[(size_t)tid] = S.last_commit[(size_t)tid] = S.crack_inst[(size_t)tid] = nullptr;
}

void flush_thread_tree(int tid) {
  Node* root = S.root[(size_t)tid];
  if (!root) return;
  set_NIT_bit(root);
  for (Node* x = root; x; x = x->left) {
    if (!x->left) x->T = false;  // the last record of a run carries no next address
    write_node(x);
  }
}

void order_node(Node* node) {
  const size_t tid = (size_t)node->proc_index;
  // A timed mode may deliver an instruction in pieces: a piece that is no
  // branch and does not move the PC waits for the piece that completes it.
  if (!node->simple) {
    if (node->info.branch == '?' && node->nextPC == node->PC) {
      S.crack_inst[tid] = insert_left(S.crack_inst[tid], node);
      return;
    }
    if (S.crack_inst[tid]) {
      Node* head = insert_left(S.crack_inst[tid], node);
      S.crack_inst[tid] = nullptr;
      Node* piece = head->left;
      head->left = nullptr;
      head->nextPC = node->nextPC;
      while (piece) {
        Node* next = piece->left;
        merge_registers(head->reg_in, piece->reg_in);
        merge_registers(head->reg_out, piece->reg_out);
        std::free(piece);
        piece = next;
      }
      node = head;
    }
  }
  if (!S.root[tid]) {
    S.root[tid] = S.last_commit[tid] = node;
    return;
  }
  Node* prev = S.last_commit[tid];
  prev->left = node;
  S.last_commit[tid] = node;
  if (!(node->PC == prev->PC + 4 && prev->info.taken != 'Y')) {
    prev->I = true;
    prev->nextPC = node->PC;
    take_next_translation(prev, node);
  }
  set_NIT_bit(S.root[tid]);
  Node* x = S.root[tid];
  while (x->left) {
    Node* next = x->left;
    write_node(x);
    std::free(x);
    x = next;
  }
  S.root[tid] = x;
}

}  // namespace ombin
