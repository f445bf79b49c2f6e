// The lower floor reaches up: the check must refuse it.
#include "high/high.h"
#include "low/low.h"

int low_service() { return 1; }
int low_calls_up() { return high_service(); }
