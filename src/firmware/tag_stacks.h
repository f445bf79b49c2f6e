// Tag stacks: named stacks of short text tags that a guest keeps in the
// simulator (support calls 43 to 49 and 59). One process-wide pool; a stack
// is named by its slot number, its handle.
#pragma once

#include <cstdint>
#include <cstdio>

typedef uint32_t TSPool_Handle;

constexpr unsigned TSTACK_TAG_SIZE = 80;  // a name or tag, NUL included
constexpr TSPool_Handle TSPOOL_NO_HANDLE = 0xFFFFFFFFu;
// The pool holds at most this many stacks and, over all its stacks, this many
// tag slots: a guest that keeps creating or pushing gets the failure value.
constexpr uint32_t TSPOOL_MAX_STACKS = 4096;
constexpr uint64_t TSPOOL_MAX_TAG_SLOTS = 1u << 18;

extern "C" {
// A new stack named `name` (cut to 79 characters) or "<slot>" for null;
// TSPOOL_NO_HANDLE when the pool is full.
TSPool_Handle TSPool_NewStack(const char* name);
void TSPool_DeleteStack(TSPool_Handle h);
void TSPool_Delete(void);
// True when h names a stack of the pool.
int TSPool_Valid(TSPool_Handle h);

// The stack operations ignore a handle that names no stack (push and pop
// then report 0). buf has room for TSTACK_TAG_SIZE characters.
// 1 when pushed, 0 when h names no stack or the pool has no room left.
int TStack_Push(TSPool_Handle h, const char* tag);
int TStack_Pop(TSPool_Handle h, char* buf);
int TStack_TOS(TSPool_Handle h, char* buf);
const char* TStack_GetName(TSPool_Handle h);
uint32_t TStack_GetDepth(TSPool_Handle h);
// The stack's tag slots (its slack in the dumps); 0 for no stack.
uint32_t TStack_GetCapacity(TSPool_Handle h);
void TStack_Print(FILE* f, TSPool_Handle h);
void TSPool_Print(FILE* f);
}
