#include "sim/device.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "sim/board_config.h"
#include "sim/bridge.h"

namespace lp3::sim {

namespace {

// Ten seconds: far beyond any reply deadline of the component.
constexpr uint64_t kMaxLinkMicros = 10000000;

std::string Trim(std::string_view text) {
    size_t a = 0;
    size_t b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])) != 0) {
        ++a;
    }
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])) != 0) {
        --b;
    }
    return std::string(text.substr(a, b - a));
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

bool ParseNumber(const std::string& text, uint64_t limit, uint64_t* value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || n > limit || text[0] == '-') {
        return false;
    }
    *value = n;
    return true;
}

bool ApplyKey(const std::string& key, const std::string& value, DeviceSpec* spec) {
    uint64_t n = 0;
    if (key == "SIM.SERIAL") {
        // The node's serial field holds 15 characters and the channel letter.
        spec->serial = value;
        return !value.empty() && value.size() <= 14;
    }
    if (key == "SIM.DESCRIPTION") {
        spec->description = value;
        return value.size() <= 61;
    }
    if (key == "SIM.VID" || key == "SIM.PID") {
        if (!ParseNumber(value, 0xFFFF, &n)) {
            return false;
        }
        (key == "SIM.VID" ? spec->vid : spec->pid) = static_cast<uint16_t>(n);
        return true;
    }
    if (key == "SIM.DEVICE_TYPE") {
        if (!ParseNumber(value, UINT32_MAX, &n)) {
            return false;
        }
        spec->type = static_cast<uint32_t>(n);
        return true;
    }
    if (key == "SIM.USB_LATENCY_US" || key == "SIM.USB_JITTER_US") {
        if (!ParseNumber(value, kMaxLinkMicros, &n)) {
            return false;
        }
        (key == "SIM.USB_LATENCY_US" ? spec->usbDelayNanos : spec->usbJitterNanos) = n * 1000;
        return true;
    }
    if (key == "SIM.PRESENT") {
        if (!ParseNumber(value, 1, &n)) {
            return false;
        }
        spec->present = n == 1;
        return true;
    }
    return true;  // the hardware model's key
}

}  // namespace

bool ParseDeviceSpec(const std::string& text, DeviceSpec* spec, std::string* error) {
    if (spec == nullptr) {
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string_view content = std::string_view(line).substr(0, line.find('#'));
        const size_t equals = content.find('=');
        if (Trim(content).empty() || equals == std::string_view::npos) {
            continue;
        }
        const std::string key = Upper(Trim(content.substr(0, equals)));
        const std::string value = Trim(content.substr(equals + 1));
        if (!ApplyKey(key, value, spec)) {
            if (error != nullptr) {
                *error = "line " + std::to_string(number) + ": bad value for " + key;
            }
            return false;
        }
    }
    return true;
}

bool ReadBoardFile(const char* path, std::string* text, std::string* error) {
    std::ifstream file(path == nullptr ? "" : path, std::ios::binary);
    if (!file) {
        if (error != nullptr) {
            *error = std::string("cannot read board file ") + (path == nullptr ? "(null)" : path);
        }
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    *text = content.str();
    return true;
}

bool CheckBoard(const std::string& text, std::string* error) {
    DeviceSpec spec;
    BoardConfig board;
    return ParseDeviceSpec(text, &spec, error) && ParseBoardConfig(text, &board, error);
}

bool AddBoard(World& world, const std::string& text, std::string* error, size_t* device) {
    DeviceSpec spec;
    if (!ParseDeviceSpec(text, &spec, error)) {
        return false;
    }
    BoardConfig board;
    if (!ParseBoardConfig(text, &board, error)) {
        return false;
    }
    // The device type is one key for both: the node reports what the
    // bridge model is.
    spec.type = board.deviceType;
    const size_t index = world.AddDevice(spec, std::make_unique<Bridge>(board));
    if (device != nullptr) {
        *device = index;
    }
    return true;
}

}  // namespace lp3::sim
