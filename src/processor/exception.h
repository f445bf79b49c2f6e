// Exception records, exception types and subtypes, and the interrupt builders.
//
// Every interrupt of a simulated thread exists first as a PowerPCException.
// Synchronous builders (instruction record first) attach the record to the
// executing instruction; the execution loop moves the first one to the thread's
// queue with FlushException when the instruction ends.  Asynchronous builders
// (thread first) queue it at once.  CheckInterrupts delivers the first
// deliverable queued record between instructions.
#pragma once

#include <cstdint>

#include "registers/reg_cell.h"

extern "C" {

// These are used only through pointers here, so the header stays independent of their layouts; a
// file that looks inside one must include its definition.
struct ThreadState;
struct ProcessorState;
struct MCM;
struct IOPDesc;
struct AXD;
struct InstrInfo;

// EA and PA are the same integer type, so the compiler does not notice an effective address passed
// where a physical one is expected. Check the argument order by hand at calls such as
// interrupt_BadAddress.
typedef uint64_t EA;
typedef uint64_t PA;

// Interrupt types (ExceptionInfo rows).
enum PowerPCExceptionType : int32_t {
  // Zero must stay free of a real interrupt: DeliverException returns the type it delivered and
  // uses 0 for "none", and finish_tm_failure writes this value into a record before releasing it.
  EXCPT_NOT_AN_INTERRUPT = 0,
  // The numeric values matter beyond indexing the table. relocatable_type tests spans such as 1 to
  // 5 and 9 to 13, and standalone_exception_place tests 16 to 21 and 41 to 45, so inserting or
  // reordering a type silently changes those decisions.
  EXCPT_ALIGNMENT = 1,
  EXCPT_PROGRAM = 2,
  EXCPT_SYSTEM_CALL = 3,
  EXCPT_TRACE = 4,
  EXCPT_PERF_MONITOR = 5,
  // Delivered as an event-based branch through EBBHR, not as an ordinary interrupt:
  // take_load_monitor_branch sets the PC itself and the normal vector path is skipped.
  EXCPT_LOAD_MONITOR = 6,
  // Wakes a waiting thread whatever MSR[EE] and MSR[ME] hold, and enters with a nearly fresh MSR
  // that does not carry ME over.
  EXCPT_SYSTEM_RESET = 7,
  // For a waiting thread this record counts only while MSR[ME] is on; otherwise
  // CheckExceptionWakeup leaves the thread asleep.
  EXCPT_MACHINE_CHECK = 8,
  EXCPT_DATA_STORAGE = 9,
  EXCPT_DATA_STORAGE_KEY = 10,
  EXCPT_DATA_PROTECTION = 11,
  EXCPT_DATA_STORAGE_DAWR = 12,
  EXCPT_DATA_STORAGE_CI = 13,
  // Sits in the gap between the relocatable spans 9 to 13 and 15 to 19, so LPCR[AIL] does not move
  // its vector, just as for type 8.
  EXCPT_MACHINE_CHECK_DAR = 14,
  EXCPT_DATA_SEG_FAULT = 15,
  // First of the span 16 to 21 in which the fetch itself failed. The standalone stop message
  // prints no instruction word for these, since none was obtained.
  EXCPT_INSTRUCTION_STORAGE = 16,
  EXCPT_INSTRUCTION_KEY = 17,
  EXCPT_INSTRUCTION_PROTECTION = 18,
  EXCPT_INST_SEG_FAULT = 19,
  EXCPT_INSTRUCTION_SECURE = 20,
  EXCPT_HV_ISI_SECURE = 21,
  EXCPT_DATA_STORAGE_SECURE = 22,
  EXCPT_HV_DSI_SECURE = 23,
  EXCPT_EXTERNAL = 24,
  // A queued decrementer record is withdrawn, not kept, when its interrupt turns out to be
  // disabled at delivery time. The hypervisor decrementer (33) is treated the same way, while
  // external and doorbell records wait in the queue.
  EXCPT_DECREMENTER = 25,
  EXCPT_SYSTEM_ERROR = 26,
  EXCPT_HV_VIRTUALIZATION = 27,
  EXCPT_FP_UNAVAILABLE = 28,
  // When mtmsrd raises this, the saved address is cut to the mode the thread had before that
  // instruction; see return_address.
  EXCPT_FP_ENABLED = 29,
  EXCPT_TM_UNAVAILABLE = 30,
  // Travels through the queue like an interrupt but changes neither PC nor MSR by the vector path.
  // Delivery records the transaction failure, drops the record and reports 0, so a caller sees no
  // interrupt taken.
  EXCPT_TM_OP_FAILURE = 31,
  // Waits until MSR[EE] is on and MSR[HV] is off, and it does not wake a sleeping thread: that
  // case just prints a message.
  EXCPT_MEDIATED_EXTERNAL = 32,
  EXCPT_HV_DECREMENTER = 33,
  EXCPT_HV_SYSTEM_CALL = 34,
  EXCPT_HEA = 35,
  EXCPT_HV_DSI = 36,
  EXCPT_HV_DSI_KEY = 37,
  EXCPT_HV_DSI_PROTECTION = 38,
  EXCPT_HV_DSI_DAWR = 39,
  EXCPT_HV_DSI_CI = 40,
  // First of the second failed-fetch span, 41 to 45, handled like 16 to 21 in the stop message.
  EXCPT_HV_ISI_N_G = 41,
  EXCPT_INSTRUCTION_STORAGE_N_G = 42,
  EXCPT_HV_ISI = 43,
  EXCPT_HV_ISI_KEY = 44,
  EXCPT_HV_ISI_PROTECTION = 45,
  EXCPT_HV_DTLB = 46,
  EXCPT_HV_ITLB = 47,
  EXCPT_HV_EAO_DATA_STORAGE = 48,
  // Turns MSR[S] on when SMFCTRL enables it; other types carry the old S bit, apart from the
  // ultravisor doorbell, which sets it too.
  EXCPT_UV_SYSTEM_CALL = 49,
  EXCPT_HMI = 50,
  EXCPT_VMX_UNAVAILABLE = 51,
  EXCPT_VMX_ASSIST = 52,
  EXCPT_VSX_UNAVAILABLE = 53,
  EXCPT_FACILITY_UNAVAILABLE = 54,
  EXCPT_HYPER_FACILITY_UNAVAILABLE = 55,
  // Both vectored system calls save the return address in LR and the old MSR in CTR instead of a
  // save/restore pair, and their vector does not get the MSR[IP] prefix.
  EXCPT_VECTORED_SYSTEM_CALL = 56,
  EXCPT_VECTORED_SYSTEM_CALL_TIA = 57,
  EXCPT_IMC_SOFTPATCH = 58,
  EXCPT_DENORM_SOFTPATCH = 59,
  EXCPT_UC_DENORM_SOFTPATCH = 60,
  // The three doorbells have different masking rules, all in Doorbell_Deliverable: this one needs
  // MSR[EE], while the other two can also interrupt a thread outside hypervisor state with EE off.
  EXCPT_P_DBELL = 61,
  EXCPT_H_DBELL = 62,
  EXCPT_U_DBELL = 63,
  // Types 64 to 67 are tested as one span in Set_New_MSR_and_PC_For_Exception, where the final
  // address decides about relocation: 0x100, 0x200 and 0xE60 stay put, others follow LPCR[AIL].
  EXCPT_IRPT_CTL = 64,
  EXCPT_IRPT_CTL_EBB = 65,
  EXCPT_IRPT_CTL_HYPER = 66,
  EXCPT_IRPT_CTL_EBB_HYPER = 67,
  // One past the last type, used as the table length. Adding a type means raising this value, the
  // assertion below and the number of ExceptionInfo rows together.
  EXCPT_LAST = 68,
};
// Guards the count alone. It cannot notice two types that swapped numbers or a table row in the
// wrong place.
static_assert(EXCPT_LAST == 68, "68 exception types");

// Finer interrupt causes; names in est_table.
enum exception_subtype : int32_t {
  // Also the default subtype of interrupt_DataStorageSegmentFault.
  EST_NONE = 0,
  EST_001 = 1,
  EST_002 = 2,
  EST_003 = 3,
  EST_004 = 4,
  EST_005 = 5,
  EST_006 = 6,
  EST_007 = 7,
  EST_008 = 8,
  EST_009 = 9,
  EST_010 = 10,
  EST_011 = 11,
  EST_012 = 12,
  EST_013 = 13,
  EST_014 = 14,
  EST_015 = 15,
  EST_016 = 16,
  EST_017 = 17,
  EST_018 = 18,
  EST_019 = 19,
  EST_020 = 20,
  EST_021 = 21,
  EST_022 = 22,
  EST_023 = 23,
  EST_024 = 24,
  EST_025 = 25,
  EST_026 = 26,
  EST_027 = 27,
  EST_028 = 28,
  EST_029 = 29,
  EST_030 = 30,
  EST_031 = 31,
  EST_032 = 32,
  EST_033 = 33,
  EST_034 = 34,
  EST_035 = 35,
  EST_036 = 36,
  EST_037 = 37,
  EST_038 = 38,
  EST_039 = 39,
  EST_040 = 40,
  EST_041 = 41,
  EST_042 = 42,
  EST_043 = 43,
  EST_044 = 44,
  EST_045 = 45,
  EST_046 = 46,
  EST_047 = 47,
  EST_048 = 48,
  EST_049 = 49,
  EST_050 = 50,
  EST_051 = 51,
  EST_052 = 52,
  EST_053 = 53,
  EST_054 = 54,
  EST_055 = 55,
  EST_056 = 56,
  EST_057 = 57,
  EST_058 = 58,
  EST_059 = 59,
  EST_060 = 60,
  EST_061 = 61,
  EST_062 = 62,
  EST_063 = 63,
  EST_064 = 64,
  EST_065 = 65,
  EST_066 = 66,
  EST_067 = 67,
  EST_068 = 68,
  EST_069 = 69,
  EST_070 = 70,
  EST_071 = 71,
  EST_072 = 72,
  EST_073 = 73,
  EST_074 = 74,
  EST_075 = 75,
  EST_076 = 76,
  EST_077 = 77,
  EST_078 = 78,
  EST_079 = 79,
  EST_080 = 80,
  EST_081 = 81,
  EST_082 = 82,
  EST_083 = 83,
  EST_084 = 84,
  EST_085 = 85,
  EST_086 = 86,
  EST_087 = 87,
  EST_088 = 88,
  EST_089 = 89,
  EST_090 = 90,
  EST_091 = 91,
  EST_092 = 92,
  EST_093 = 93,
  EST_094 = 94,
  EST_095 = 95,
  EST_096 = 96,
  EST_097 = 97,
  EST_098 = 98,
  EST_099 = 99,
  EST_100 = 100,
  EST_101 = 101,
  EST_102 = 102,
  EST_103 = 103,
  EST_104 = 104,
  EST_105 = 105,
  EST_106 = 106,
  EST_107 = 107,
  EST_108 = 108,
  EST_109 = 109,
  EST_110 = 110,
  EST_111 = 111,
  EST_112 = 112,
  EST_113 = 113,
  EST_114 = 114,
  EST_115 = 115,
  EST_116 = 116,
  EST_117 = 117,
  EST_118 = 118,
  EST_119 = 119,
  EST_120 = 120,
  EST_121 = 121,
  EST_122 = 122,
  EST_123 = 123,
  EST_124 = 124,
  EST_125 = 125,
  EST_126 = 126,
  EST_127 = 127,
  EST_128 = 128,
  EST_129 = 129,
  EST_130 = 130,
  EST_131 = 131,
  EST_132 = 132,
  EST_133 = 133,
  EST_134 = 134,
  EST_135 = 135,
  EST_136 = 136,
  EST_137 = 137,
  EST_138 = 138,
  EST_139 = 139,
  EST_140 = 140,
  EST_141 = 141,
  EST_142 = 142,
  EST_143 = 143,
  EST_144 = 144,
  EST_145 = 145,
  EST_146 = 146,
  EST_147 = 147,
  EST_148 = 148,
  EST_149 = 149,
  EST_150 = 150,
  EST_151 = 151,
  EST_152 = 152,
  EST_153 = 153,
  EST_154 = 154,
  EST_155 = 155,
  EST_156 = 156,
  EST_157 = 157,
  EST_158 = 158,
  EST_159 = 159,
  EST_160 = 160,
  EST_161 = 161,
  EST_162 = 162,
  EST_163 = 163,
  EST_164 = 164,
  EST_165 = 165,
  EST_166 = 166,
  EST_167 = 167,
  EST_168 = 168,
  EST_169 = 169,
  EST_170 = 170,
  EST_171 = 171,
  EST_172 = 172,
  EST_173 = 173,
  EST_174 = 174,
  EST_175 = 175,
  EST_176 = 176,
  EST_177 = 177,
  EST_178 = 178,
  EST_179 = 179,
  EST_180 = 180,
  EST_181 = 181,
  EST_182 = 182,
  EST_183 = 183,
  EST_184 = 184,
  EST_185 = 185,
  EST_186 = 186,
  EST_187 = 187,
  EST_188 = 188,
  EST_189 = 189,
  EST_190 = 190,
  EST_191 = 191,
  EST_192 = 192,
  EST_193 = 193,
  EST_194 = 194,
  EST_195 = 195,
  EST_196 = 196,
  EST_197 = 197,
  EST_198 = 198,
  EST_199 = 199,
  EST_200 = 200,
  EST_201 = 201,
  EST_202 = 202,
  EST_203 = 203,
  EST_204 = 204,
  EST_205 = 205,
  EST_206 = 206,
  EST_207 = 207,
  EST_208 = 208,
  EST_209 = 209,
  EST_210 = 210,
  EST_211 = 211,
  EST_212 = 212,
  EST_213 = 213,
  EST_214 = 214,
  EST_215 = 215,
  EST_216 = 216,
  EST_217 = 217,
  EST_218 = 218,
  EST_219 = 219,
  EST_220 = 220,
  EST_221 = 221,
  EST_222 = 222,
  EST_223 = 223,
  EST_224 = 224,
  EST_225 = 225,
  EST_226 = 226,
  EST_227 = 227,
  EST_228 = 228,
  EST_229 = 229,
  EST_230 = 230,
  EST_231 = 231,
  EST_232 = 232,
  EST_233 = 233,
  EST_234 = 234,
  EST_235 = 235,
  EST_236 = 236,
  EST_237 = 237,
  EST_238 = 238,
  EST_239 = 239,
  EST_240 = 240,
  EST_241 = 241,
  EST_242 = 242,
  EST_243 = 243,
  EST_244 = 244,
  EST_245 = 245,
  EST_246 = 246,
  EST_247 = 247,
  EST_248 = 248,
  EST_249 = 249,
  EST_250 = 250,
  EST_251 = 251,
  EST_252 = 252,
  EST_253 = 253,
  EST_254 = 254,
  EST_255 = 255,
  EST_256 = 256,
  EST_257 = 257,
  EST_258 = 258,
  EST_259 = 259,
  EST_260 = 260,
  EST_261 = 261,
  EST_262 = 262,
  EST_263 = 263,
  EST_264 = 264,
  EST_265 = 265,
  EST_266 = 266,
  EST_267 = 267,
  EST_268 = 268,
  EST_269 = 269,
  EST_270 = 270,
  EST_271 = 271,
  EST_272 = 272,
  EST_273 = 273,
  EST_274 = 274,
  EST_275 = 275,
  EST_276 = 276,
  EST_277 = 277,
  EST_278 = 278,
  EST_279 = 279,
  EST_280 = 280,
  EST_281 = 281,
  EST_282 = 282,
  EST_283 = 283,
  EST_284 = 284,
  EST_285 = 285,
  EST_286 = 286,
  EST_287 = 287,
  EST_288 = 288,
  EST_289 = 289,
  EST_290 = 290,
  EST_291 = 291,
  EST_292 = 292,
  EST_293 = 293,
  EST_294 = 294,
  EST_295 = 295,
  EST_296 = 296,
  EST_297 = 297,
  EST_298 = 298,
  EST_299 = 299,
  EST_300 = 300,
  EST_301 = 301,
  EST_302 = 302,
  EST_303 = 303,
  EST_304 = 304,
  EST_305 = 305,
  EST_306 = 306,
  EST_307 = 307,
  EST_308 = 308,
  EST_309 = 309,
  EST_310 = 310,
  EST_311 = 311,
  EST_312 = 312,
  EST_313 = 313,
  EST_314 = 314,
  EST_315 = 315,
  EST_316 = 316,
  EST_317 = 317,
  EST_318 = 318,
  EST_319 = 319,
  EST_320 = 320,
  // In standalone mode a machine check with this subtype or EST_335 is read as an access to an
  // unmapped address and becomes SIGSEGV; other machine checks become SIGBUS.
  EST_321 = 321,
  EST_322 = 322,
  EST_323 = 323,
  EST_324 = 324,
  EST_325 = 325,
  EST_326 = 326,
  EST_327 = 327,
  EST_328 = 328,
  EST_329 = 329,
  EST_330 = 330,
  EST_331 = 331,
  EST_332 = 332,
  EST_333 = 333,
  EST_334 = 334,
  // See EST_321: standalone_signal treats the two alike.
  EST_335 = 335,
  EST_336 = 336,
  EST_337 = 337,
  EST_338 = 338,
  EST_339 = 339,
  EST_340 = 340,
  EST_341 = 341,
  EST_342 = 342,
  EST_343 = 343,
  EST_344 = 344,
  EST_345 = 345,
  EST_346 = 346,
  // Length of est_table. The rows run from 0 (EST_NONE) to 346, so a valid index is below 347.
  EST_LAST = 347,
};
// The 346 numbered subtypes plus EST_NONE make 347 values, which is why the number and the text
// differ by one.
static_assert(EST_LAST == 347, "346 exception subtypes");

// Register pair that receives the return address and saved MSR.
enum SrrIntTarget : int32_t {
  // Also the fallback: save_return_state sends an unknown target value to SRR0 and SRR1.
  SRR0_SRR1_TARGET = 0,
  // Chosen at delivery for external and mediated interrupts on a PO_POWERPC_V205 machine with
  // LPCR_LPES clear, and for hypervisor doorbells regardless of LPES.
  HSRR0_HSRR1_TARGET = 1,
  USRR0_USRR1_TARGET = 2,
  // The address goes to EBBRR, but BESCR does not receive the whole MSR: just the two
  // transaction-state bits are copied into it.
  EBBRR_BESCR_TARGET = 3,
};

// One exception record.
struct PowerPCException {
  // Links of the list the record is in. A walk that may release the record has to read _next
  // first, as first_deliverable does.
  PowerPCException* _next;
  PowerPCException* _prev;
  ThreadState* exception_T;  // owner; chooses the free list on release
  PowerPCExceptionType type;
  // Copied to the instruction's delivered_exception_subtype at delivery, and consulted for machine
  // checks in standalone mode.
  exception_subtype subtype;
  // Text for traces; note_interrupt prints an empty string when it is null.
  const char* why;   // not owned
  // Delivery does not compare priorities. It takes the first deliverable record from the head, so
  // the order has to be right when the record is inserted.
  int32_t priority;  // smaller is delivered first
  // Reported as the EA in the translation trace and handed on as the failing address of a
  // transaction failure. The address registers are loaded from DAR, SDAR and ASDR instead.
  EA exception_address;
  boolean exception_address_set;
  EA PC_at_time_of_interrupt;  // all ones: delivery takes the thread's PC
  // The vector before relocation: delivery may still add the MSR[IP] prefix or an LPCR[AIL]
  // offset, so 0x300 can end as 0xC000000000004300.
  EA interrupt_vector_address;
  RegValue MSR_at_time_of_interrupt;  // all ones: not captured
  uint64_t timestamp[2];              // [0] cycle created, [1] cycle delivered (0 never)
  // Set before the thread is started. For hypervisor and ultravisor doorbells it is taken back if
  // the start is refused.
  boolean caused_wakeup;
  // A persistent record stays queued after delivery and can be delivered again; others are
  // unlinked and freed. Withdrawing it is left to code such as lower_persistent_exception.
  boolean persistent;
  // Sends DAR and DSISR to HDAR and HDSISR, and with PO_HYPER_EXCEPTIONS_PRESERVE_HYPER makes the
  // new MSR enter hypervisor state with RI kept.
  boolean hyper;
  uint64_t exceptionTypeBits;   // ORed into the saved SRR1
  // Applied after exceptionTypeBits, so a bit present in both masks ends as 0.
  uint64_t exceptionClearBits;  // cleared from the saved SRR1
  // For external, mediated, doorbell and load-monitor records this is overwritten by
  // choose_save_target at delivery; for the rest the value set at queueing holds.
  SrrIntTarget SRR_target;
  // Each set flag guards the value that follows it. While the flag is 0, delivery leaves that
  // register as it was, so filling in a value without its flag has no effect.
  boolean setDAR;
  RegValue DAR;
  RegValue DAR_undefined;
  boolean setDSISR;
  uint32_t DSISR;
  // With PO_CORVASH_MASK_DSISR these bits are cleared from the DSISR value before it is written.
  uint32_t DSISR_undefined;
  boolean setFSCR;
  // A cause number, not a full register image. Delivery shifts it left by 56 and keeps the low 56
  // bits of the register, so just its low 8 bits count.
  uint64_t FSCR;
  uint64_t FSCR_undefined;
  boolean setHFSCR;
  // Same form as FSCR: a cause number for the top byte of HFSCR.
  uint64_t HFSCR;
  uint64_t HFSCR_undefined;
  boolean setHEIR;
  // Cut to 32 bits when delivered.
  RegValue HEIR;
  RegValue HEIR_undefined;
  boolean setSIAR;
  RegValue SIAR;
  RegValue SIAR_undefined;
  boolean setSDAR;
  RegValue SDAR;
  RegValue SDAR_undefined;
  // Keeps the vector unrelocated when the interrupt enters a non-hypervisor state. An interrupt
  // that enters hypervisor state and relocates there does not look at it.
  boolean forceAILeq0;
  // Together with the mask, a final patch on the new MSR: masked bits come from here, others stay
  // as computed. It is applied after the LPCR[AIL] step, so it can override IR and DR, and just
  // for relocatable types that were not excluded by a fixed address.
  RegValue setMSR;
  // A zero mask leaves the MSR as computed. For EXCPT_IRPT_CTL_EBB it means more: the PC is
  // changed and the MSR write is skipped.
  RegValue setMSR_mask;
  // This and the next two fields are passed to the transaction failure hook by finish_tm_failure.
  // The value goes through a 32-bit unsigned cast, so -1 arrives as 0xFFFFFFFF.
  int32_t htm_fail_ra;
  boolean htm_pc_exact;
  int32_t htm_ext_reason;
  boolean setASDR;
  RegValue ASDR;
  RegValue ASDR_undefined;
};

// A named list of exception records.
struct ExceptionQueue {
  const char* name;
  MCM* mcm;
  // Null means empty, which CheckInterrupts uses as its quick exit. Records must stand in delivery
  // order, since scanning starts here and stops at the first one that can be taken.
  PowerPCException* head;
};

constexpr int NUM_PERSISTENT_EXCEPTIONS = 5;

// One row of the exception-type table.
struct ExceptionInfoEntry {
  const char* name;
  int32_t priority;
  uint64_t vector;
};
extern const ExceptionInfoEntry ExceptionInfo[EXCPT_LAST];
extern const char* const est_table[EST_LAST];

// Per-facility bits of HFSCR and FSCR, indexed by facility number.
extern uint64_t HFscr_bits[13];
// Thirteen entries, so a facility number must be 0 to 12 before it indexes either array.
extern uint64_t Fscr_bits[13];

// ---------------------------------------------------------------------------
// Records, pools and tables.
void Init_ExceptionPool(PowerPCException** head);
void Quit_ExceptionPool(PowerPCException** head);
void Init_GlobalExceptionPool();
void Quit_GlobalExceptionPool();
PowerPCException* Get_Exception_From_Pool(ThreadState* T, PowerPCException** global_head);
PowerPCException* GetException(ThreadState* T);
// Delivery unlinks a record with UnScheduleException before each call of this, and the record must
// not be read afterwards.
void FreeException(PowerPCException* record, const char* file, int line);
void PowerPCException__InsertAfter(PowerPCException* record, PowerPCException* after);
PowerPCException* SearchException(ThreadState* T, PowerPCExceptionType type);
PowerPCException* FindException_ByType(ThreadState* T, PowerPCExceptionType type);
void interrupt_removeException(ExceptionQueue* queue, PowerPCException* record);
void RemoveException(ThreadState* T, PowerPCException* record);
void Init_ExceptionStructures();
void Init_est_table();
uint64_t ExceptionInterruptAddress(int type);
const char* Exception_Type_Name(int type);
const char* est_string(int subtype);
const char* Exception_Name(PowerPCException* record);
const char* ExceptionTypeStr(PowerPCException* record);
int32_t Exception_Priority(PowerPCException* record);
int32_t Lumet_exception_priority(int32_t base, int type, int subtype);
int32_t Drossel_exception_priority(int32_t base, int type, int subtype);
int32_t Quillet_exception_priority(int32_t base, int type, int subtype);
int TranslationOrAccessException(PowerPCException* record);
void Discard_Instruction_Bound_Exceptions(IOPDesc* iop, int report);
void SidetrackInterrupts(ThreadState* T);
void RestoreInterrupts(ThreadState* T);
void RestoreExceptionData(ThreadState* T);
int CaptureExceptionData(ThreadState* T);

// ---------------------------------------------------------------------------
// Raising, scheduling, flushing, withdrawing.
PowerPCException* New_Thread_Exception(ThreadState* T, PowerPCExceptionType type,
                                       exception_subtype subtype);
PowerPCException* New_Instruction_Exception(IOPDesc* iop, PowerPCExceptionType type,
                                            exception_subtype subtype);
void Take_Care_Of_Exception(IOPDesc* iop, PowerPCException* record, const char* why);
int Exception_Orders_Before(IOPDesc* iop, PowerPCException* new_record,
                            PowerPCException* old_record);
void FlushException(IOPDesc* iop);
void ScheduleException(ThreadState* T, PowerPCException* record, const char* why);
void Async_Take_Care_Of_Exception(ThreadState* T, PowerPCException* record, const char* why);
void UnScheduleException(ThreadState* T, PowerPCException* record, const char* why);
void lower_persistent_exception(ThreadState* T, int slot);
void ClearPersistentExceptions(ProcessorState* P);
void CheckForMediatedInterruptOff(IOPDesc* iop);
// Releases every record still queued on a thread (thread teardown).
void Reclaim_Thread_Exceptions(ThreadState* T);
// Fills the foundation's start-up slots of the exception pool and tables (also
// done when the program loads).
void Exception_Install_Foundation_Hooks(void);

// ---------------------------------------------------------------------------
// Delivery.
int CheckInterrupts(IOPDesc* iop, int deliver);
// Returns the delivered type, or 0 when nothing was deliverable, when a transaction failure was
// handled, or when a standalone run did not go on in a signal handler.
int DeliverException(IOPDesc* iop);
int AnyExceptionDeliverable(IOPDesc* iop);
uint64_t Compute_New_PC_For_Exception(IOPDesc* iop, uint64_t msr, int type, uint64_t vector);
uint64_t Compute_New_MSR_For_Exception(IOPDesc* iop, PowerPCException* record, uint64_t msr,
                                       int type, int hyper);
void Set_New_MSR_and_PC_For_Exception(IOPDesc* iop, PowerPCException* record, int type, int hyper,
                                      uint64_t return_address, uint64_t vector);
// Returns 1 when the record started the thread. The record stays queued, so its delivery is a
// separate later step.
int CheckExceptionWakeup(ThreadState* T, PowerPCException* record);
int CheckExceptionQueueForWakeup(ThreadState* T);
int External_Deliverable(ThreadState* T, IOPDesc* iop, int type);
int Doorbell_Deliverable(ThreadState* T, IOPDesc* iop, int type);
int Guest_EE_Enabled(ThreadState* T);
int HTM_Doomed_Transaction_Check(IOPDesc* iop);
uint64_t Mask_PC_For_Mode(ThreadState* T, uint64_t pc);
int Get_LPCR_LPES_Bit(IOPDesc* iop, int k);
void WriteMSR_interrupts(IOPDesc* iop, uint64_t old_msr, uint64_t new_msr, uint64_t old_pc,
                         uint64_t new_pc, const char* file, int line);

// ---------------------------------------------------------------------------
// Storage and alignment interrupts (func is the memory system's MMUFunction).
void interrupt_DataStorageProtection(IOPDesc* iop, AXD* axd, EA ea, int func,
                                     exception_subtype subtype);
void interrupt_DataStorageAccess(IOPDesc* iop, AXD* axd, EA ea, int func,
                                 exception_subtype subtype);
void interrupt_DataStorageKey(IOPDesc* iop, AXD* axd, EA ea, int func, uint32_t dsisr_bits,
                              uint64_t srr1_bits);
void interrupt_InstStorage_ISI(IOPDesc* iop, AXD* axd, exception_subtype subtype);
void interrupt_DataStorageSegmentFault(IOPDesc* iop, AXD* axd, EA ea, int func,
                                       exception_subtype subtype = EST_NONE);
void interrupt_DataStoragePageFault(IOPDesc* iop, AXD* axd, EA ea, int func);
void interrupt_DirectStorage(IOPDesc* iop, EA ea, int func);
void interrupt_DataStorageCILoadStore(IOPDesc* iop, AXD* axd, EA ea, int func);
void interrupt_DataStoragePBT(IOPDesc* iop, EA ea, int func);
void interrupt_DataStorageAMO(IOPDesc* iop, AXD* axd, EA ea, int func);
void interrupt_HVTLBException(IOPDesc* iop, EA ea, int func);
void interrupt_ICSWX(IOPDesc* iop, EA ea, uint32_t dsisr);
PowerPCException* interrupt_StoragePageFaultRadix(IOPDesc* iop, AXD* axd, uint32_t flags,
                                                  exception_subtype subtype, uint64_t cause,
                                                  const char* text, EA value, AXD* child_axd,
                                                  int hv_forced);
void interrupt_AlignmentException(IOPDesc* iop, EA ea, uint32_t length_less_one, int func,
                                  exception_subtype subtype);
int Check_Special_Alignment(IOPDesc* iop, AXD* axd);
int Reject_Foreign_Op_Access(uint32_t flags, IOPDesc* iop, AXD* axd, int* status);
void interrupt_BadAddress(IOPDesc* iop, PA address, int is_store);
// Shared steps of the storage builders.
uint32_t Add_DSISR_Store_Bit(InstrInfo* instinfo, AXD* parent_axd, int func, uint32_t dsisr);
void Set_DAR_DSISR(IOPDesc* iop, PowerPCException* record, EA dar, uint32_t dsisr, int set_dar,
                   int set_dsisr);
void Adjust_DAR_For_Instruction(IOPDesc* iop, PowerPCException* record, uint32_t* dsisr_out,
                                EA* dar);
void Set_ASDR_For_Storage_Interrupt(IOPDesc* iop, AXD* axd, int func, PowerPCException* record,
                                    uint64_t cause, EA dar, AXD* asdr_axd);
void Record_Access_SDAR(IOPDesc* iop, PowerPCException* record, EA ea);
void Lower_Guarded_Fetch_Priority(IOPDesc* iop, exception_subtype subtype);

// ---------------------------------------------------------------------------
// Instruction, facility and system-call interrupts.
void interrupt_Program(IOPDesc* iop, uint64_t srr1_bits, exception_subtype subtype);
void interrupt_TraceSingleStep(IOPDesc* iop, exception_subtype subtype);
void interrupt_PrivilegedInstruction(IOPDesc* iop);
void interrupt_HyperPrivilegedInstruction(IOPDesc* iop);
void interrupt_UltravisorResource(IOPDesc* iop);
void interrupt_TrapInstruction(IOPDesc* iop);
void interrupt_HTM_Bad_Thing(IOPDesc* iop, const uint64_t* msr_value, const char* text);
void interrupt_UnimplementedInstruction(IOPDesc* iop);
void interrupt_IllegalInstruction(IOPDesc* iop, const char* text);
void interrupt_IllegalInstruction_UnsupportedSPR(IOPDesc* iop, int spr);
// The hypervisor emulation assistance interrupt of a subtype, behind the illegal-instruction
// builders.
void Bad_Instruction_exception(IOPDesc* iop, exception_subtype subtype);
void interrupt_FPUnavailable(IOPDesc* iop);
PowerPCException* interrupt_FloatingPointException(IOPDesc* iop, int kind);
void interrupt_TMUnavailable(IOPDesc* iop);
void interrupt_HTM_Op_Failure(IOPDesc* iop, int fail_ra, EA ea, int pc_exact, int ext_reason);
void interrupt_VMXUnavailable(IOPDesc* iop);
void interrupt_VMX_Assist(IOPDesc* iop);
void interrupt_VSXUnavailable(IOPDesc* iop);
void interrupt_FacilityUnavailable(IOPDesc* iop, int facility, const char* text);
void interrupt_HyperFacilityUnavailable(IOPDesc* iop, int facility, const char* text);
void interrupt_SoftPatch(IOPDesc* iop, EA ea, uint64_t cause);
void interrupt_SystemCall(IOPDesc* iop);
void interrupt_HvSystemCall(IOPDesc* iop);
void interrupt_UltravisorSystemCall(IOPDesc* iop);
void interrupt_VectoredSystemCall(IOPDesc* iop, int lev);
void interrupt_VectoredSystemCall_TIA(IOPDesc* iop, int lev);
void LoadMonitored_EBB_exception(IOPDesc* iop, uint64_t handler);
int FP_EXCEPTION_CHECK(IOPDesc* iop, int kind);
void interrupt_FPAssist(IOPDesc* iop);
int Facility_Available_Check(IOPDesc* iop, int facility, const char* text);
int Check_PCR_V207(IOPDesc* iop);

// ---------------------------------------------------------------------------
// Machine check, HMI, reset, external, decrementer and doorbell interrupts.
void interrupt_PreciseMachineCheck(IOPDesc* iop);
void interrupt_MachineCheck(IOPDesc* iop, uint64_t srr1_bits, const uint32_t* dsisr,
                            exception_subtype subtype);
// Functions with C linkage cannot be overloaded, so the form that takes a data address needs a
// name of its own.
void interrupt_MachineCheck_W_DAR(IOPDesc* iop, EA dar, uint64_t srr1_bits, const uint32_t* dsisr,
                                  exception_subtype subtype);
void interrupt_HMI(IOPDesc* iop);
void interrupt_SystemReset(ThreadState* T);
void interrupt_IPI(ThreadState* T);
void interrupt_MER(IOPDesc* iop);
void interrupt_Decrementer(ThreadState* T);
void interrupt_HV_Decrementer(ThreadState* T);
void interrupt_System_Error(ThreadState* T);
void interrupt_HV_Virtualization(ThreadState* T);
void interrupt_P_DBELL(IOPDesc* iop);
void interrupt_H_DBELL(IOPDesc* iop);
void interrupt_U_DBELL(IOPDesc* iop);
void Raise_Persistent_External(ThreadState* T);
void interrupt_ForceAtAnyAddress(IOPDesc* iop, uint64_t vector, uint32_t flags, int hyper,
                                 uint64_t msr_value, uint64_t msr_mask);
// Callback of a chip module's "Processor" interrupt line (IntHandler).
uint64_t Processor_Interrupt_Handler(void* mcm, uint32_t event, uint32_t index, uint32_t source);
void CheckForMediatedInterrupt(IOPDesc* iop);
// Not a plain test: CheckExceptionQueueForWakeup calls it with may_wake 1 and drops the result.
// Code that must not have effects, such as deliverable_now, checks MSR[EE] and the decrementer
// sign instead.
int enabled_DEC_Interrupt(ThreadState* T, int may_wake);
void CheckForDECInterrupt(ThreadState* T);
void CheckForHDECInterrupt_Thread(ThreadState* T, int start_pending);
void CheckForHDECInterrupt(ProcessorState* P, int start_pending);
int process_hulvek_IRPT_CTL_interrupt(IOPDesc* iop);

// Performance monitor (raised by the PMC watcher jobs).
void interrupt_PerfMonitor(ThreadState* T, uint64_t sdar);
void update_SDAR_Nivra(IOPDesc* iop, PowerPCException* record, EA address);

// ---------------------------------------------------------------------------
// Debug facilities that raise interrupts.
int CheckDAWR(IOPDesc* iop, EA ea, AXD* axd, int flag);
int check_for_imc_match(IOPDesc* iop);
void Decide_if_we_want_to_check_IMC(ProcessorState* P, int n, uint64_t value);
int Get_BHRB_Range(ThreadState* T);
void SET_BHRBE(IOPDesc* iop, int index, uint64_t value, int flag);
void BHRB_taken_branch_filter(IOPDesc* iop, EA branch_address, EA target_address, int link);
int TestDawrEaMatch(IOPDesc* iop, AXD* axd, EA* dar, EA* match, int partial);
void interrupt_DAWR_Match(IOPDesc* iop, AXD* axd, EA dar, EA address, int func,
                          exception_subtype subtype);
int ENABLED_IMA_WRITE(void);
int IMC_State_Match(IOPDesc* iop, uint32_t clear_mask, uint32_t set_mask);
int Part_IMC_Match(IOPDesc* iop, int k);
int Full_IMC_Match(IOPDesc* iop, int k);
int InstructionAvailableInterrupt(IOPDesc* iop);
int Check_PCR_VSX(IOPDesc* iop);
void Mark_Entire_BHRBE_Array_Undefined(ThreadState* T);
void SET_BHRBE_UNDEFINED_BITS(IOPDesc* iop, int index, uint64_t value);
int BHRB_Field_Filtered(IOPDesc* iop, int link, int* target_only);

// ---------------------------------------------------------------------------
// Doorbell messages (msgsnd, msgsndp, msgsndu and the three clears).
ThreadState* get_targetThread(IOPDesc* iop);
void quendalor_nivra_send_message(IOPDesc* iop);
void quendalor_nivra_clear_message(IOPDesc* iop);
void do_send_message(IOPDesc* iop);
void do_clear_message(IOPDesc* iop);

}  // extern "C"
