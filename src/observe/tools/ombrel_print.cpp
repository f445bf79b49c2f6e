// ombrel_print: prints an Ombrel trace file as text, one line per record.
//
//   ombrel_print [-n count] file
//
// The file may be plain, gzip (".gz"), bzip2 (".bz2") or "-" for standard
// input. File headers print as "header ..." lines; every instruction record
// prints its reconstructed address, its kind (kind=seq, cond, uncond,
// exception or undefined), its word (word=) and the fields its flags
// announce. Exit status: 0 when the whole file was read, 1 when it was
// refused as malformed, 2 for a usage error or a file that cannot be opened.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "observe/ombrel.h"

namespace {

// Kind numbers 0 to 4 index the table, so 1 gives "cond"; a number of 5 or more gives "?" instead
// of reading past the table's end.
const char* itype_name(unsigned t) {
  static const char* const names[] = {"seq", "cond", "uncond", "exception", "undefined"};
  return t < 5 ? names[t] : "?";
}

// OMBREL_GetBytes turns the width bytes of a field into one number, which prints without leading
// zeros. The buffer fits the longest result: the prefix, 16 digits and the NUL take 19 of its 24
// bytes.
std::string hex(const uint8_t* field, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIX64, OMBREL_GetBytes(field, width));
  return text;
}

// Appends one translation to the line: the level count before the depth, then the host walks, the
// host real addresses, and last the guest walk, which is printed whatever the depth is.
void print_walks(std::string& out, const char* name, const uint8_t& depth, const uint8_t& levels,
                 const OMBREL_RTW* h, const OMBREL_RTW_HOST_RA* ra, const OMBREL_RTW_GUEST& g) {
  char text[64];
  std::snprintf(text, sizeof text, " %s_walk=%u/%u", name, levels, depth);
  out += text;
  // The depth is data from the trace, so the array size bounds the loop too; a depth above
  // OMBREL_HOST_WALKS prints just the entries the array has.
  for (int w = 0; w < OMBREL_HOST_WALKS && w < depth; w++)
    out += " h" + std::to_string(w) + "=" + hex(h[w].RTPDE_ra_l1, 8) + "," +
           hex(h[w].RTPDE_ra_l2, 8) + "," + hex(h[w].RTPDE_ra_l3, 8) + "," + hex(h[w].RTPTE_ra, 8);
  // One host real address fewer than host walks is printed: where the arrays are large enough, a
  // depth of 3 gives h0 to h2 but only hra0 and hra1, and a depth of 0 or 1 gives no hra.
  for (int i = 0; i < OMBREL_HOST_RAS && i + 1 < depth; i++)
    out += " hra" + std::to_string(i) + "=" + hex(ra[i].ra, 8);
  out += " g=" + hex(g.RTPDE_GUEST_ra_l1, 8) + "," + hex(g.RTPDE_GUEST_ra_l2, 8) + "," +
         hex(g.RTPDE_GUEST_ra_l3, 8) + "," + hex(g.RTPTE_GUEST_ra, 8) + "," + hex(g.GUEST_ra, 8);
}

// Builds the whole line in one string and prints it once. The control words decide which fields
// appear, so a field whose flag is clear leaves no trace in the output; the xlate pair alone is
// printed without a flag.
void print_header(const _OMBREL_FILE_HDR* h) {
  const OMBREL_HEADER_CONTROL c = h->control;
  const OMBREL_SECONDARY_CONTROL s = h->sec_ext_controlword.control.secondary;
  std::string out = "header";
  char text[96];
  if (c.magic_number_present) {
    std::snprintf(text, sizeof text, " magic=0x%08X", h->magic);
    out += text;
  }
  if (c.version_number_present) {
    std::snprintf(text, sizeof text, " version=0x%08X", h->version);
    out += text;
  }
  if (c.iar_is_present) out += " iar=" + hex(h->iar, 8);
  std::snprintf(text, sizeof text, " xlate=%u/%u", s.guest_xlate_mode_instruction,
                s.host_xlate_mode_instruction);
  out += text;
  if (c.iar_vsid_is_present) out += " vsid=" + hex(h->iar_vsid, 7);
  if (c.iar_rpn_is_present) out += " rpn=" + hex(h->iar_rpn, 4);
  if (c.iar_page_size_is_present) out += " page_size=" + std::to_string(h->iar_page_size);
  if (c.iar_gpage_size_is_present) out += " gpage_size=" + std::to_string(h->iar_gpage_size);
  // The walk belongs to the real page number, so it needs the rpn flag as well as radix
  // translation of the guest's instruction addresses.
  if (c.iar_rpn_is_present && s.guest_xlate_mode_instruction == RADIX_MODE)
    print_walks(out, "iar", h->iar_hRTW_depth, h->iar_hRTW_num_level, h->iar_hRTW,
                h->iar_hRTW_host_RA, h->iar_gRTW);
  if (s.ptcr_is_present) out += " ptcr=" + hex(h->ptcr, 8);
  if (s.lpid_is_present) out += " lpid=" + hex(h->lpid, 8);
  if (s.pid_is_present) out += " pid=" + hex(h->pid, 4);
  if (c.sdr1_is_present) out += " sdr1=" + hex(h->sdr1, 8);
  if (c.asr_is_present) out += " asr=" + hex(h->asr, 8);
  if (c.comment_present)
    out += " comment=\"" + std::string(h->comment ? h->comment : "", h->comment_length) + "\"";
  // Only the length of the application data is shown, not its bytes.
  if (c.app_spec_data_present) out += " app_data=" + std::to_string(h->app_spec_data_length);
  std::printf("%s\n", out.c_str());
}

// Prints an instruction record. Address, kind and word come first on every line; the rest follows
// the flags of the primary, secondary and extended control words, in a fixed order.
void print_record(const _OMBREL_RECORD* r) {
  const OMBREL_PRIMARY_CONTROL p = r->header.control.primary;
  const OMBREL_EXTENDED_CONTROL e = r->header.control.extended;
  const OMBREL_SECONDARY_CONTROL s = r->header.control.secondary;
  std::string out = hex(r->iar, 8);
  char text[96];
  std::snprintf(text, sizeof text, " kind=%s word=0x%08X", itype_name(r->itype),
                r->header.instruction);
  out += text;
  if (r->is_speculative) out += " spec";
  if (p.iar_change_present) out += " I";
  if (p.node_present) out += " node=" + std::to_string(r->node);
  if (p.termination_present)
    out +=
        " term=" + std::to_string(r->termination_node) + "/" + std::to_string(r->termination_code);
  if (p.processor_present) out += " proc=" + std::to_string(r->processor);
  if (p.data_address_present) {
    out += " dea=" + hex(r->data_ea, 8);
    std::snprintf(text, sizeof text, " dxlate=%u/%u", s.guest_xlate_mode_data,
                  s.host_xlate_mode_data);
    out += text;
  }
  if (p.data_VSID_present) out += " dvsid=" + hex(r->data_vsid, 7);
  if (p.data_RPN_present) out += " drpn=" + hex(r->data_rpn, 4);
  if (p.length_present) out += " len=" + std::to_string(r->length);
  if (p.data_present) {
    out += " data=";
    // The bytes print in the order they are stored, two digits each and unseparated, so 0x0A
    // followed by 0xFF gives data=0AFF.
    for (unsigned i = 0; i < r->length; i++) {
      std::snprintf(text, sizeof text, "%02X", r->data[i]);
      out += text;
    }
  }
  if (p.next_instruction_EA_present) {
    out += " next=" + hex(r->next_instruction_ea, 8);
    std::snprintf(text, sizeof text, " nxlate=%u/%u", s.guest_xlate_mode_instruction,
                  s.host_xlate_mode_instruction);
    out += text;
  }
  if (p.next_instruction_VSID_present) out += " nvsid=" + hex(r->next_instruction_vsid, 7);
  if (p.next_instruction_RPN_present) out += " nrpn=" + hex(r->next_instruction_rpn, 4);
  // The extended flags are looked at only when the primary word announces the extender.
  if (p._extender_present) {
    if (e.exception_code_present) out += " exc=" + std::to_string(r->exception_code);
    // Either flag brings out the error code, so a record with an exception code prints exc= and
    // err= together.
    if (e.trace_error_code_present || e.exception_code_present)
      out += " err=" + std::to_string(r->error_code);
    if (e.next_instruction_page_size_present)
      out += " npage=" + std::to_string(r->next_instruction_page_size);
    if (e.data_page_size_present) out += " dpage=" + std::to_string(r->data_page_size);
  }
  if (p.register_trace_present) {
    const _OMBREL_REGISTERS& g = r->regs;
    // Both helpers share the text buffer of the function and append each register at once, before
    // the next one overwrites it. A count of 0 prints nothing.
    auto list = [&](const char* dir, const char* kind, const _OMBREL_REGISTER_INFO* l, int n) {
      for (int i = 0; i < n; i++) {
        std::snprintf(text, sizeof text, " %s:%s%u=0x%" PRIX64, dir, kind, l[i].index, l[i].value);
        out += text;
      }
    };
    // The list type is left open so that one helper serves both the VMX and the VSX lists. Element
    // 1 of a value prints before element 0, each padded to 16 digits: value[1]=1 and value[0]=2
    // read as 0x00000000000000010000000000000002.
    auto vlist = [&](const char* dir, const char* kind, const auto* l, int n) {
      for (int i = 0; i < n; i++) {
        std::snprintf(text, sizeof text, " %s:%s%u=0x%016" PRIX64 "%016" PRIX64, dir, kind,
                      l[i].index, l[i].value[1], l[i].value[0]);
        out += text;
      }
    };
    list("in", "r", g.gpr_in, g.num_gprs_in);
    list("in", "f", g.fpr_in, g.num_fprs_in);
    vlist("in", "v", g.vmxr_in, g.num_vmxrs_in);
    vlist("in", "vs", g.vsxr_in, g.num_vsxrs_in);
    list("in", "spr", g.spr_in, g.num_sprs_in);
    list("out", "r", g.gpr_out, g.num_gprs_out);
    list("out", "f", g.fpr_out, g.num_fprs_out);
    vlist("out", "v", g.vmxr_out, g.num_vmxrs_out);
    vlist("out", "vs", g.vsxr_out, g.num_vsxrs_out);
    list("out", "spr", g.spr_out, g.num_sprs_out);
  }
  std::printf("%s\n", out.c_str());
}

int usage() {
  std::fprintf(stderr, "Usage: ombrel_print [-n count] file\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A negative limit means no limit; the option itself cannot set one, since negative counts are
  // refused below.
  long limit = -1;
  int i = 1;
  // The option is recognised only when another argument follows it; a lone "-n" is taken as the
  // file name.
  if (i + 1 < argc && std::strcmp(argv[i], "-n") == 0) {
    char* end = nullptr;
    // Base 0 accepts decimal, 0x and leading-zero octal counts, so "0x10" means 16. An empty
    // argument needs its own test, because strtol then leaves end on the NUL, just as after a good
    // number.
    limit = std::strtol(argv[i + 1], &end, 0);
    if (!*argv[i + 1] || *end || limit < 0) return usage();
    i += 2;
  }
  if (i + 1 != argc) return usage();
  int d = OMBREL_Fopen(argv[i], OMBREL_READ);
  if (d < 0) return 2;
  // One static record serves every read, so each must be printed before the next call.
  static _OMBREL_RECORD rec;
  int status = 0;
  // File headers count towards the limit like instruction records: -n 3 prints three lines even if
  // the first is a header. A limit of 0 reads nothing and exits with 0.
  for (long n = 0; limit < 0 || n < limit; n++) {
    int r = OMBREL_FnextRecord(d, &rec);
    if (r == OMBREL_EOF) break;
    if (r != 0) {
      // Lines already printed stay in the output; a refused record ends the loop but still passes
      // through the close below.
      status = 1;
      break;
    }
    if (rec.file_header)
      print_header(rec.file_header);
    else
      print_record(&rec);
  }
  uint32_t stats[2];
  OMBREL_FgetStats(d, stats);
  OMBREL_Fclose(d);
  std::fflush(stdout);
  return status;
}
