// The platform's dynamic loader, reduced to the three calls the D2XX
// binding needs.
#pragma once

namespace lp3 {

using LibraryHandle = void*;

// nullptr when the library cannot be loaded.
LibraryHandle OpenLibrary(const char* name);
// nullptr when the library or the symbol is missing.
void* FindSymbol(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

// The name under which the platform's loader finds the vendor's D2XX
// library: FTD2XX.dll on Windows, libftd2xx.so elsewhere.
const char* VendorLibraryName();

}  // namespace lp3
