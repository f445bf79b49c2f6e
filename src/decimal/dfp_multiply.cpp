// Decimal multiplication.
#include "decimal/dfp_internal.h"

// Multiplies two decimals exactly, then rounds once. NaNs are settled first and infinities second,
// and either step ends the call with the result decided; finite inputs have their full product cut
// down into im, which DFP_RoundAndSetStatus turns into result, status and rcase.
void DFP_Multiply(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
                  DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                  DFP_Intermediate* im) {
  *status = 0;
  im->sticky = 0;
  DFP_InitRoundingCase(rcase);
  if (DFP_HandleNANs(environment, a, b, result, status)) return;
  if (DFP_MultiplySpecialNumbers(environment, a, b, result, status)) return;
  im->decimalNumber.type = Normal;
  im->decimalNumber.exponent = a->exponent + b->exponent;
  im->decimalNumber.sign = a->sign ^ b->sign;
  DFP_ASSERT(BCD_GetNumUnits(&a->coefficient.bcdnumber) +
                 BCD_GetNumUnits(&b->coefficient.bcdnumber) <=
             MAX_NUM_UNITS);
  BCDnumber product;
  BCD_Multiply(&a->coefficient.bcdnumber, &b->coefficient.bcdnumber, &product);
  // Two 16-digit factors can give 32 digits; nonzero ones beyond im's precision survive only as
  // im->sticky, cleared above.
  DFP_convertWideResultToIm(&product, im,
                            im->decimalNumber.format.precision - result->format.precision);
  DFP_RoundAndSetStatus(im, a->exponent + b->exponent, environment, 1, result, status, rcase);
}
