/* A dynamically linked program: it needs the dynamic linker to start. */
int main(void) { return 0; }
