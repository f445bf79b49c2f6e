// The page sizes a processor's translations have used, which plug-ins read
// through their accessors.
#pragma once

#include "registers/reg_cell.h"  // boolean

// Which page sizes the processor's translations have used.
struct PAGE_SIZES_USED {
  boolean PAGE_4K;
  boolean PAGE_16K;
  boolean PAGE_64K;
  boolean PAGE_128K;
  boolean PAGE_256K;
  boolean PAGE_1M;
  boolean PAGE_2M;
  boolean PAGE_16M;
  boolean PAGE_256M;
  boolean PAGE_1G;
  boolean PAGE_16G;
  boolean PAGE_undefined;
};
