// TLB creation and release.
#include "memory/tlb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/mem_env.h"

const char* const TLB_REPL_POLICY_NAMES[2] = {"RANDOM", "LRU"};

namespace {
int log2_exact(int v) {
    if (v <= 0 || (v & (v - 1))) return -1;
    int n = 0;
    while ((1 << n) < v) n++;
    return n;
}
} // namespace

TLB* TLB_Create(ProcessorState* P, MCM* mcm, const char* owner, int letter, int kind, int entries, int associativity,
                int repl_policy, int tlbie_clears_class) {
    if (kind == TLB_Nivra) {
        entries = 1024;
        associativity = 4;
    }
    int le = log2_exact(entries), la = log2_exact(associativity);
    if (le < 0 || la < 0 || associativity > entries) {
        mem_error("TLB %s: %d entries of %d ways is not a power-of-two geometry", owner ? owner : "", entries,
                  associativity);
        return nullptr;
    }
    TLB* t = static_cast<TLB*>(calloc(1, sizeof(TLB)));
    TLB_ENTRY_t* e = static_cast<TLB_ENTRY_t*>(calloc((size_t)entries, sizeof(TLB_ENTRY_t)));
    char name[256];
    snprintf(name, sizeof name, "%s_%cTLB", owner ? owner : "<unknown>", letter);
    char* n = strdup(name);
    if (!t || !e || !n) {
        free(t);
        free(e);
        free(n);
        mem_error("can't allocate TLB");
        return nullptr;
    }
    t->PS = P;
    t->mcm = mcm;
    t->name = n;
    t->kind = (TLB_KIND)kind;
    t->repl_policy = repl_policy;
    t->tlbie_clears_class = tlbie_clears_class;
    t->entries = entries;
    t->associativity = associativity;
    t->log2_entries = le;
    t->log2_assoc = la;
    t->tlbe = e;
    for (int i = 0; i < entries; i++) e[i].index = i;
    return t;
}

void TLB_Clear_All(TLB* t) {
    if (!t) return;
    for (int i = 0; i < t->entries; i++) t->tlbe[i]._V = 0;
}

void TLB_Quit(TLB* t) {
    if (!t) return;
    for (int i = 0; i < t->entries; i++) {
        nmmu_mapping* m = t->tlbe[i].nmmu_xlate;
        while (m) {
            nmmu_mapping* next = m->next;
            free(m);
            m = next;
        }
    }
    free(t->tlbe);
    free(t->name);
    if (t->trig) {
        free(t->trig->tcl_proc);
        free(t->trig);
    }
    free(t);
}
