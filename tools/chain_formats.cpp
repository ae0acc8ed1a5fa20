#include "tools/chain_formats.h"

#include <cstdio>

#include "tools/chain_decode.h"

namespace lp3::tool {

namespace {

std::string HexText(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Built in one buffer: GCC 12's -O3 misreads a literal prepended to a
// temporary string as an overlapping copy (-Wrestrict).
std::string Quoted(uint32_t value, int digits) {
    char text[20];
    std::snprintf(text, sizeof text, "\"0x%0*X\"", digits, value);
    return text;
}

std::string IdcodeJson(uint32_t idcode) {
    const IdcodeFields f = DecodeIdcode(idcode);
    const char* maker = ManufacturerName(f.manufacturer);
    return "\"idcode\": " + Quoted(idcode, 8) + ", \"valid\": " + (f.valid ? "true" : "false") +
           ", \"version\": " + std::to_string(f.version) + ", \"part\": " + Quoted(f.part, 4) +
           ", \"manufacturer\": {\"id\": " + Quoted(f.manufacturer, 3) +
           ", \"bank\": " + std::to_string(f.bank) + ", \"code\": " + Quoted(f.code, 2) +
           ", \"name\": " + (maker == nullptr ? std::string("null") : JsonString(maker)) + "}";
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string ChainJson(const ChainReport& report) {
    std::string text = "{\n  \"order\": \"devices[0] is nearest the probe's TDI\",\n";
    if (!report.problem.empty()) {
        text += "  \"problem\": " + JsonString(report.problem) + ",\n";
        if (report.lateBits) {
            text += "  \"late_bits\": " + std::to_string(*report.lateBits) + ",\n";
        }
        return text + "  \"devices\": []\n}\n";
    }
    const size_t count = report.devices.size();
    text += "  \"manufacturer_list\": " + JsonString(ManufacturerListRevision()) + ",\n";
    text += "  \"ir_total\": " + std::to_string(report.irTotal) + ",\n  \"devices\": [";
    for (size_t k = 0; k < count; ++k) {
        const ChainDevice& device = report.devices[k];
        text += std::string(k == 0 ? "\n" : ",\n") + "    {\"index\": " + std::to_string(k) +
                ", \"from_tdo\": " + std::to_string(count - 1 - k) + ", ";
        text += device.idcode ? IdcodeJson(*device.idcode)
                              : std::string("\"idcode\": null, \"manufacturer\": null");
        text += ", \"ir_length\": " +
                (device.irLength ? std::to_string(*device.irLength) : std::string("null")) + "}";
    }
    return text + (count == 0 ? "]\n}\n" : "\n  ]\n}\n");
}

std::string ChainOpenocd(const ChainReport& report) {
    if (!report.problem.empty()) {
        return "# scan chain not readable: " + report.problem + "\n";
    }
    std::string text =
        "# Scan chain as read by jsc-host. Declared nearest the probe's TDO first, as\n"
        "# OpenOCD numbers taps; jsc-host numbers them from TDI (its device N below).\n";
    const size_t count = report.devices.size();
    for (size_t from = 0; from < count; ++from) {
        const size_t k = count - 1 - from;
        const ChainDevice& device = report.devices[k];
        const std::string name = "dev" + std::to_string(k);
        std::string line = "jtag newtap " + name + " tap -irlen " +
                           (device.irLength ? std::to_string(*device.irLength) : "?");
        if (device.idcode) {
            line += " -expected-id " + HexText(*device.idcode, 8);
        }
        const char* maker =
            device.idcode ? ManufacturerName(DecodeIdcode(*device.idcode).manufacturer) : nullptr;
        std::string note = "jsc-host device " + std::to_string(k);
        note += device.idcode ? (maker != nullptr ? std::string(", ") + maker : std::string())
                              : std::string(", no IDCODE");
        if (!device.irLength) {
            text += "# " + line + "  ;# " + note + ": IR length not known, give -irlen\n";
            continue;
        }
        text += line + "  ;# " + note + "\n";
    }
    return text;
}

}  // namespace lp3::tool
