// The coprocessor table: type numbers with their names and the few numbers
// the request path needs, filled from the "COP" keys of the machine's
// property list when a chip module is initialised.
#include <cstring>
#include <string>

#include "accel/accel.h"
#include "accel/cmp.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "processor/mcm.h"

// The one table behind the global lookups below. A row's index is its coprocessor type, and n is
// the highest type entered rather than a count of rows. Init__Coprocessors clears it, hands its
// address to the MCM and fills it again.
COP_TABLE Global_Coprocessor_Table;

namespace {

// The per-type keys of a type defined by this file.
struct cop_defaults {
  const char* short_name;
  uint32_t type;
  const char* full_name;
  // The number of low CCW bits that make up the function code; see cop_function_code.
  uint32_t mask_bits;
  const char* cdm_comment;  // null: no has_cdm key
  uint32_t max_queue_size;  // 0: no key
};

// One mask bit leaves function codes 0 and 1 only.
constexpr cop_defaults RNGX{
    "RNGX", COP_TYPE_RNGX, "Random Number Generator", 1, "RNG coprocessor has CDM", 0};
constexpr cop_defaults AACX{
    "AACX", COP_TYPE_AACX, "Asymmetric Crypto Engine", 5, "AAC coprocessor has CDM", 2};
constexpr cop_defaults SACX{
    "SACX", COP_TYPE_SACX, "Symmetric Crypto Engine", 3, "SAC coprocessor has CDM", 3};
// The null comment and the zero queue size mean that neither a has_cdm nor a max_queue_size key is
// added for this type.
constexpr cop_defaults HFIX{"HFIX", COP_TYPE_HFIX, "Host Fabric Interface", 5, nullptr, 0};

// Builds the property name below the prefix: "RNGX" and "type" give "RNGX/type". The result is a
// temporary, so its c_str() is good only within the call it is passed to.
std::string key(const char* short_name, const char* field) {
  return std::string(short_name) + "/" + field;
}

// Puts the keys of one type into the property list without touching the table.
// Define_Coprocessor_Entry reads the same key names back, so a name changed here must change there
// too.
void add_defaults(PropertyList* plist, const char* prefix, const cop_defaults& d) {
  PropertyList__AddDefaultInt(plist, prefix, key(d.short_name, "type").c_str(), d.type,
                              "coprocessor type");
  PropertyList__AddDefaultString(plist, prefix, key(d.short_name, "name").c_str(), d.full_name,
                                 "coprocessor full name");
  PropertyList__AddDefaultInt(plist, prefix, key(d.short_name, "mask_bits").c_str(), d.mask_bits,
                              "coprocessor mask bits");
  // The lengths 16 and 12 are the same for the types added here, and they equal the fallbacks of
  // get_ct_buffer_length and get_ct_data_stq_length for unknown types.
  PropertyList__AddDefaultInt(plist, prefix, key(d.short_name, "buffer_length").c_str(), 16,
                              "buffer length");
  PropertyList__AddDefaultInt(plist, prefix, key(d.short_name, "data_stq_length").c_str(), 12,
                              "store queue length");
  if (d.cdm_comment)
    PropertyList__AddDefaultString(plist, prefix, key(d.short_name, "has_cdm").c_str(), "FALSE",
                                   d.cdm_comment);
  if (d.max_queue_size)
    PropertyList__AddDefaultInt(plist, prefix, key(d.short_name, "max_queue_size").c_str(),
                                d.max_queue_size, "max per-pbic request queue size");
}

// Shared by the getters below. An unknown type gives a warning with the getter's name and null,
// and the getter then answers with its fallback.
cop_table_entry* lookup(uint32_t ct, const char* who) {
  cop_table_entry* e = Search_Global_Coprocessor_Table_by_CT(ct);
  if (!e) sim_do_warning(WARN_NORMAL, "%s: Unknown CT: %d", who, (int)ct);
  return e;
}

}  // namespace

extern "C" {

void Nexil_RNG_Create_Default_Property_List(PropertyList* plist, const char* prefix) {
  add_defaults(plist, prefix, RNGX);
}
void Nexil_ASYM_CRYPTO_Create_Default_Property_List(PropertyList* plist, const char* prefix) {
  add_defaults(plist, prefix, AACX);
}
void Nexil_SYM_CRYPTO_Create_Default_Property_List(PropertyList* plist, const char* prefix) {
  add_defaults(plist, prefix, SACX);
}

// Only adds defaults; rows come into the table through Define_Coprocessor_Entry.
void COP_Add_Default_Values(PropertyList* plist, const char* prefix) {
  PropertyList__AddDefaultInt(plist, prefix, "CRB_delay", 0, "number of cycles to delay ar CRB");
  PropertyList__AddDefaultBoolean(plist, prefix, "stop_on_IMQ", 0, "stop on IMQ");
  Nexil_RNG_Create_Default_Property_List(plist, prefix);
  Nexil_ASYM_CRYPTO_Create_Default_Property_List(plist, prefix);
  Nexil_SYM_CRYPTO_Create_Default_Property_List(plist, prefix);
  add_defaults(plist, prefix, HFIX);
}

// The defaults must be in the list before the row is defined from them. Define_Coprocessor_Entry
// reads under "COP", so the prefix has to be "COP" too, as Init__Coprocessors passes it.
void Nexil_RNG_Load_Coprocessor(PropertyList* plist, const char* prefix) {
  Nexil_RNG_Create_Default_Property_List(plist, prefix);
  Define_Coprocessor_Entry(plist, RNGX.short_name);
}
void Nexil_ASYM_CRYPTO_Load_Coprocessor(PropertyList* plist, const char* prefix) {
  Nexil_ASYM_CRYPTO_Create_Default_Property_List(plist, prefix);
  Define_Coprocessor_Entry(plist, AACX.short_name);
}
void Nexil_SYM_CRYPTO_Load_Coprocessor(PropertyList* plist, const char* prefix) {
  Nexil_SYM_CRYPTO_Create_Default_Property_List(plist, prefix);
  Define_Coprocessor_Entry(plist, SACX.short_name);
}

// Releases the rows of an earlier initialisation first. The table must therefore be zeroed or
// already in use, since its name pointers are looked at before they are reset.
void Init_Coprocessor_Table(COP_TABLE* table) {
  Quit_Coprocessor_Table(table);
  table->n = 0;
  for (cop_table_entry& e : table->cpt_entry) e.valid = false;
}

// Releases the names of every row (the highest type's row included).
void Quit_Coprocessor_Table(COP_TABLE* table) {
  for (cop_table_entry& e : table->cpt_entry) {
    if (e.name) FORGET_STRING(e.name);
    if (e.fullname) FORGET_STRING(e.fullname);
    // Clearing the row drops the released pointers, so a second call finds nulls and frees nothing
    // twice.
    e = cop_table_entry{};
  }
  table->n = 0;
}

// Claims the row of a type and sets its name, type and valid flag; the caller fills in the rest.
// Returns null for a type outside the table or a null name.
cop_table_entry* Enter_Coprocessor_Table(const char* name, uint32_t type) {
  COP_TABLE* t = &Global_Coprocessor_Table;
  if (type >= COP_TABLE_ROWS || !name) {
    sim_do_warning(WARN_NORMAL, "coprocessor type %d is out of range", (int)type);
    return nullptr;
  }
  // The same name under a second type only gives a warning. Both rows then exist, and a search by
  // name finds the one with the lower type.
  if (cop_table_entry* other = Search_Coprocessor_Table_by_Name(t, name))
    if (other->ct != type)
      sim_do_warning(WARN_NORMAL, "define coprocessor %s as both type %d and type %d", name,
                     (int)other->ct, (int)type);
  cop_table_entry* e = &t->cpt_entry[type];
  if (e->valid) {
    // The same name again, in upper or lower case, keeps the row as it is and returns it, so the
    // caller can overwrite its numbers.
    if (StrCaseEqual(e->name, name)) {
      sim_do_warning(WARN_NORMAL, "redefining coprocessor %s (%d)", name, (int)type);
      return e;
    }
    // A different name takes the row over: after the warning the old short name is released and
    // replaced below.
    sim_do_warning(WARN_NORMAL, "define coprocessor type %d as both %s and %s", (int)type, e->name,
                   name);
  }
  if (e->name) FORGET_STRING(e->name);
  e->valid = true;
  // The row owns a lower-case copy, so "RNGX" is kept as "rngx". Searches ignore case and still
  // match either spelling.
  e->name = Force_Lower(REMEMBER_STRING(name));
  e->ct = type;
  // After types 1 and 5 were entered n is 5, and the search by name visits rows 0 to 5, passing
  // over those not valid.
  if ((int32_t)type > t->n) t->n = (int32_t)type;
  return e;
}

cop_table_entry* Search_Coprocessor_Table_by_CT(COP_TABLE* table, uint32_t ct) {
  // The range test has to come before the row is indexed, as the type may come straight from a
  // caller.
  if (!table || ct >= COP_TABLE_ROWS || !table->cpt_entry[ct].valid) return nullptr;
  return &table->cpt_entry[ct];
}

cop_table_entry* Search_Global_Coprocessor_Table_by_CT(uint32_t ct) {
  return Search_Coprocessor_Table_by_CT(&Global_Coprocessor_Table, ct);
}

// Searches every row up to the highest type entered, that row included.
cop_table_entry* Search_Coprocessor_Table_by_Name(COP_TABLE* table, const char* name) {
  if (!table || !name) return nullptr;
  for (int i = 0; i <= table->n && i < COP_TABLE_ROWS; i++)
    if (table->cpt_entry[i].valid && StrCaseEqual(table->cpt_entry[i].name, name))
      return &table->cpt_entry[i];
  return nullptr;
}

// An unknown type is treated as having five mask bits, so a function code can still be formed for
// it.
uint32_t get_cd_mask_n(uint32_t ct) {
  cop_table_entry* e = lookup(ct, "get_cd_mask_n");
  return e ? e->ct_mask_bits : 5;
}
uint32_t get_ct_buffer_length(uint32_t ct) {
  cop_table_entry* e = lookup(ct, "get_ct_buffer_length");
  return e ? e->ct_buffer_length : 16;
}
uint32_t get_ct_data_stq_length(uint32_t ct) {
  cop_table_entry* e = lookup(ct, "get_ct_data_stq_length");
  return e ? e->ct_data_stq_length : 12;
}
uint32_t Has_CDM_Register(uint32_t ct) {
  cop_table_entry* e = lookup(ct, "Has_CDM_Register");
  return e ? (e->ct_has_cdm ? 1 : 0) : 0;
}

// With three mask bits the mask is 7, and a CCW of 0x2D gives function code 5. From 32 bits on the
// CCW is returned whole, since shifting a 32-bit value by 32 is undefined.
uint32_t cop_function_code(uint32_t ct, uint32_t ccw) {
  uint32_t k = get_cd_mask_n(ct);
  return k >= 32 ? ccw : (ccw & ((1u << k) - 1));
}

}  // extern "C"

// The table is cleared and attached to the MCM even without a property list; it then stays empty
// and lookups report unknown types.
void Init__Coprocessors(MCM* mcm, PropertyList* plist) {
  Init_Coprocessor_Table(&Global_Coprocessor_Table);
  if (mcm) mcm->cop_table = &Global_Coprocessor_Table;
  if (!plist) return;
  Nexil_CMP_Load_Coprocessor(plist, "COP");
  Nexil_RNG_Load_Coprocessor(plist, "COP");
  Nexil_ASYM_CRYPTO_Load_Coprocessor(plist, "COP");
  Nexil_SYM_CRYPTO_Load_Coprocessor(plist, "COP");
  // HFIX has no load function of its own, so the two steps, defaults and then row, are done here.
  add_defaults(plist, "COP", HFIX);
  Define_Coprocessor_Entry(plist, HFIX.short_name);
}

// Leaves the rows and their names in place; the next Init_Coprocessor_Table releases them.
void Quit__Coprocessors(void) {}

// Reads the keys of one type and writes them into its row. The result is the has_cdm setting, not
// success: it is returned even when the table refused the type.
bool Define_Coprocessor_Entry(PropertyList* plist, const char* name) {
  uint32_t type = (uint32_t)get_plist_int(plist, "COP", -1, key(name, "type").c_str());
  const char* fullname = get_plist_string(plist, "COP", -1, key(name, "name").c_str());
  uint32_t mask_bits = (uint32_t)get_plist_int(plist, "COP", -1, key(name, "mask_bits").c_str());
  uint32_t buffer_length =
      (uint32_t)get_plist_int(plist, "COP", -1, key(name, "buffer_length").c_str());
  uint32_t stq_length =
      (uint32_t)get_plist_int(plist, "COP", -1, key(name, "data_stq_length").c_str());
  bool has_cdm = get_plist_boolean(plist, "COP", -1, key(name, "has_cdm").c_str()) != 0;
  cop_table_entry* e = Enter_Coprocessor_Table(name, type);
  if (!e) return has_cdm;
  // A redefined row may still hold the full name from before, which must be released before the
  // pointer is replaced.
  if (e->fullname) FORGET_STRING(e->fullname);
  e->fullname = fullname ? REMEMBER_STRING(fullname) : nullptr;
  e->ct_mask_bits = mask_bits;
  e->ct_buffer_length = buffer_length;
  e->ct_data_stq_length = stq_length;
  e->ct_has_cdm = has_cdm;
  return has_cdm;
}
