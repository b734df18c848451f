/* Wine 8 has no bcryptprimitives.dll, which the Go runtime loads at start for
 * ProcessPrng (Windows 10 and later have it). This stand-in, copied into the
 * test prefix's system32, serves it from RtlGenRandom. Test set-up only. */
#include <windows.h>

BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

__declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
    while (size > 0) {
        ULONG n = size > 0x10000000 ? 0x10000000 : (ULONG)size;
        if (!SystemFunction036(data, n)) return FALSE;
        data += n;
        size -= n;
    }
    return TRUE;
}
