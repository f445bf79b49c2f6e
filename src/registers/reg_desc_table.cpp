// The per-processor register-descriptor table.
#include <cstdio>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "registers/registers.h"

namespace {

// A processor defines a few thousand register names, each looked up before it
// is added: the index keeps machine creation from growing with their square.
// Small tables (the machine's own, passed in as a list) stay without one.
uint32_t name_hash(const char* name) {
  // The 32-bit FNV-1a hash: each byte is xored in before the multiplication, and overflow simply
  // wraps. Letters A to Z are folded to lower case first because lookups compare with
  // StrCaseEqual; without the fold "MSR" and "msr" would land in different buckets and the second
  // spelling would not be found.
  uint32_t h = 2166136261u;
  // Reading the bytes as unsigned char keeps a byte above 127 from being sign-extended into the
  // upper bits of the hash.
  for (const unsigned char* p = (const unsigned char*)name; *p; p++)
    h = (h ^ (uint32_t)(*p >= 'A' && *p <= 'Z' ? *p + ('a' - 'A') : *p)) * 16777619u;
  return h;
}

// Pushes the entry at the front of its bucket. Masking with bucket_count - 1 replaces a modulo and
// works only while the count is a power of two, which index_rebuild ensures.
void index_insert(reg_desc_table* table, reg_desc_table_entry* e) {
  reg_desc_table_entry*& head = table->buckets[name_hash(e->name) & (table->bucket_count - 1)];
  e->hash_next = head;
  head = e;
}

// Makes the index anew with at least one bucket per entry.
void index_rebuild(reg_desc_table* table) {
  // Doubling from 1024 keeps the count a power of two: 1025 to 2048 entries give 2048 buckets.
  uint32_t count = 1024;
  while (count < (uint32_t)table->number_of_entries) count *= 2;
  // Only the bucket array goes; the entries stay where they are, so descriptor pointers held
  // elsewhere survive a rebuild.
  if (table->buckets) pelko_free(table->buckets, __FILE__, __LINE__);
  // The array has to start zeroed, since index_insert copies the old head into hash_next and a
  // null head is what ends a chain.
  table->buckets = (reg_desc_table_entry**)pelko_zalloc(count * sizeof(reg_desc_table_entry*),
                                                        sizeof(reg_desc_table_entry*),
                                                        "reg_desc_table index", __FILE__, __LINE__);
  table->bucket_count = count;
  for (reg_desc_table_entry* e = table->list; e; e = e->next)
    if (e->name) index_insert(table, e);
}

}  // namespace

// Returns null for a null table or name as well as for an unknown one, so callers need a single
// test.
reg_desc_table_entry* Find_Register_Table_Entry_By_Name(reg_desc_table* table, const char* name) {
  if (!table || !name) return nullptr;
  if (table->buckets) {
    for (reg_desc_table_entry* e = table->buckets[name_hash(name) & (table->bucket_count - 1)]; e;
         e = e->hash_next)
      if (StrCaseEqual(e->name, name)) return e;
    // A miss in the index is final and the list is not searched as a fallback, so whatever is
    // linked into an indexed table must be put into the index too.
    return nullptr;
  }
  for (reg_desc_table_entry* e = table->list; e; e = e->next)
    if (e->name && StrCaseEqual(e->name, name)) return e;
  return nullptr;
}

// Finds or creates the descriptor. The owner and offset are used only on creation; a later
// definition under the same name keeps those of the first. The table itself must not be null.
reg_desc_table_entry* Register_Table_Entry(reg_desc_table* table, const char* name,
                                           reg_type_e reg_type, int size, int item_number,
                                           reg_owner_e owner, int offset) {
  reg_desc_table_entry* e = Find_Register_Table_Entry_By_Name(table, name);
  if (e) {
    if (e->reg_type == reg_type && e->size == size && e->item_number == item_number) return e;
    // A redefinition with another shape takes the new shape and keeps the rest.
    if (e->reg_type != reg_type)
      sim_do_warning(WARN_MINOR, "register %s redefined with type %d", name, reg_type);
    if (e->size != size)
      sim_do_warning(WARN_MINOR, "register %s redefined with size %d", name, size);
    if (e->item_number != item_number)
      sim_do_warning(WARN_MINOR, "register %s redefined with item number %d", name, item_number);
    e->size = size;
    e->reg_type = reg_type;
    e->item_number = item_number;
    return e;
  }
  // The entry and its name in one allocation: a machine defines about a
  // thousand registers.
  size_t n = name ? strlen(name) + 1 : 0;
  // The terminator is counted in n, so a three-letter name adds four bytes behind the structure.
  e = (reg_desc_table_entry*)pelko_zalloc(sizeof(reg_desc_table_entry) + n, 1,
                                          "reg_desc_table_entry", __FILE__, __LINE__);
  if (!e) sim_do_panic(__FILE__, __LINE__, "out of memory for register %s", name ? name : "");
  // The name starts right behind the entry. Forget_Register_Name recognises that address and does
  // not release such a name separately.
  if (name) e->name = static_cast<char*>(memcpy(e + 1, name, n));
  e->reg_owner = owner;
  e->offset = offset;
  e->special = owner == RO_Other;
  // Level 0 is the deepest, so by default a register loses its value only when the processor
  // enters POWER_MODE_LEVEL_OFF.
  e->required_power_level = POWER_MODE_LEVEL_OFF;
  e->next = table->list;
  table->list = e;
  table->number_of_entries++;
  // The count already includes the new entry. Up to 32 entries there is no index; the 33rd builds
  // one, and with 1024 buckets the 1025th entry rebuilds it at 2048. The rebuild picks up the new
  // entry from the list, so it must be linked in before this point.
  if (table->buckets && (uint32_t)table->number_of_entries <= table->bucket_count)
    index_insert(table, e);
  else if (table->number_of_entries > 32)
    index_rebuild(table);
  e->size = size;
  e->reg_type = reg_type;
  e->item_number = item_number;
  return e;
}

// An unknown name yields the highest level, 19, which is at or above any level entered, so the
// register counts as one that loses its value.
CPU_Power_Mode Get_Register_Required_Power_Level(reg_desc_table* table, const char* name) {
  reg_desc_table_entry* e = Find_Register_Table_Entry_By_Name(table, name);
  if (!e) {
    sim_do_warning(WARN_NORMAL, "Get_Register_Required_Power_Level: unknown register %s",
                   name ? name : "");
    return POWER_MODE_LEVEL_ACTIVE;
  }
  return e->required_power_level;
}

void Set_Register_Required_Power_Level(reg_desc_table* table, const char* name,
                                       CPU_Power_Mode level) {
  reg_desc_table_entry* e = Find_Register_Table_Entry_By_Name(table, name);
  if (!e) {
    sim_do_warning(WARN_NORMAL, "Set_Register_Required_Power_Level: unknown register %s",
                   name ? name : "");
    return;
  }
  e->required_power_level = level;
}

// Marks a register special whatever its owner; at creation only those owned by RO_Other are. An
// unknown name is ignored without a warning.
void make_register_special(reg_desc_table* table, const char* name) {
  reg_desc_table_entry* e = Find_Register_Table_Entry_By_Name(table, name);
  if (e) e->special = 1;
}

void Mark_Register_As_Known(...) {}
int Register_is_Known(...) { return 1; }

// A name equal to e + 1 belongs to the entry's own allocation and goes away with it; a name at
// another address is released here.
void Forget_Register_Name(reg_desc_table_entry* e) {
  if (e->name && e->name != reinterpret_cast<char*>(e + 1))
    forget_string(e->name, __FILE__, __LINE__);
  e->name = nullptr;
}

// Empties the table but does not free the table structure, which stays usable as an empty table
// without an index. Nothing is released when memory is kept until exit.
void QUIT_rdt(reg_desc_table* table) {
  if (!table || pelko_memory_kept_until_exit()) return;
  reg_desc_table_entry* e = table->list;
  while (e) {
    // The link is read before the entry is freed.
    reg_desc_table_entry* next = e->next;
    Forget_Register_Name(e);
    pelko_free(e, __FILE__, __LINE__);
    e = next;
  }
  table->list = nullptr;
  table->number_of_entries = 0;
  if (table->buckets) pelko_free(table->buckets, __FILE__, __LINE__);
  table->buckets = nullptr;
  table->bucket_count = 0;
}

const char* Register_Type_Name(int reg_type) {
  static const char* const names[] = {
      "Reg8",        "Reg32",         "Reg64", "Reg128", "Reg256",
      "TLB_RESERVE", "TLBE",          "RESRV", "Reg",    "FPReg",
      "FPSCR_Reg",   "PerfCounter_t", "IERAT", "DERAT",  "ERAT_ROUND_ROBIN",
      "WATCHLOST",   "Watch_Reg"};
  // Checks only the number of texts; their order must follow reg_type_e by hand.
  static_assert(sizeof(names) / sizeof(names[0]) == RT_WATCHINFO + 1, "one text per register kind");
  if (reg_type < 0 || reg_type > RT_WATCHINFO) return "unknown";
  return names[reg_type];
}

const char* Register_Owner_Name(int reg_owner) {
  static const char* const names[] = {"Other", "M", "PS", "T", "PS_LPAR"};
  if (reg_owner < 0 || reg_owner > RO_Partition) return "unknown";
  return names[reg_owner];
}

void Print_Register_Table(reg_desc_table* table) {
  if (!table) return;
  for (reg_desc_table_entry* e = table->list; e; e = e->next)
    SIM_PRINT("%10s \tsize %4d type %s offset %d in %s\n", e->name ? e->name : "", e->size,
              Register_Type_Name(e->reg_type), e->offset, Register_Owner_Name(e->reg_owner));
}

// The defaults, all bits implemented and initial value 0, are stored first, so a missing or
// unreadable setting leaves them in place.
void Register_Read_Mask_And_Initial_Value(reg_desc_table_entry* rdte, PropertyList* plist) {
  if (!rdte) return;
  char key[128];
  uint64_t v = 0;
  rdte->implemented_bits_mask = ~uint64_t{0};
  rdte->initial_value = 0;
  if (!plist || !rdte->name) return;
  // "processor/mask/<name>" and "processor/initial/<name>" (the name cut at
  // 63 characters), put together without formatting: every register of every
  // processor asks.
  size_t n = strnlen(rdte->name, 63);
  // The longest key takes 18 + 63 + 1 = 82 bytes, which fits the 128-byte buffer. The length
  // passed must equal the prefix's own length.
  auto make_key = [&](const char* prefix, size_t len) {
    memcpy(key, prefix, len);
    memcpy(key + len, rdte->name, n);
    key[len + n] = 0;
  };
  make_key("processor/mask/", 15);
  const char* text = PropertyList__GetString(plist, key);
  if (text && convert_plist_int(key, text, &v)) rdte->implemented_bits_mask = v;
  make_key("processor/initial/", 18);
  text = PropertyList__GetString(plist, key);
  if (text && convert_plist_int(key, text, &v)) {
    // The mask has to be read before this test. The value is stored uncut even when it warns: mask
    // 0xFF with initial value 0x1FF keeps 0x1FF.
    if (v & ~rdte->implemented_bits_mask)
      sim_do_warning(WARN_NORMAL, "initial value 0x%016lX of %s has bits outside its mask 0x%016lX",
                     (unsigned long)v, rdte->name, (unsigned long)rdte->implemented_bits_mask);
    rdte->initial_value = v;
  }
}
