// The owner of a service, with C linkage.
extern "C" void fixture_shadowed_service(int) {}
