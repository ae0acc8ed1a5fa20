// The USB libraries a probe's bridge can go through, in the order the
// component tries them when the environment forces none, and the variable
// that forces one. The component and the host tool both read these.
#pragma once

#include <cstddef>

namespace lp3::protocol {

// LP3_USB_BACKEND=<name> forces one backend; unset or empty tries them all.
inline constexpr const char* kBackendVariable = "LP3_USB_BACKEND";

struct BackendFacts {
    const char* name;     // the variable's value that forces it
    const char* library;  // the name the loader finds the library by
    // An entry point the library is known by: a library without it is not
    // the one asked for.
    const char* knownBy;
};

#ifdef _WIN32
inline constexpr const char* kD2xxLibrary = "FTD2XX.dll";
#else
inline constexpr const char* kD2xxLibrary = "libftd2xx.so";
#endif
inline constexpr const char* kLibftdiLibrary = "libftdi1.so.2";

inline constexpr BackendFacts kD2xx{"d2xx", kD2xxLibrary, "FT_GetDeviceInfoList"};
inline constexpr BackendFacts kLibftdi{"libftdi", kLibftdiLibrary, "ftdi_usb_open_dev"};

// The vendor's library first: it reads the bus all the time.
inline constexpr const BackendFacts* kBackends[] = {&kD2xx, &kLibftdi};
inline constexpr size_t kBackendCount = sizeof kBackends / sizeof kBackends[0];

// Whether text names the backend: the names are matched without regard to
// case.
[[nodiscard]] constexpr bool Names(const char* text, const BackendFacts& backend) {
    const char* name = backend.name;
    for (; *text != '\0' && *name != '\0'; ++text, ++name) {
        const char lowered =
            *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (lowered != *name) {
            return false;
        }
    }
    return *text == *name;
}

// The backend text names, null when it names none.
[[nodiscard]] constexpr const BackendFacts* BackendNamed(const char* text) {
    for (const BackendFacts* backend : kBackends) {
        if (Names(text, *backend)) {
            return backend;
        }
    }
    return nullptr;
}

static_assert(BackendNamed("LibFTDI") == &kLibftdi && BackendNamed("d2xx ") == nullptr);

}  // namespace lp3::protocol
