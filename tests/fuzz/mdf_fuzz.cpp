// The machine-description reader: an input is a file of name and value pairs,
// read and applied to a property list.
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "fuzz_input.h"

static int discard(uint64_t, uint32_t, const char*) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file("mdf");
  static PropertyList* list = [] {
    mm_change_print_function(discard, 0);
    return PropertyList__New("mdf_fuzz");
  }();
  const char* path = file.put(data, size);
  auto* pairs = (name_value_pairs*)pelko_zalloc(sizeof(name_value_pairs), sizeof(name_value_pairs),
                                                "name_value_pairs", __FILE__, __LINE__);
  Add_Name_Value_Pairs_From_File(path, pairs);
  Apply_Design_Specific_Properties(pairs, list);
  Free_Name_Value_Pairs(pairs);
  return 0;
}
