/* A trace library that needs a function nothing defines: loading it must
 * fail at once, naming the symbol. */
extern void quendalor_no_such_function(void);

void trc_ins(void) { quendalor_no_such_function(); }
