// The object-file database and the source-line tables: an input is an ELF
// file read for its symbols (functions, addresses, labels, instruction words)
// and for its stabs line tables. The database keeps what it reads, so each
// input's record is taken off its list and released again.
#include <tcl.h>

#include <cstdlib>
#include <string>

#include "foundation/alloc.h"
#include "loader_env.h"
#include "loaders/object_files.h"

namespace {

// A folder of one file, "input", that the database finds by name.
const std::string& input_folder() {
  static const std::string dir = [] {
    char templ[] = "/tmp/quendalor_objects_fuzz_XXXXXX";
    if (!mkdtemp(templ)) abort();
    Object_Dir(templ);
    return std::string(templ);
  }();
  return dir;
}

void forget(ELF_Info* e) {
  for (ELF_Info** pp = &gElfData.files; *pp; pp = &(*pp)->next) {
    if (*pp != e) continue;
    *pp = e->next;
    PELKO_FREE(e->image);
    PELKO_FREE(e->path);
    PELKO_FREE(e->name);
    PELKO_FREE(e);
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tcl_Interp* interp = Tcl_CreateInterp();
  fuzz_loader_thread();  // the loaders' messages are thrown away
  const std::string path = input_folder() + "/input";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) abort();
  if (ELF_Info* e = Object_File("input")) {
    Object_Functions(e, interp);
    Object_Address(e, "main", interp);
    Object_Label(e, e->entry, interp);
    Object_InstData(e, e->entry, e->entry + 64, interp);
    ELF_Info_FindFunction(e, e->entry);
    Tcl_ResetResult(interp);
    forget(e);
  }
  elf_decode_t* lines = elf_decode_init(path.c_str(), nullptr);
  if (lines) {
    elf_decode_lookup((uint32_t)0x10000000, lines);
    elf_decode_free(lines);
  }
  return 0;
}
