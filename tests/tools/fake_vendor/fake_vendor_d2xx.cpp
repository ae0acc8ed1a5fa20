// A vendor library that claims to have moved more than it was asked to:
// Read and Write report the count asked plus a surplus, the device list
// reports more nodes than the room given. It fills only what it was asked
// for, so anything past the caller's buffer is read by someone else.
#include <cstdint>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
uint32_t surplus = 0;
}

FAKE_API void fake_SetSurplus(uint32_t extra) {
    surplus = extra;
}

FAKE_API uint32_t FT_Read(void* /*handle*/, void* buffer, uint32_t count, uint32_t* got) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(0xA0 + i);
    }
    *got = count + surplus;
    return 0;
}

FAKE_API uint32_t FT_Write(void* /*handle*/, void* /*buffer*/, uint32_t count, uint32_t* put) {
    *put = count + surplus;
    return 0;
}

FAKE_API uint32_t FT_GetDeviceInfoList(void* /*nodes*/, uint32_t* count) {
    *count += surplus;
    return 0;
}
