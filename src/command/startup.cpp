// Start-up of the program: Tcl's interactive main loop with our application
// initialisation. (Grows into the full option handling and start-up script
// search.)
#include <tcl.h>

static int Quendalor_AppInit(Tcl_Interp *interp)
{
    if (Tcl_Init(interp) == TCL_ERROR)
        return TCL_ERROR;
    Tcl_SetVar(interp, "tcl_prompt1", "puts -nonewline \"quendalor % \"", TCL_GLOBAL_ONLY);
    return TCL_OK;
}

extern "C" int pelko_main(int argc, char **argv)
{
    Tcl_Main(argc, argv, Quendalor_AppInit);
    return 0;
}
