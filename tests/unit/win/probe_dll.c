/* A tiny DLL for the binding tests: one export, copied into a scratch folder. */
__declspec(dllexport) int QobProbeExport(void) { return 42; }
