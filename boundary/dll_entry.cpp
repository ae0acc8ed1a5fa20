// The library's entry point on Windows. The component's only per-thread
// state is a count of the creations running on the thread, which needs no
// set-up or clean-up, so the host's threads starting and ending need not
// call into it.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
