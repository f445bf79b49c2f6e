/* Supplies the symbol missing_lib.c links against but cannot load. */
int gone(void) { return 1; }
