// Ombrel: the binary instruction-trace format, its trace descriptors, its
// writer and its reader.
//
// A trace file is a sequence of variable-length, big-endian records; the first
// is normally a file-header record. Callers fill an _OMBREL_RECORD or an
// _OMBREL_FILE_HDR (numbers in host order, addresses and other multi-byte
// fields as byte arrays holding the number least-significant byte first) and
// the writer encodes it. Files are reached through up to 256 trace
// descriptors, each bound to a plain file, a gzip file, a bzip2 file or a
// standard stream. Every function is exported with C linkage for plug-ins and
// tools.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Format constants

constexpr uint32_t OMBREL_VERSION = 0x07010000;
// Files of an older version carry no VMX and VSX register lists.
constexpr uint32_t OMBREL_VMX_VERSION = 0x04020000;
constexpr int OMBREL_HEADER_SIZE = 6;
constexpr int OMBREL_EXT_HEADER_SIZE = 8;
constexpr int OMBREL_EA_LENGTH = 8;
constexpr int OMBREL_VSID_LENGTH = 7;
constexpr int OMBREL_RTP_LENGTH = 8;
constexpr int OMBREL_RPN_LENGTH = 4;
constexpr int OMBREL_64BIT_REG = 8;
constexpr int OMBREL_32BIT_REG = 4;
constexpr int OMBREL_MAX_BRANCH_DEPTH = 8;
constexpr int OMBREL_ERROR = -1;
constexpr int OMBREL_EOF = 1;
constexpr int OMBREL_MAX_GPRS_IN = 32;
constexpr int OMBREL_MAX_GPRS_OUT = 32;
constexpr int OMBREL_MAX_FPRS_IN = 3;
constexpr int OMBREL_MAX_FPRS_OUT = 3;
constexpr int OMBREL_MAX_SPRS_IN = 4;
constexpr int OMBREL_MAX_SPRS_OUT = 4;
constexpr int OMBREL_MAX_VMXRS_IN = 3;
constexpr int OMBREL_MAX_VMXRS_OUT = 3;
constexpr int OMBREL_MAX_VSXRS_IN = 3;
constexpr int OMBREL_MAX_VSXRS_OUT = 3;
// Host radix walks, host real addresses of a guest walk.
constexpr int OMBREL_HOST_WALKS = 5;
constexpr int OMBREL_HOST_RAS = 4;
// Node numbers the reader can keep.
constexpr int OMBREL_MAX_NODES = 64;
// The longest data a record can carry (a length byte and one extension bit).
constexpr int OMBREL_MAX_DATA_LENGTH = 511;
// The reader's data buffer.
constexpr int OMBREL_READ_DATA_LENGTH = 256;
constexpr int OMBREL_DESCRIPTORS = 256;

enum _OMBREL_TERMINATION_CODE : uint8_t {
  OMBREL_NotTerminated = 0,
  OMBREL_ExceededMaximumBranchDepth = 128,
  OMBREL_ExceededMaximumInstructionDepth = 64,
  OMBREL_TerminatingOpcode = 32,
  OMBREL_Exception = 16,
  OMBREL_UnconditionalBranchNode = 8,
  OMBREL_ExtendedTermCode = 1,
};

enum _OMBREL_EXCEPTION_CODE : uint8_t {
  OMBREL_NoExceptions = 0,
  OMBREL_DataException = 128,
  OMBREL_InstructionFetchException = 64,
  OMBREL_InstructionException = 32,
  OMBREL_ImpreciseInterrupt = 16,
  OMBREL_OtherException = 8,
  OMBREL_ReservedException_5 = 64,
  OMBREL_ReservedException_6 = 32,
  OMBREL_ExtendedExceptionField = 1,
};

enum _OMBREL_ERROR_CODE : uint8_t {
  OMBREL_NoError = 0,
  OMBREL_DamagedOpcode = 128,
  OMBREL_MissingDataAddress = 64,
  OMBREL_MissingInstructionAddress = 32,
  OMBREL_OpcodeIsSuspect = 16,
  OMBREL_DataAddressIsSuspect = 8,
  OMBREL_InstructionAddressIsSuspect = 4,
  OMBREL_ReservedError_6 = 2,
  OMBREL_ExtendedErrorField = 1,
};

enum _OMBREL_INSTRUCTION_TYPE : uint8_t {
  OMBREL_Sequential = 0,
  OMBREL_ConditionalBranch = 1,
  OMBREL_UnconditionalBranch = 2,
  OMBREL_ExceptionTaken = 3,
  OMBREL_UndefinedInstructionType = 4,
};

// Translation mode of one level (two bits in the secondary half-word).
enum XLATE_TYPE : uint8_t {
  RADIX_MODE = 0,
  HPT_MODE = 1,
  REAL_MODE = 2,
  UNDEFINED_MODE = 3,
};

enum _OMBREL_FILE_MODE : int {
  OMBREL_READ = 1,
  OMBREL_WRITE = 2,
};

// The record structures are byte-packed.
#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Control half-words. Each is a 16-bit value with named flags; the bit fields
// are declared from the least significant bit up (the host's layout), so the
// first flag of each table below is bit 0.

// Primary half-word of every record.
union OMBREL_PRIMARY_CONTROL {
  uint16_t value;
  struct {
    uint16_t _extender_present : 1;  // 0x0001
    uint16_t _reserved_14 : 1;
    uint16_t _reserved_13 : 1;
    uint16_t register_trace_present : 1;  // 0x0008
    uint16_t next_instruction_RPN_present : 1;
    uint16_t next_instruction_VSID_present : 1;
    uint16_t next_instruction_EA_present : 1;
    uint16_t data_present : 1;  // 0x0080
    uint16_t length_present : 1;
    uint16_t data_RPN_present : 1;
    uint16_t data_VSID_present : 1;
    uint16_t data_address_present : 1;  // 0x0800
    uint16_t processor_present : 1;
    uint16_t termination_present : 1;
    uint16_t node_present : 1;
    uint16_t iar_change_present : 1;  // 0x8000
  };
};

// Extended half-word (present with _extender_present).
union OMBREL_EXTENDED_CONTROL {
  uint16_t value;
  struct {
    uint16_t secondary_extender_present : 1;  // 0x0001
    uint16_t file_header_present : 1;
    uint16_t data_gpage_size_present : 1;
    uint16_t instruction_gpage_size_present : 1;
    uint16_t secondary_data_page_size_present : 1;  // 0x0010
    uint16_t sequential_instruction_page_size_present : 1;
    uint16_t data_segment_size_present : 1;
    uint16_t next_instruction_segment_size_present : 1;
    uint16_t data_page_size_present : 1;  // 0x0100
    uint16_t next_instruction_page_size_present : 1;
    uint16_t _extended_length_bit : 1;
    uint16_t trace_alteration_flag_present : 1;
    uint16_t trace_error_code_present : 1;  // 0x1000
    uint16_t exception_code_present : 1;
    uint16_t sequential_instruction_RPN_present : 1;
    uint16_t secondary_data_RPN_present : 1;  // 0x8000
  };
};

// Secondary extended half-word (present with secondary_extender_present).
union OMBREL_SECONDARY_CONTROL {
  uint16_t value;
  struct {
    uint16_t _secondary_extended_reserved_11_15 : 5;  // 0x001F, always 0
    uint16_t pid_is_present : 1;                      // 0x0020
    uint16_t lpid_is_present : 1;
    uint16_t ptcr_is_present : 1;
    uint16_t guest_xlate_mode_instruction : 2;  // 0x0300
    uint16_t host_xlate_mode_instruction : 2;   // 0x0C00
    uint16_t guest_xlate_mode_data : 2;         // 0x3000
    uint16_t host_xlate_mode_data : 2;          // 0xC000
  };
};

// Header-control half-word of a file header.
union OMBREL_HEADER_CONTROL {
  uint32_t value;  // the half-word in the low 16 bits
  struct {
    uint16_t app_spec_data_present : 1;  // 0x0001
    uint16_t comment_present : 1;
    uint16_t persistent_data_present : 1;
    uint16_t _reserved_12 : 1;
    uint16_t iar_gpage_size_is_present : 1;  // 0x0010
    uint16_t processor_id_is_present : 1;
    uint16_t iar_page_size_is_present : 1;
    uint16_t iar_segment_size_is_present : 1;
    uint16_t barrier_synchronization : 1;  // 0x0100
    uint16_t asr_is_present : 1;
    uint16_t sdr1_is_present : 1;
    uint16_t iar_rpn_is_present : 1;
    uint16_t iar_vsid_is_present : 1;  // 0x1000
    uint16_t iar_is_present : 1;
    uint16_t version_number_present : 1;
    uint16_t magic_number_present : 1;  // 0x8000
    uint16_t _unused;
  };
};

static_assert(sizeof(OMBREL_PRIMARY_CONTROL) == 2 && sizeof(OMBREL_EXTENDED_CONTROL) == 2 &&
                  sizeof(OMBREL_SECONDARY_CONTROL) == 2 && sizeof(OMBREL_HEADER_CONTROL) == 4,
              "control words have the format's widths");

// The three control half-words of a record, in this order.
struct OMBREL_CONTROL {
  OMBREL_SECONDARY_CONTROL secondary;
  OMBREL_EXTENDED_CONTROL extended;
  OMBREL_PRIMARY_CONTROL primary;
};

struct OMBREL_RECORD_HEADER {
  uint32_t instruction;
  OMBREL_CONTROL control;
};

// One host radix walk: the real addresses of the directory entries of levels
// 1 to 3 and of the page table entry.
struct OMBREL_RTW {
  uint8_t RTPDE_ra_l1[8];
  uint8_t RTPDE_ra_l2[8];
  uint8_t RTPDE_ra_l3[8];
  uint8_t RTPTE_ra[8];
};
struct OMBREL_RTW_HOST_RA {
  uint8_t ra[8];
};
struct OMBREL_RTW_GUEST {
  uint8_t RTPDE_GUEST_ra_l1[8];
  uint8_t RTPDE_GUEST_ra_l2[8];
  uint8_t RTPDE_GUEST_ra_l3[8];
  uint8_t RTPDE_GUEST_ra_l4[8];
  uint8_t RTPTE_GUEST_ra[8];
  uint8_t GUEST_ra[8];
};

// The translation group of one address, each name prefixed by the address's name.
#define OMBREL_XLATE_GROUP(p)                           \
  uint8_t p##_hRTW_depth;                               \
  uint8_t p##_hRTW_num_level;                           \
  OMBREL_RTW p##_hRTW[OMBREL_HOST_WALKS];               \
  OMBREL_RTW_HOST_RA p##_hRTW_host_RA[OMBREL_HOST_RAS]; \
  OMBREL_RTW_GUEST p##_gRTW;                            \
  uint8_t p##_rpn[4];

struct _OMBREL_REGISTER_INFO {
  uint16_t index;
  uint64_t value;
};
// Vector entries: value[1] holds the more significant half.
struct _OMBREL_VMX_REGISTER_INFO {
  uint16_t index;
  uint64_t value[2];
};
struct _OMBREL_VSX_REGISTER_INFO {
  uint16_t index;
  uint64_t value[2];
};

struct _OMBREL_REGISTERS {
  uint8_t num_sprs_out;
  uint8_t num_vsxrs_out;
  uint8_t num_vmxrs_out;
  uint8_t num_fprs_out;
  uint8_t num_gprs_out;
  uint8_t num_sprs_in;
  uint8_t num_vsxrs_in;
  uint8_t num_vmxrs_in;
  uint8_t num_fprs_in;
  uint8_t num_gprs_in;
  _OMBREL_REGISTER_INFO spr_out[OMBREL_MAX_SPRS_OUT];
  _OMBREL_VSX_REGISTER_INFO vsxr_out[OMBREL_MAX_VSXRS_OUT];
  _OMBREL_VMX_REGISTER_INFO vmxr_out[OMBREL_MAX_VMXRS_OUT];
  _OMBREL_REGISTER_INFO fpr_out[OMBREL_MAX_FPRS_OUT];
  _OMBREL_REGISTER_INFO gpr_out[OMBREL_MAX_GPRS_OUT];
  _OMBREL_REGISTER_INFO spr_in[OMBREL_MAX_SPRS_IN];
  _OMBREL_VSX_REGISTER_INFO vsxr_in[OMBREL_MAX_VSXRS_IN];
  _OMBREL_VMX_REGISTER_INFO vmxr_in[OMBREL_MAX_VMXRS_IN];
  _OMBREL_REGISTER_INFO fpr_in[OMBREL_MAX_FPRS_IN];
  _OMBREL_REGISTER_INFO gpr_in[OMBREL_MAX_GPRS_IN];
};

// Validity flags of a record that the reader fills.
union OMBREL_VALID_FLAGS {
  uint32_t value;
  struct {
    uint32_t iar_is_valid : 1;
    uint32_t iar_vsid_is_valid : 1;
    uint32_t iar_gRTW_is_valid : 1;
    uint32_t data_gRTW_is_valid : 1;
    uint32_t secondary_data_gRTW_is_valid : 1;
    uint32_t next_instruction_gRTW_is_valid : 1;
    uint32_t sequential_instruction_gRTW_is_valid : 1;
    uint32_t iar_rpn_is_valid : 1;
    uint32_t iar_gpage_size_is_valid : 1;
    uint32_t iar_page_size_is_valid : 1;
  };
};

struct _OMBREL_FILE_HDR;

// The caller-filled instruction record.
struct _OMBREL_RECORD {
  OMBREL_RECORD_HEADER header;
  uint8_t iar[8];
  uint8_t iar_vsid[7];
  OMBREL_XLATE_GROUP(iar)
  uint8_t iar_segment_size;
  uint8_t iar_page_size;
  uint8_t iar_gpage_size;
  uint32_t is_speculative;
  OMBREL_VALID_FLAGS valid;
  uint8_t itype;  // _OMBREL_INSTRUCTION_TYPE
  uint8_t iar_segment_size_is_valid;
  uint8_t node;
  uint8_t termination_node;
  uint8_t termination_code;
  uint8_t processor;
  uint8_t data_ea[8];
  uint8_t data_vsid[7];
  OMBREL_XLATE_GROUP(data)
  OMBREL_XLATE_GROUP(secondary_data)
  uint16_t length;
  uint8_t* data;
  uint8_t next_instruction_ea[8];
  uint8_t next_instruction_vsid[7];
  OMBREL_XLATE_GROUP(next_instruction)
  OMBREL_XLATE_GROUP(sequential_instruction)
  uint8_t exception_code;
  uint8_t error_code;
  uint8_t trace_alteration_code;
  uint8_t next_instruction_page_size;
  uint8_t next_instruction_gpage_size;
  uint8_t data_page_size;
  uint8_t data_gpage_size;
  uint8_t next_instruction_segment_size;
  uint8_t data_segment_size;
  uint8_t sequential_instruction_page_size;
  uint8_t sequential_instruction_gpage_size;
  uint8_t secondary_data_page_size;
  uint8_t secondary_data_gpage_size;
  _OMBREL_FILE_HDR* file_header;
  void* persistent_data;
  _OMBREL_REGISTERS regs;
  int64_t offset;
  int64_t record_count;
  int64_t instr_count;
  int64_t exec_instr_count;
};

// The caller-filled file header.
struct _OMBREL_FILE_HDR {
  OMBREL_HEADER_CONTROL control;
  OMBREL_RECORD_HEADER sec_ext_controlword;  // only its secondary half-word is used
  uint32_t magic;
  uint32_t version;
  uint8_t iar[8];
  uint8_t iar_vsid[7];
  OMBREL_XLATE_GROUP(iar)
  uint8_t iar_segment_size;
  uint8_t iar_page_size;
  uint8_t iar_gpage_size;
  uint8_t ptcr[8];
  uint8_t lpid[8];
  uint8_t pid[4];
  uint8_t sdr1[8];
  uint8_t asr[8];
  uint8_t processor_id;
  uint8_t persistent_data_field;
  uint8_t persistent_data_length;
  uint64_t persistent_data;
  uint16_t comment_length;
  char* comment;
  uint32_t app_spec_data_length;
  uint8_t* app_spec_data;
};

#pragma pack(pop)

typedef _OMBREL_RECORD OMBREL_RECORD;
typedef _OMBREL_FILE_HDR OMBREL_FILE_HDR;

// Byte-array fields: the number least-significant byte first.
inline void OMBREL_SetBytes(uint8_t* field, uint64_t value, int width) {
  for (int i = 0; i < width; i++) field[i] = (uint8_t)(value >> (8 * i));
}
inline uint64_t OMBREL_GetBytes(const uint8_t* field, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; i--) v = (v << 8) | field[i];
  return v;
}
#define OMBREL_SET(field, value) OMBREL_SetBytes((field), (value), (int)sizeof(field))
#define OMBREL_GET(field) OMBREL_GetBytes((field), (int)sizeof(field))

// ---------------------------------------------------------------------------
// Trace descriptors

// A descriptor's I/O functions: read and write move `size` bytes and return
// nonzero on success, 0 on failure.
struct OMBREL_IO_VECTOR {
  int (*read)(void* handle, void* buffer, size_t size);
  int (*write)(void* handle, const void* buffer, size_t size);
  long (*tell)(void* handle);
  int (*eof)(void* handle);
  int (*close)(void* handle);
};

// Descriptor statistics as OMBREL_FgetStats stores them.
struct OMBREL_STATS {
  uint32_t record_count;
  uint32_t byte_count;
};

extern "C" {
// The I/O vectors: stdio, gzip (zlib), bzip2 (libbz2).
extern const OMBREL_IO_VECTOR PTRACE_FILE_FUNCS[3];

// Opens name on the next free descriptor; the descriptor, or -1 (message on
// standard error) when the file cannot be opened or none is free. "-" is
// standard input (OMBREL_READ) or standard output (OMBREL_WRITE); a name
// ending in ".gz" is a gzip file and one ending in ".bz2" a bzip2 file.
int OMBREL_Fopen(const char* name, int mode);
// Opens name on the given descriptor: 0, or -1.
int OMBREL_Open(const char* name, int mode, int descriptor);
// Closes a descriptor (a standard stream is flushed and stays open).
void OMBREL_Fclose(int descriptor);
void OMBREL_Close(int descriptor);
// Record count and byte count into stats[0] and stats[1]; returns the byte count.
uint32_t OMBREL_FgetStats(int descriptor, uint32_t* stats);
// The descriptor's I/O vector and handle (null when it is free).
const OMBREL_IO_VECTOR* OMBREL_GetIOVector(int descriptor);
void* OMBREL_GetHandle(int descriptor);
// '0'-'9', 'A'-'F', 'a'-'f' into *value with result 0; 1 for anything else.
int asciiHexNibbleToBinary(char c, uint32_t* value);

// Writers: 0, or OMBREL_ERROR when a write failed or the record breaks the
// format's rules (then nothing is written).
int OMBREL_FwriteFileHeader(int descriptor, _OMBREL_FILE_HDR* hdr);
int OMBREL_FwriteRecord(int descriptor, _OMBREL_RECORD* rec);
int OMBREL_WriteRecord(_OMBREL_RECORD* rec);
int OMBREL_WriteFileHeader(_OMBREL_FILE_HDR* hdr);

// Reader: 0 after a record, OMBREL_EOF at the end of the file, OMBREL_ERROR
// (message on standard error) for input it cannot read.
int OMBREL_FnextRecord(int descriptor, _OMBREL_RECORD* rec);
void OMBREL_SetIAR(uint64_t* iar);
}
