// A library under an .exe name: it verifies once signed, but the shell
// cannot start it, which gives the launch a shell error code.
extern "C" __declspec(dllexport) int VdNotAProgram() { return 0; }
