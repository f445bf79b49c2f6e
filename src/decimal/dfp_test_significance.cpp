// Test significance and extract significance.
#include "decimal/dfp_internal.h"

// Both functions rest on the number of significant digits of a Normal operand, taking zero as 0
// digits. One passes the count and a reference to a status helper, the other stores it as an
// integer.
void DFP_Test_Significance(const DFP_Environment* environment, const uint64_t* reference,
                           const DFP_Operand* B, uint32_t* status, DFP_RoundingCase* rcase) {
  *status = 0;
  DFP_InitRoundingCase(rcase);
  switch (B->type) {
    case Normal: {
      uint32_t n = DFP_OpIsZero(B) ? 0 : BCD_GetNumDigits(&B->coefficient.bcdnumber);
      // Bits above the low six are ignored, so a reference of 64 acts as 0.
      uint32_t k = static_cast<uint32_t>(*reference & 0x3F);
      DFP_TestSignificanceUpdateStatus(environment->system, n, k, status);
      break;
    }
    case Infinity:
    case QNaN:
    case SNaN:
      *status |= DFP_ST_FU;
      break;
    default:
      DFP_FAIL("Undefined_DFP_Type_in_DFP_Test_Significance");
  }
}

void DFP_Extract_Significance(const DFP_Environment* environment, const DFP_Operand* B,
                              int64_t* value, uint32_t* status, DFP_RoundingCase* rcase) {
  (void)environment;
  *status = DFP_ST_WRITE;
  // DFP_Status2Wendal reports a result kind only when DFP_ST_WRITE is set.
  DFP_InitRoundingCase(rcase);
  switch (B->type) {
    case Normal:
      *value = DFP_OpIsZero(B) ? 0 : BCD_GetNumDigits(&B->coefficient.bcdnumber);
      break;
    // The special types use negative codes, which no digit count can equal.
    case Infinity:
      *value = -1;
      break;
    case QNaN:
      *value = -2;
      break;
    case SNaN:
      *value = -3;
      break;
    default:
      DFP_FAIL("Undefined_DFP_Type_in_DFP_Extract_Significance");
  }
}
