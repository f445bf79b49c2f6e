/* One line per call for the system-call guests: the call's name and its
   answer, or the error's name when it failed, so an expected output reads
   the same on every C library that names errors alike. */
#ifndef CALL_RESULT_H
#define CALL_RESULT_H

#include <errno.h>
#include <stdio.h>
#include <string.h>

static void result(const char* what, long r) {
  if (r < 0)
    printf("%s: %s\n", what, strerrorname_np(errno));
  else
    printf("%s: %ld\n", what, r);
}

#endif
