// Machine-description (.mdf) files: name and value pairs added to a property list.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"

// Finds a machine-description file, reads its name and value pairs and writes them into a property
// list. Find_MDF_and_Apply drives the sequence: locate the path, read into a zeroed pair block,
// apply the pairs in file order, then free the block with its strings. A missing file is not an
// error here; it leaves the count at 0 and only the source text set. The path returned by the
// search lives in one static buffer that the next search overwrites.
extern "C" const char* Find_MDF_File(const char* name) {
  static char path[4096];
  if (!name) name = "";
  const char* search = getenv("MDF_PATH");
  if (search) {
    // Walk the components without changing the environment's text.
    const char* p = search;
    // Empty components are skipped: with MDF_PATH "/a::/b" and name "x" the candidates are
    // /a/x.mdf and /b/x.mdf, and the first readable one wins.
    while (true) {
      const char* colon = strchr(p, ':');
      size_t n = colon ? (size_t)(colon - p) : strlen(p);
      if (n > 0) {
        std::string dir(p, n);
        snprintf(path, sizeof path, "%s/%s.mdf", dir.c_str(), name);
        if (access(path, R_OK) == 0) return path;
      }
      if (!colon) break;
      p = colon + 1;
    }
  }
  // This fallback, relative to the working directory, is returned without testing that it exists;
  // the reader deals with a missing file.
  snprintf(path, sizeof path, "%s.mdf", name);
  return path;
}

static bool name_char(char c) { return isalnum((unsigned char)c) || c == '_' || c == '/'; }

extern "C" void Add_Name_Value_Pairs_From_File(const char* path, name_value_pairs* pairs) {
  if (!path) path = "";
  // Only a regular file is read: a directory has no lines, a device such as
  // /dev/zero no end, and opening a pipe waits for its writer.
  struct stat st;
  bool exists = stat(path, &st) == 0;
  FILE* f = exists && S_ISREG(st.st_mode) ? fopen(path, "r") : nullptr;
  if (!f) {
    if (exists && !S_ISREG(st.st_mode))
      sim_do_error(__FILE__, __LINE__, "Machine description %s is %s; no name/value pairs read",
                   path, S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
    // The source is set on this path too, so Free_Name_Value_Pairs has a string to release either
    // way.
    std::string source = std::string("Unable to find ") + path;
    pairs->source = remember_string(source.c_str(), __FILE__, __LINE__);
    return;
  }
  pairs->source = remember_string(path, __FILE__, __LINE__);
  char line[1024];
  int line_number = 0;
  bool at_end = false;
  while (!at_end) {
    // Read one line: white space becomes a blank, '#' starts a comment, at most 1023 characters.
    size_t n = 0;
    bool in_comment = false;
    int c;
    while ((c = getc(f)) != EOF && c != '\n') {
      if (c == '#') in_comment = true;
      // The rest of a comment or an overlong line is still read up to the newline, so it cannot
      // turn up as a line of its own.
      if (in_comment || n >= sizeof line - 1) continue;
      line[n++] = isspace(c) ? ' ' : (char)c;
    }
    // A last line without a newline is still handled; at_end then stops the loop.
    if (c == EOF) {
      at_end = true;
      if (n == 0) break;
    }
    line[n] = '\0';
    line_number++;
    while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
    const char* p = line;
    while (*p == ' ') p++;
    if (!*p) continue;
    const char* name_start = p;
    while (name_char(*p)) p++;
    // For "l2/size := 512" the name is "l2/size", the blank that ends it is stepped over, then
    // ':', '=' and the next blank are skipped, leaving "512". Blanks inside a value are kept.
    std::string name(name_start, (size_t)(p - name_start));
    if (*p) p++;  // the character that ends the name
    while (*p == ' ' || *p == ':' || *p == '=') p++;
    if (name.empty() || !*p) {
      sim_do_warning(WARN_NORMAL, "%s line %d: name without a value", path, line_number);
      continue;
    }
    // Checked before storing, since the arrays are indexed by count. The break still reaches
    // fclose, and the pairs read so far stay valid.
    if (pairs->count >= MAX_NAME_VALUE_PAIRS) {
      sim_do_error(__FILE__, __LINE__, "Too many name/value pairs in file %s", path);
      break;
    }
    pairs->names[pairs->count] = remember_string(name.c_str(), __FILE__, __LINE__);
    pairs->values[pairs->count] = remember_string(p, __FILE__, __LINE__);
    pairs->count++;
  }
  fclose(f);
}

// Releases the strings and the block itself, so the block must come from pelko_zalloc and not from
// the stack.
extern "C" void Free_Name_Value_Pairs(name_value_pairs* pairs) {
  if (!pairs) return;
  for (int i = 0; i < pairs->count; i++) {
    forget_string(pairs->names[i], __FILE__, __LINE__);
    forget_string(pairs->values[i], __FILE__, __LINE__);
  }
  forget_string(pairs->source, __FILE__, __LINE__);
  pelko_free(pairs, __FILE__, __LINE__);
}

extern "C" void Apply_Design_Specific_Properties(name_value_pairs* pairs, PropertyList* list) {
  for (int i = 0; i < pairs->count; i++) {
    PropertyList__UpdatePropertyValue(list, pairs->names[i], pairs->values[i], pairs->source, 1);
    SIM_PRINT("    %s = %s\n", pairs->names[i], pairs->values[i]);
  }
}

extern "C" void Find_MDF_and_Apply(const char* name, PropertyList* list) {
  // Copied into a string because the result points into the static search buffer.
  std::string path = Find_MDF_File(name);
  // Zeroed memory matters: the reader appends at count and does not reset it.
  name_value_pairs* pairs = (name_value_pairs*)pelko_zalloc(
      sizeof(name_value_pairs), sizeof(name_value_pairs), "name_value_pairs", __FILE__, __LINE__);
  Add_Name_Value_Pairs_From_File(path.c_str(), pairs);
  if (pairs->count > 0) {
    SIM_PRINT("Additional properties from file: %s\n", path.c_str());
    Apply_Design_Specific_Properties(pairs, list);
  } else {
    SIM_PRINT("No additional properties found (file: %s)\n", path.c_str());
  }
  Free_Name_Value_Pairs(pairs);
}
