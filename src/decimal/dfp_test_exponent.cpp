// Test exponent.
#include "decimal/dfp_internal.h"

// Compares the exponents of two Normal operands; two infinities or two NaNs count as equal, and
// other pairings set DFP_ST_FU.
void DFP_Test_Exponent(const DFP_Environment* environment, const DFP_Operand* A,
                       const DFP_Operand* B, uint32_t* status, DFP_RoundingCase* rcase) {
  (void)environment;
  *status = 0;
  DFP_InitRoundingCase(rcase);
  if (A->type == Undefined || B->type == Undefined)
    DFP_FAIL("Undefined_DFP_Type_in_DFP_Test_Data_Class");
  // Normal includes zeros, so a zero is compared by its stored exponent, not by its value.
  if (A->type == Normal && B->type == Normal) {
    *status |= A->exponent < B->exponent   ? DFP_ST_FL
               : A->exponent > B->exponent ? DFP_ST_FG
                                           : DFP_ST_FE;
  } else if ((A->type == Infinity && B->type == Infinity) || (DFP_OpIsNAN(A) && DFP_OpIsNAN(B))) {
    *status |= DFP_ST_FE;
  } else {
    *status |= DFP_ST_FU;
  }
}
