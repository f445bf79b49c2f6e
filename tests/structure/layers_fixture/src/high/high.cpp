/*
 * Passes on the result of the lower layer's service, 1 here.
 */
#include "high/high.h"
#include "low/low.h"

int high_service() { return low_service(); }
