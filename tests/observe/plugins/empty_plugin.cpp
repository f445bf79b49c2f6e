// A shared library without the plug-in entry points: the loader refuses it.
extern "C" {
__attribute__((visibility("default"))) int not_a_plugin = 1;
}
