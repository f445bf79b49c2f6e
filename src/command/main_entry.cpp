// The program's entry: everything happens in the command language's start-up.
extern "C" int pelko_main(int argc, char** argv);

int main(int argc, char** argv) { return pelko_main(argc, argv); }
