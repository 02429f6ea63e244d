// The interfaces are abstract; this file gives the wake source's signal its
// meta-object code.
#include "app-state/app-dependencies.h"
