// Test data class and test data group.
#include "decimal/dfp_internal.h"

// Each test reduces the operand to a single class bit out of six, then passes that bit, the
// operand's sign and the low six bits of the caller's mask to DFP_DataClassSetStatusFromSign along
// with the status word cleared at the start.
void DFP_Test_Data_Class(const DFP_Environment* environment, uint32_t DCM, const DFP_Operand* B,
                         uint32_t* status, DFP_RoundingCase* rcase) {
  *status = 0;
  DFP_InitRoundingCase(rcase);
  uint32_t bits;
  switch (B->type) {
    case Normal:
      // Zero is tested before subnormal, so a zero gets 0x20 whatever its exponent.
      bits = DFP_OpIsZero(B) ? 0x20 : DFP_OpIsSubnormal(B) ? 0x10 : 0x08;
      break;
    case Infinity:
      bits = 0x04;
      break;
    case QNaN:
      bits = 0x02;
      break;
    case SNaN:
      bits = 0x01;
      break;
    default:
      DFP_FAIL("Undefined_DFP_Type_in_DFP_Test_Data_Class");
  }
  DFP_DataClassSetStatusFromSign(environment, B->sign, DCM & 0x3F, bits, status);
}

void DFP_Test_Data_Group(const DFP_Environment* environment, uint32_t DGM, const DFP_Operand* B,
                         uint32_t* status, uint32_t* groupBits, DFP_RoundingCase* rcase) {
  *status = 0;
  DFP_InitRoundingCase(rcase);
  uint32_t bits;
  switch (B->type) {
    case Normal: {
      bool extreme = DFP_OpIsExtremeExponent(B) != 0;
      if (DFP_OpIsZero(B)) {
        // An extreme exponent splits zeros into two groups but puts a nonzero value together with
        // the subnormals.
        bits = extreme ? 0x10 : 0x20;
      } else if (DFP_OpIsSubnormal(B) || extreme) {
        bits = 0x08;
      } else {
        // With a precision of 16 this reads digit 15; a zero there means the coefficient does not
        // fill the format.
        uint32_t lead =
            BCD_GetDigit(&B->coefficient.bcdnumber, static_cast<uint32_t>(B->format.precision - 1));
        bits = lead == 0 ? 0x04 : 0x02;
      }
      break;
    }
    case Infinity:
    case QNaN:
    case SNaN:
      bits = 0x01;
      break;
    default:
      DFP_FAIL("Undefined_DFP_Type_in_DFP_Test_Data_Group");
  }
  *groupBits = bits;
  DFP_DataClassSetStatusFromSign(environment, B->sign, DGM & 0x3F, bits, status);
}
