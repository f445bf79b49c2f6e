// A user that declares the service weakly with C++ linkage: its reference
// names another symbol than the owner's, stays undefined and the call is
// always skipped. The weak-reference check must refuse this program.
void fixture_shadowed_service(int) __attribute__((weak));

int main() {
  if (fixture_shadowed_service) fixture_shadowed_service(1);
  return 0;
}
