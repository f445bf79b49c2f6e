// Address translation and guest memory access: the access descriptor (AXD),
// the translation front end and the effective- and physical-address layers.
//
// Every guest fetch, load, store and cache operation goes through
// PPC_MMU_AddressTranslate and then through the PA_* functions below.
// Physical values of up to 8 bytes travel in a u64 whose lowest-addressed
// byte is the most significant; buffers hold bytes in address order.
#pragma once

#include <cstdint>

struct IOPDesc;
struct InstrInfo;
struct ThreadState;
struct GenericMachine;
struct _slb;
typedef struct _slb SLB;

typedef uint64_t EA;
typedef uint64_t PA;
typedef uint64_t VA;
typedef uint32_t WIMG_t;

// Storage attributes (AXD::wimg).
enum : uint32_t {
  WIMG_G = 0x01,
  WIMG_M = 0x02,
  WIMG_I = 0x04,
  WIMG_W = 0x08,
  WIMG_SAO = 0x10,
};

// Result of translation and of memory accesses.
enum MMUStatus : uint32_t {
  MMU_SUCCESS = 0,
  MMU_EXCEPTION = 1,     // an interrupt was queued, or a trigger stopped the run
  MMU_CROSSES_PAGE = 2,  // translated, but the access must be split by the caller
  MMU_UNALIGNED_LE = 3,
  MMU_FAILURE = 4,
  MMU_RESERVATION_LOST = 5,
  MMU_TRANSLATION_MISS = 6,  // no translation and no interrupt (masked failure)
  MMU_L1CACHE_MISS = 7,
  MMU_CONTINUE_WITH_PART2 = 8,
  MMU_BREAKPOINT_HIT = 9,
};

// Access kinds.
enum MMUFunction : uint32_t {
  MMU_LOAD = 0,
  MMU_STORE = 1,
  MMU_IFETCH = 2,
  MMU_CACHE_LOAD = 3,
  MMU_CACHE_TOUCH = 4,
  MMU_CACHE_FLUSH = 5,
  MMU_CACHE_INVALIDATE = 6,
  MMU_CACHE_STORE = 7,
  MMU_CACHE_SET = 8,
  MMU_LOAD_STORE = 9,
  MMU_UNKNOWN = 10,
  N_MMUFunction = 11,
};

struct MMUFunctionLabel {
  MMUFunction func;
  const char* label;
};
extern "C" const MMUFunctionLabel MMUFunctionLabels[N_MMUFunction];
// The label of an access kind; "Unknown" for 10 and above.
const char* MMUFunction_Label(uint32_t func);

// What a descriptor translates.
enum AXD_TYPE : uint32_t {
  AXD_TYPE_DATA = 0,
  AXD_TYPE_PTE = 1,
  AXD_TYPE_STE = 2,
  AXD_TYPE_ATOMIC = 3,
  AXD_TYPE_SEG_BASE = 4,
  AXD_TYPE_RADIX = 5,
  AXD_TYPE_RADIX_TABLE_READ = 6,
  AXD_TYPE_GUEST_RA = 7,
  AXD_TYPE_GUEST_RA_ON_HPT = 8,
  AXD_TYPE_PROCESS_TABLE_ON_HPT = 9,
  AXD_TYPE_LAST = 10,
};

// Host and guest translation kinds (HR and GR of the partition-table entry).
enum RDX_MODE : uint32_t {
  RADIX_MODE_NOT_SET = 0,
  GUEST_MODE_RADIX = 1,
  HOST_MODE_RADIX = 2,
  GUEST_MODE_HPT = 3,
  HOST_MODE_HPT = 4,
  RDX_MODE_LAST = 5,
};

// How the physical address was obtained.
enum xsrc_e : uint32_t {
  XSRC_UNKNOWN = 0,
  XSRC_REAL = 1,
  XSRC_XLATE = 2,
};

// Translation modes, cached in AXD::RadixType.
enum RDX_XLATE_MODE : uint32_t {
  RADIX_MODE_NOT_YET_SET = 0,
  NOT_Radix = 1,
  OffsetReal = 2,
  UPRTeq0_TI = 3,
  UPRTeq0_TA_PLS = 4,
  UPRTeq0_TA_SLS = 5,
  UPRTeq1_TI = 6,
  UPRTeq1_TA_PLS = 7,
  UPRTeq1_TA_SLS = 8,
  UltravisorRealModeURMOR = 9,
  UltravisorRealModeNoURMOR = 10,
  HypervisorRealModeHRMOR = 11,
  HypervisorRealModeNoHRMOR = 12,
  VirtualRealMode = 13,
  Nivra_GuestHptOnHostHpt = 14,
  Nivra_GuestRadixOnHostHpt = 15,
  Nivra_GuestRealOnHostHpt = 16,
  Nivra_GuestRadixOnHostHpt_HVeq1_LPIDneq0 = 17,
  Nivra_GuestRadixOnHostHpt_HVeq1_LPIDeq0 = 18,
  Nivra_HostHptSTEGroup = 19,
  Nivra_HostHptShortVA = 20,
  Nivra_ProcessTableEntryHostHpt_Primary_LLP = 21,
  Nivra_ProcessTableEntryHostHpt_Secondary_LLP = 22,
  Nivra_GuestRadixOnHostRadix = 23,
  Nivra_GuestRealOnHostRadix = 24,
  Nivra_HostRadixSingleLevel = 25,
  Nivra_HostRadixProcessScoped = 26,
  Nivra_HypervisorRadixSingleLevel = 27,
  Nivra_HypervisorRadixSingleLevel_LPIDReq0 = 28,
  Nivra_HypervisorRadixProcessScoped = 29,
  Nivra_HostRadixSingleLevel_PR_0 = 30,
  Nivra_HostRadixSingleLevel_MSR_PR = 31,
  Nivra_ProcessTableEntryRadix = 32,
  Nivra_HostHptSegmentPteSearch = 33,
  POSSIBLE_GUEST_Radix = 34,
  POSSIBLE_HOST_Radix = 35,
  POSSIBLE_HYPERVISOR_Radix = 36,
  RDX_XLATE_MODE_LAST = 37,
};

// Translation flags (first argument of every translation function).
enum : uint32_t {
  ADRX_NORMAL = 0x000,
  ADRX_NOSIDE = 0x001,       // no side effects (no R/C, TLB, EMAT fill, RA trigger)
  ADRX_NOEXCEPTION = 0x002,  // queue no interrupt; failures reported by status
  ADRX_UNPROT = 0x004,       // skip protection and key checks
  ADRX_FAIL_ON_XLATE_MISS = 0x008,
  ADRX_PARTIAL_LENGTH = 0x010,
  ADRX_OLD_C_BIT = 0x020,
  ADRX_TRACE_ALWAYS = 0x040,  // keep the debug record on even without effects
  ADRX_TRANSLATE_TEST = 0x080,
  ADRX_SAVE_XLATE_STATUS = 0x100,  // note a suppressed failure in xlatestatus
};

// The thread's request that the next translation of a kind fill its EMAT.
enum emat_needs_e : int {
  EMAT_NEEDS_NOTHING = 0,
  EMAT_NEEDS_LOAD = 1,
  EMAT_NEEDS_STORE = 2,
  EMAT_NEEDS_FETCH = 3,
};

// The first suppressed failure of a translation run with
// ADRX_NOEXCEPTION | ADRX_SAVE_XLATE_STATUS (kept in the top descriptor).
struct Xlate_Status {
  MMUStatus mmu_status;
  uint32_t exception_type;     // PowerPCExceptionType of the suppressed interrupt
  uint32_t exception_subtype;  // its exception_subtype (EST_ number)
  uint32_t exception_in_child_xlation;
  RDX_XLATE_MODE exception_rdx_mode;
};

struct RadixPartition {
  uint64_t Primary;
  uint64_t Secondary;
};

struct RadixProcess {
  uint64_t EntryHi;
  uint64_t EntryLo;
};

struct HostRadixTree {
  PA RTPDE_ra_l1;
  PA RTPDE_ra_l2;
  PA RTPDE_ra_l3;
  PA RTPTE_ra;
};

struct HostRadixTree_RAs {
  PA ra;
};

struct GuestRadixTree {
  PA RTPDE_GUEST_ra_root;
  PA RTPDE_GUEST_ra_l1;
  PA RTPDE_GUEST_ra_l2;
  PA RTPDE_GUEST_ra_l3;
  PA RTPTE_GUEST_ra;
  PA GUEST_ra;
};

// The access descriptor: one per access. Callers start from INITIAL_AXD and
// set ea, length, func (and where they apply type, reported_ea, start_ea,
// total_length, register_size, special_alignment, iop, instinfo).
struct AXD {
  EA ea;
  EA reported_ea;
  EA start_ea;
  int16_t length;
  int16_t total_length;  // < 1: not set
  int16_t register_size;
  int16_t special_alignment;  // -1: none
  MMUFunction func;
  AXD_TYPE type;
  PA pa;
  EA actual_ea;  // ea as translated (low word when MSR[SF]=0)
  // What a translation through real mode or an ERAT entry sets, besides the
  // addresses, from the thread's registers and the page alone (kept
  // together: the translation cache copies them as one block, from
  // vsid_unshifted to twolevel). From effLPID to RadixType, and twolevel, the
  // translation mode the descriptor keeps for the instruction's further
  // translations.
  VA vsid_unshifted;
  uint64_t effLPID;  // LPID x 16; all ones when not chosen
  uint64_t effPID;   // PID x 16; all ones when not chosen
  RadixPartition Partition;
  uint32_t HostInternal;
  uint32_t ProcessScopedRoot;
  RDX_MODE Host_mode;
  RDX_MODE Guest_mode;
  RDX_XLATE_MODE RadixType;
  xsrc_e xsrc;
  uint32_t vrm_mode;
  WIMG_t wimg;
  uint32_t Little_Endian_Access;
  uint8_t ks_kp_pp;
  uint8_t slb_l_lp;
  uint8_t slb_b;
  uint8_t page_offset_bits;
  uint8_t twolevel;
  // The rest.
  int32_t RMT_class_id;
  uint32_t Target_Undefined;
  uint8_t AC;
  uint8_t hit_prefetch_stream;
  uint8_t crosses_page;
  IOPDesc* iop;
  const InstrInfo* instinfo;
  PA pteaddr_pg0;
  PA pteaddr_pg1;
  uint32_t xlate_for_nmmu;
  AXD* ParentAXD;
  RadixProcess Process;
  PA HostPTE;
  PA HostPTEaddr;
  PA GuestPTE;
  HostRadixTree hRTW[5];
  HostRadixTree_RAs hRTW_host_RA[4];
  GuestRadixTree gRTW;
  uint8_t host_walkdepth;
  uint8_t host_page_size_bits;
  uint8_t guest_walkdepth;
  uint8_t guest_page_size_bits;
  uint64_t lpid;
  uint32_t pid;
  uint64_t lpid_previous;
  uint32_t pid_previous;
  uint8_t host_twolevel;
  uint8_t guest_twolevel;
  uint16_t vsid_0_13;
  uint64_t vsid_14_77;
  uint8_t slb_n_c_ta;
  Xlate_Status xlatestatus;
  // The road may have set the walk records (the page-table addresses, PTEs,
  // walk depths and process entry) since they were last reset.
  uint8_t walk_records_set;
  // The road or the translation cache may have set the fields a reset of
  // the descriptor puts back (the translation mode, the page attributes)
  // since the last reset; the empty descriptor counts as set.
  uint8_t mode_fields_set;
};

// The empty descriptor every access starts from.
extern "C" const AXD INITIAL_AXD;

// ---------------------------------------------------------------------------
// Translation front end.

// Translates axd->ea for axd->func; fills pa, actual_ea, wimg,
// page_offset_bits, xsrc, Little_Endian_Access and the mode fields.
extern "C" MMUStatus PPC_MMU_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd);
// Quiet translation for tools and guest services: 1 with axd->pa set, else 0.
extern "C" uint64_t Straight_EA2PA(IOPDesc* iop, AXD* axd);
// Translation of a user address of guest process pid (waits for thread 0 to
// run it, bounded): 1 with *pa set, else 0. Must run inside an event-kernel job.
extern "C" uint64_t Translate_EA2PA(GenericMachine* M, uint64_t ea, uint64_t* pa, uint32_t pid);
uint64_t RadixTstCheck_AddressTranslate();
// The page-crossing rule of the front end: 0, 1 (interrupt queued) or MMU_CROSSES_PAGE.
uint32_t Xlate_Check_Crosses_Page(IOPDesc* iop, AXD* axd, unsigned page_bits);

// Translation modes and real mode.
RDX_XLATE_MODE Radix_Translate_Mode(uint32_t flags, IOPDesc* iop, AXD* axd, uint32_t* status);
RDX_XLATE_MODE Possible_Radix_Mode(IOPDesc* iop);
// Name of a translation mode; "Invalid_Radix_mode" outside 0..36.
const char* get_RDX_XLATE_MODE_string(int mode);
uint32_t PA_canonical(IOPDesc* iop, AXD* axd, uint64_t* address, uint32_t* status);
int RealMode_AddressTranslate(uint32_t flags, ThreadState* T, IOPDesc* iop, AXD* axd, SLB* slbe,
                              uint32_t* status);

// Alignment and cache-inhibited checks.
uint32_t PPC_MMU_CheckAlignment(IOPDesc* iop, AXD* axd);
uint32_t PPC_MMU_CheckDrosselAlignment(IOPDesc* iop, AXD* axd);
uint32_t CheckInhibitedFaults(IOPDesc* iop, AXD* axd, uint32_t wimg, uint32_t flags);
uint32_t TerminatePendingTransaction(IOPDesc* iop);

// ---------------------------------------------------------------------------
// Physical-address layer: one access of up to 8 bytes at axd->pa.
// Status 0, 1 (interrupt or unmapped), 4 (mode not modelled) or 9 (trigger stop).

extern "C" uint32_t PA_Read_Memory_Effect(IOPDesc* iop, uint64_t* value, AXD* axd,
                                          unsigned with_effects);
extern "C" uint32_t PA_Write_Memory_Effect(IOPDesc* iop, uint64_t value, AXD* axd,
                                           unsigned with_effects, unsigned ignored);
uint32_t PA_Write_Memory_Effect2(IOPDesc* iop, uint64_t value, AXD* axd, unsigned with_effects,
                                 unsigned ignored);
uint32_t PA_Read_Memory_BigEndian_Buffer(IOPDesc* iop, uint8_t* buffer, AXD* axd,
                                         unsigned with_effects);
// The same for an access of 1 to 8 bytes, as one value (the bytes in address
// order, the first most significant); 0 when the read fails.
uint32_t PA_Read_Memory_Value(IOPDesc* iop, uint64_t* value, AXD* axd, unsigned with_effects);
uint32_t PA_Write_Memory_BigEndian_Buffer(IOPDesc* iop, const uint8_t* buffer, AXD* axd,
                                          unsigned with_effects, unsigned ignored);

// ---------------------------------------------------------------------------
// Effective-address layer (iop->data_axd unless an AXD is passed).

uint32_t EA_Read_Memory(IOPDesc* iop, AXD* axd, uint8_t* buffer, unsigned with_effects);
uint32_t EA_Read_Memory_Reg(IOPDesc* iop, uint64_t* value, unsigned with_effects);
// Translates iop->data_axd as a store (the first step of every store).
uint32_t EA_Write_Memory_Reg_Part1(IOPDesc* iop, unsigned with_effects);
uint32_t EA_Write_Memory_Reg_Part2(IOPDesc* iop, uint64_t value, unsigned with_effects,
                                   uint32_t status);
// For a register store the translation cache translated: the host address
// where the second step would write it directly (plain RAM where no table a
// cached translation read lies, a whole value of 1, 2, 4 or 8 bytes, not a
// store conditional), else null.
uint8_t* EA_Write_Direct_Host(IOPDesc* iop);
// That write, of the value in memory byte order.
void EA_Write_Direct(IOPDesc* iop, uint8_t* host, uint64_t value);
// Supplies the memory image of FP register r for the access length.
typedef uint64_t (*FPReg_Value_Routine)(IOPDesc* iop, AXD* axd, unsigned r);
uint32_t EA_Write_Memory_FPReg(IOPDesc* iop, FPReg_Value_Routine value_routine, unsigned r,
                               uint64_t* stored);
// 16-byte form: hi and lo are the doublewords at ea and ea + 8.
uint32_t EA_Write_Memory_FPReg128(IOPDesc* iop, uint64_t hi, uint64_t lo);
uint32_t Read_Data_One_Byte_at_a_Time(IOPDesc* iop, uint8_t* buffer, unsigned with_effects);
uint32_t Write_Data_One_Byte_at_a_Time(IOPDesc* iop, const uint8_t* buffer, unsigned with_effects);
uint32_t Read_LE_Data_One_Byte_at_a_Time(IOPDesc* iop, uint8_t* buffer, unsigned with_effects);
uint32_t Write_LE_Data_One_Byte_at_a_Time(IOPDesc* iop, const uint8_t* buffer,
                                          unsigned with_effects);
uint32_t Partial_Load_Translation(IOPDesc* iop, AXD* axd, EA start, unsigned length,
                                  unsigned with_effects);

// Copies between guest and host memory: 1 done, 0 failed.
extern "C" uint32_t EA_copy_buffer_from_memory(IOPDesc* iop, EA ea, uint8_t* dst, unsigned length);
extern "C" uint32_t EA_copy_buffer_from_memory_exception(IOPDesc* iop, EA ea, uint8_t* dst,
                                                         unsigned length, unsigned with_exceptions);
extern "C" uint32_t EA_copy_string_from_memory(IOPDesc* iop, EA ea, char* dst, unsigned size);
extern "C" uint32_t EA_copy_buffer_to_memory(IOPDesc* iop, EA ea, const uint8_t* src,
                                             unsigned length);
extern "C" uint32_t EA_copy_buffer_to_memory_exception(IOPDesc* iop, EA ea, const uint8_t* src,
                                                       unsigned length, unsigned with_exceptions);
extern "C" uint32_t EA_copy_string_to_memory(IOPDesc* iop, EA ea, const char* src, unsigned size);
extern "C" uint32_t PA_copy_buffer_to_memory(IOPDesc* iop, EA ea, PA pa, WIMG_t wimg,
                                             const uint8_t* src, unsigned length);
extern "C" void PA_read_string_NoEffect(IOPDesc* iop, PA pa, char* dst, unsigned size, EA ea);
// Zeroes whole 4 KB pages; returns the number cleared.
extern "C" int EA_zero_page_exception(ThreadState* T, EA ea, int pages, unsigned with_exceptions);
extern uint64_t total_pages_cleared;

// 0 for the simulation modes whose memory paths are not modelled (WARMUP,
// FULL, CACHE, CYCLE): a mode change to them must be refused, since every
// physical access would fail there.
extern "C" int Memory_Mode_Is_Modelled(int mode);

// Attribute texts and tests.
const char* Prepare_WIMG(unsigned wimg);
const char* WIMG_String(int wimg);
uint32_t Microcoded_byte_by_byte(IOPDesc* iop, AXD* axd);

// This processor has no XUCR0: its accessors are constants.
inline int TEST_BIT_XUCR0_FLSTA_AFLSTA(IOPDesc*) { return 1; }
inline int TEST_BIT_XUCR0_DC_DIS(IOPDesc*) { return 0; }
inline int TEST_BIT_XUCR0_L2SIW(IOPDesc*) { return 1; }
inline void REPORT_READ_BITS_XUCR0(IOPDesc*) {}
inline void REPORT_WRITTEN_BITS_XUCR0(IOPDesc*) {}
inline void SET_BIT_XUCR0_CUL(IOPDesc*) {}
