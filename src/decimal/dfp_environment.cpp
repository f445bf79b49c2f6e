// Decimal environment and status: building the environment of an operation
// from the context, the status routines the operations share, dispatch of
// the per-system rules, and the coverage block.
#include "decimal/dfp_internal.h"

// Holds what the decimal operations share around their arithmetic. An environment is built from
// the context before an operation; during it, flags are ORed into a status word together with the
// class of the result; afterwards a per-system routine carries that status into the context.
// Wherever the two systems differ, a switch on the system field picks the rule, and an unknown
// system ends in DFP_FAIL. The coverage routines at the end record operand classes, result range
// and signals of a finished operation.
void DFP_UserDirectivesInit(uint32_t* userDirectives) { *userDirectives = 1; }

// The structure is zeroed and given its operation and system before the system's own builder runs,
// so a field that the builder leaves alone reads as 0.
void Build_Environment(uint32_t operation, DFP_Context* context, DFP_Environment* environment) {
  *environment = DFP_Environment{0, 0, 0, 0};
  environment->operation = operation;
  environment->system = context->system;
  switch (context->system) {
    case DFP_SYSTEM_PONTIV:
      Pontiv_BuildEnvironment(context, environment);
      break;
    case DFP_SYSTEM_WENDAL:
      Wendal_BuildEnvironment(context, environment);
      break;
    default:
      DFP_FAIL("Build_Environment_invalid_system");
  }
}

void DFP_UpdateEnvironmentFromInput(const DFP_Environment* environment, uint32_t R, uint32_t RMC,
                                    DFP_Environment* updated) {
  // Only the PONTIV rule takes R; for WENDAL the mode comes from RMC alone and R is ignored.
  switch (environment->system) {
    case DFP_SYSTEM_PONTIV:
      Pontiv_UpdateEnvironmentByRplusRMC(environment, R, RMC, updated);
      break;
    case DFP_SYSTEM_WENDAL:
      Wendal_UpdateEnvironmentByM(environment, RMC, updated);
      break;
    default:
      DFP_FAIL("Undefined_DFP_System_in_DFP_UpdateSystemStatus");
  }
}

void DFP_CopyEnvironment(const DFP_Environment* from, DFP_Environment* to) { *to = *from; }

void DFP_InitRoundingCase(DFP_RoundingCase* rcase) { *rcase = DFP_RoundingCase{0, 0, 0, 0}; }

uint32_t DFP_UpdateSystemStatus(const DFP_Environment* environment, uint32_t status, uint32_t kind,
                                DFP_Operand* result, DFP_Context* context) {
  switch (environment->system) {
    case DFP_SYSTEM_PONTIV:
      DFP_Status2Pontiv(environment, status, kind, result, context);
      break;
    case DFP_SYSTEM_WENDAL:
      DFP_Status2Wendal(environment, status, kind, result, context);
      break;
    default:
      DFP_FAIL("Undefined_DFP_System_in_DFP_UpdateSystemStatus");
  }
  // The value is read after the system routine has run on the context. DFP_Execute presets
  // resultKind to 5 and writes the target register only when it is nonzero, so this field decides
  // whether a result is delivered.
  return context->resultKind;
}

// ---------------------------------------------------------------------------
// Status routines.
// ---------------------------------------------------------------------------
void DFP_set_post_operation_status(const DFP_Operand* result, uint32_t* status) {
  // The class code is ORed in, so repeating the call for the same result changes nothing, but
  // calls for results of different classes would blend their codes: 0x204000 and 0x208000 give
  // 0x20C000. An SNaN result is not accepted and reaches DFP_FAIL.
  uint32_t add;
  if (result->type == Normal) {
    // Zero also carries type Normal, so it has to be picked out before the subnormal and normal
    // cases.
    if (DFP_OpIsZero(result)) {
      add = result->sign ? 0x212000 : 0x202000;
    } else if (DFP_OpIsSubnormal(result)) {
      add = result->sign ? 0x218000 : 0x214000;
    } else {
      add = result->sign ? 0x208000 : 0x204000;
    }
  } else if (result->type == QNaN) {
    add = 0x211000;
  } else if (result->type == Infinity) {
    add = result->sign ? 0x209000 : 0x205000;
  } else {
    DFP_FAIL("Undefined_DFP_Type_in_DFP_Add");
  }
  *status |= add;
}

// The two constants differ only in 0x20000, which is left out when the overflow exception is
// enabled. The result must be final here, because its class is recorded as well.
void DFP_Overflow_exception(const DFP_Environment* environment, const DFP_Operand* result,
                            uint32_t* status) {
  *status |= (environment->enables & DFP_ENABLE_OE) ? 0x80400800u : 0x80420800u;
  DFP_set_post_operation_status(result, status);
}

void DFP_Underflow_exception(const DFP_Environment* environment, const DFP_Operand* result,
                             uint32_t* status) {
  *status |= (environment->enables & DFP_ENABLE_UE) ? 0x80400400u : 0x80420400u;
  DFP_set_post_operation_status(result, status);
}

void DFP_Inexact_exception(const DFP_Environment* environment, const DFP_Operand* result,
                           uint32_t* status) {
  // After an enabled underflow or overflow, the constant below would bring back the 0x20000 bit
  // that those handlers leave out, so inexact adds nothing in that case.
  if ((environment->enables & DFP_ENABLE_UE) && (*status & DFP_ST_UX)) return;
  if ((environment->enables & DFP_ENABLE_OE) && (*status & DFP_ST_OX)) return;
  *status |= 0x80420200u;
  DFP_set_post_operation_status(result, status);
}

void DFP_SetStatus(const DFP_Environment* environment, uint32_t setFRFI, const DFP_Operand* result,
                   uint32_t* status) {
  // Overflow and underflow come before inexact. Each handler records the result class; when the
  // inexact one returns early, an overflow or underflow handler has already done so.
  if (*status & DFP_ST_OX) DFP_Overflow_exception(environment, result, status);
  if (*status & DFP_ST_UX) DFP_Underflow_exception(environment, result, status);
  if (*status & (DFP_ST_FI | DFP_ST_XX)) DFP_Inexact_exception(environment, result, status);
  // Only a result with none of these flags goes on. The others have their class and must not take
  // the plain write bits below.
  if (*status & (DFP_ST_FI | DFP_ST_OX | DFP_ST_UX | DFP_ST_XX)) return;
  DFP_set_post_operation_status(result, status);
  *status |= setFRFI ? (DFP_ST_WRITE | DFP_ST_SET_FRFI) : DFP_ST_WRITE;
}

void DFP_Zero_Divide_exception(const DFP_Environment* environment, const DFP_Operand* result,
                               uint32_t* status) {
  // With the exception enabled, neither 0x80000000 nor a result class is added, and the result is
  // not looked at.
  if (environment->enables & DFP_ENABLE_ZE) {
    *status |= 0x400100u;
    return;
  }
  *status |= 0x80400100u;
  DFP_set_post_operation_status(result, status);
}

void DFP_invalid_operation_exceptions(const DFP_Environment* environment, uint32_t operation,
                                      uint32_t bits, uint32_t* status, DFP_Operand* result) {
  *status |= bits;
  // With VE enabled the result operand stays untouched and only status bits are added. Operations
  // outside both lists get nothing beyond the caller's bits.
  if (environment->enables & DFP_ENABLE_VE) {
    switch (operation) {
      case 1:
      case 5:
      case 6:
      case 10:
      case 11:
        *status |= DFP_ST_SET_FRFI;
        break;
      case 2:
        *status |= DFP_ST_FU;
        break;
      default:
        break;
    }
    return;
  }
  switch (operation) {
    case 1:
    case 5:
    case 6:
    case 9:
    case 10:
    case 18:
      // The VXSNAN test below also sees the bits ORed in at the top, so a caller can pass it in
      // that argument. Both constants already contain the QNaN class 0x211000, which makes a
      // separate class call unnecessary.
      DFP_OpSetDefaultQNaN(result);
      *status |= (*status & DFP_ST_VXSNAN) ? 0x80611000u : 0x80E11000u;
      break;
    // These operations get the same status as the signaling case above, but the result is not set
    // here, so the caller has to supply it.
    case 3:
    case 11:
      *status |= 0x80611000u;
      break;
    // The outcome is the same FU bit whether or not VE is enabled.
    case 2:
      *status |= DFP_ST_FU;
      break;
    default:
      break;
  }
}

void DFP_SetInfiniteResult(uint32_t sign, DFP_Operand* result, uint32_t* status) {
  // The status constants below already include the infinity class for the sign, 0x209000 or
  // 0x205000, so no class call follows.
  DFP_OpSetInfinity(result, sign);
  *status |= sign ? 0x80609000u : 0x80605000u;
}

void DFP_CoerceInfiniteResult(const DFP_Operand* source, DFP_Operand* result, uint32_t* status) {
  // The copy comes first because the type is then overwritten, and the sign tested below is the
  // one taken over from the source.
  DFP_CopyOperandValue(source, result);
  result->type = Infinity;
  *status |= result->sign ? 0x80609000u : 0x80605000u;
}

// ---------------------------------------------------------------------------
// Per-system rules of the tests and conversions.
// ---------------------------------------------------------------------------
void DFP_DataClassSetStatusFromSign(const DFP_Environment* environment, uint32_t sign,
                                    uint32_t mask, uint32_t classBits, uint32_t* status) {
  // On WENDAL exactly one of FL (class selected) and FE (not selected) is added. For example,
  // class bit 0x20 with a negative sign is tested as 0x10.
  switch (environment->system) {
    case DFP_SYSTEM_PONTIV:
      Pontiv_DataClassSetStatusFromSign(sign, mask, classBits, status);
      break;
    case DFP_SYSTEM_WENDAL:
      // The mask holds the class bits of both signs: negative ones one lower.
      if (sign) classBits >>= 1;
      *status |= (mask & classBits) ? DFP_ST_FL : DFP_ST_FE;
      break;
    default:
      DFP_FAIL("Undefined_DFP_System_in_DFP_DataClassSetSign");
  }
}

void DFP_ConvertToFixedUpdateStatus(const DFP_Environment* environment, const DFP_Operand* b,
                                    uint32_t* status) {
  switch (environment->system) {
    case DFP_SYSTEM_PONTIV:
      break;
    case DFP_SYSTEM_WENDAL:
      // The invalid case is tested first, so a NaN gives FU whatever its sign. The other bits
      // describe the source, not the integer: -0.3 rounded to 0 still gives FL. DFP_ConvertToFixed
      // returns before this call when the conversion is invalid and VE is enabled.
      if (*status & DFP_ST_VXCVI) {
        *status |= DFP_ST_FU;
      } else if (DFP_OpIsZero(b)) {
        *status |= DFP_ST_FE;
      } else {
        *status |= b->sign ? DFP_ST_FL : DFP_ST_FG;
      }
      break;
    default:
      DFP_FAIL("Undefined_DFP_System_in_DFP_ConvertToFixedUpdateStatus");
  }
}

void DFP_InvalidEncodeUpdateStatus(const DFP_Environment* environment, DFP_Operand* result,
                                   uint32_t* status, DFP_Context* context) {
  switch (environment->system) {
    case DFP_SYSTEM_PONTIV:
      Pontiv_InvalidEncodeUpdateStatus(environment, result, status);
      break;
    case DFP_SYSTEM_WENDAL:
      // This system reports the bad encoding through the context alone; status and result stay as
      // they were.
      context->trapCode = 7;
      break;
    default:
      DFP_FAIL("Undefined_DFP_System_in_DFP_InvalidEncodeUpdateStatus");
  }
}

void DFP_TestSignificanceUpdateStatus(uint32_t system, uint32_t n, uint32_t k, uint32_t* status) {
  switch (system) {
    case DFP_SYSTEM_PONTIV:
      Pontiv_TestSignificanceUpdateStatus(n, k, status);
      break;
    case DFP_SYSTEM_WENDAL:
      // With n = 5, k = 5 gives FE and k = 3 gives FG, while k = 7 and k = 0 both give FL. Zero is
      // kept out of the first two tests, so k = 0 with n = 0 is not equality.
      if (k != 0 && k == n) {
        *status |= DFP_ST_FE;
      } else if (k != 0 && k < n) {
        *status |= DFP_ST_FG;
      } else {
        *status |= DFP_ST_FL;
      }
      break;
    default:
      DFP_FAIL("Undefined_DFP_System_in_DFP_TestSignificanceUpdateStatus");
  }
}

// ---------------------------------------------------------------------------
// Coverage.
// ---------------------------------------------------------------------------
uint32_t GetDFP_DataType(const DFP_Operand* op) {
  // An absent operand is allowed and yields 0, which lets one-operand operations pass null.
  // Otherwise positive classes are odd and the matching negative class is one higher: 5 for a
  // positive normal number, 6 for a negative one.
  if (op == nullptr || op->type == Undefined) return 0;
  uint32_t neg = op->sign ? 1 : 0;
  switch (op->type) {
    case Normal: {
      if (DFP_OpIsZero(op)) return 1 + neg;
      if (DFP_OpIsSubnormal(op)) return 3 + neg;
      if (DFP_OpIsNormal(op)) return 5 + neg;
      DFP_FAIL("resType != Undefined_DFP_DataType");
    }
    case Infinity:
      return 7 + neg;
    case QNaN:
      return 9 + neg;
    case SNaN:
      return 11 + neg;
    default:
      return 0;
  }
}

void DFP_UpdateResultRange(const DFP_Intermediate* im, const DFP_Operand* final, uint32_t status,
                           DFP_Coverage* coverage) {
  coverage->resultSign = im->decimalNumber.sign;
  // An adjusted result delivered in the longer source format has no range
  // relative to this intermediate.
  if (im->decimalNumber.format.precision <= final->format.precision) {
    coverage->resultRange = 9;
    return;
  }
  // Signs are cleared on copies, so the comparisons see magnitudes and the caller's intermediate
  // is unchanged. The references are tried one after another and the first match returns, so each
  // later test relies on the earlier ones having failed.
  DFP_Intermediate mag = *im;
  mag.decimalNumber.sign = 0;
  DFP_Intermediate ref = *im;
  ref.decimalNumber.sign = 0;
  // Format references are those of the result; the intermediate keeps its own precision.
  DFP_Format rf = final->format;
  DFP_ImSetSpecificNumber(&ref, &rf, 3);
  if (DFP_CompareImByAbsValue(&mag, &ref) > 0) {
    // The same magnitude gives 0 or 1 depending on whether the operation flagged overflow.
    coverage->resultRange = (status & DFP_ST_OX) ? 0 : 1;
    return;
  }
  DFP_ImSetSpecificNumber(&ref, &rf, 2);
  if (DFP_CompareImByAbsValue(&mag, &ref) >= 0) {
    coverage->resultRange = 2;
    return;
  }
  DFP_ImSetSpecificNumber(&ref, &rf, 1);
  if (DFP_CompareImByAbsValue(&mag, &ref) >= 0) {
    coverage->resultRange = 3;
    return;
  }
  // Half the smallest subnormal: 5 x 10^(UxMin - 1).
  BCDnumber five;
  BCD_FromInteger(5, &five);
  // The early return above guarantees d >= 1, so d - 1 cannot wrap. With d = 3 the reference is
  // 500 where one unit of the result is 1000, which is half a unit at exponent UxMin.
  int32_t d = im->decimalNumber.format.precision - rf.precision;
  BCD_ShiftLeft(&five, static_cast<uint32_t>(d - 1), &ref.decimalNumber.coefficient.bcdnumber);
  ref.decimalNumber.exponent = rf.UxMin;
  // The reference is an exact number; a sticky bit left in it would spoil the equality case.
  ref.sticky = 0;
  int c = DFP_CompareImByAbsValue(&mag, &ref);
  if (c > 0) {
    coverage->resultRange = 4;
  } else if (c == 0) {
    // An exact tie has its own code, apart from slightly above (4) and slightly below (6).
    coverage->resultRange = 5;
  } else if (BCD_IsZero(&im->decimalNumber.coefficient.bcdnumber) && !im->sticky) {
    coverage->resultRange = 7;
  } else {
    coverage->resultRange = 6;
  }
}

uint8_t DFP_ExtractExceptionSignals(uint32_t status, uint8_t previous) {
  // Only the top three bits of the earlier value survive; the signals are set afresh from this
  // status and do not accumulate over operations.
  uint8_t s = static_cast<uint8_t>(previous & 0xE0);
  if (status & DFP_ST_ANY_VX) s |= DFP_SIGNAL_INVALID;
  if (status & DFP_ST_OX) s |= DFP_SIGNAL_OVERFLOW;
  if (status & DFP_ST_UX) s |= DFP_SIGNAL_UNDERFLOW;
  if (status & DFP_ST_ZX) s |= DFP_SIGNAL_ZERO_DIVIDE;
  if (status & DFP_ST_XX) s |= DFP_SIGNAL_INEXACT;
  return s;
}

void DFP_UpdateCoverageMetrics(uint32_t coverageOperation, const DFP_Environment* environment,
                               uint32_t status, const DFP_Operand* op1, const DFP_Operand* op2,
                               const DFP_Operand* result, const DFP_Intermediate* im,
                               DFP_Coverage* coverage) {
  coverage->environment = *environment;
  // An intermediate counts only if its type is Normal, and a result is then required. Otherwise
  // the range is 9 and resultSign keeps its former value.
  if (im != nullptr && im->decimalNumber.type == Normal) {
    DFP_ASSERT(result != nullptr);  // "final != NULL"
    DFP_UpdateResultRange(im, result, status, coverage);
  } else {
    coverage->resultRange = 9;
  }
  coverage->operand1Class = GetDFP_DataType(op1);
  coverage->operand2Class = GetDFP_DataType(op2);
  // Without the write bit no result was delivered, so its class is recorded as 0 even if the
  // operand holds something.
  coverage->resultClass = (status & DFP_ST_WRITE) ? GetDFP_DataType(result) : 0;
  coverage->exceptionSignals = DFP_ExtractExceptionSignals(status, coverage->exceptionSignals);
  coverage->status = status;
  coverage->operation = coverageOperation;
}
