// A weak reference that nothing in the link defines: the call through it is
// always skipped. The weak-reference check must refuse this program.
void fixture_service_nobody_defines(int) __attribute__((weak));

int main() {
  if (fixture_service_nobody_defines) fixture_service_nobody_defines(1);
  return 0;
}
