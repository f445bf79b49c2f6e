// The empty access descriptor and the labels of the access kinds.
#include "memory/translate.h"

// The marks of -1 and all ones stand for "not set" where 0 could be a real value. The alignment
// checks rely on them: a negative total_length or special_alignment makes them fall back to the
// instruction's or the piece's length.
static constexpr AXD make_initial_axd() {
  AXD a{};
  a.total_length = -1;
  a.register_size = -1;
  a.special_alignment = -1;
  a.func = MMU_LOAD;
  a.type = AXD_TYPE_DATA;
  a.xsrc = XSRC_UNKNOWN;
  a.RMT_class_id = -1;
  a.page_offset_bits = 12;
  a.pteaddr_pg0 = ~0ull;
  a.pteaddr_pg1 = ~0ull;
  a.Partition = {~0ull, ~0ull};
  a.Process = {~0ull, ~0ull};
  a.effLPID = ~0ull;
  a.effPID = ~0ull;
  a.Host_mode = RADIX_MODE_NOT_SET;
  a.Guest_mode = RADIX_MODE_NOT_SET;
  a.RadixType = RADIX_MODE_NOT_YET_SET;
  a.mode_fields_set = 1;
  return a;
}

extern "C" const AXD INITIAL_AXD = make_initial_axd();

// MMUFunction_Label indexes this table by the function value, so the rows must keep the order of
// the enumeration.
extern "C" const MMUFunctionLabel MMUFunctionLabels[N_MMUFunction] = {
    {MMU_LOAD, "Load"},
    {MMU_STORE, "Store"},
    {MMU_IFETCH, "Fetch"},
    {MMU_CACHE_LOAD, "CacheLoad"},
    {MMU_CACHE_TOUCH, "CacheTouch"},
    {MMU_CACHE_FLUSH, "CacheFlush"},
    {MMU_CACHE_INVALIDATE, "CacheInvalidate"},
    {MMU_CACHE_STORE, "CacheStore"},
    {MMU_CACHE_SET, "CacheSet"},
    {MMU_LOAD_STORE, "LoadAndStore"},
    {MMU_UNKNOWN, "Unknown"},
};

// The bound keeps values beyond the table from being used as an index.
const char* MMUFunction_Label(uint32_t func) {
  return func < MMU_UNKNOWN ? MMUFunctionLabels[func].label : "Unknown";
}
