// The foundation's slots into higher subsystems, empty until those fill them.
#include "foundation/hooks.h"

Foundation_Hooks foundation_hooks{};
