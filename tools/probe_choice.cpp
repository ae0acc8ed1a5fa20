#include "tools/probe_choice.h"

#include <cctype>
#include <cstdio>

#include "tools/host_abi.h"

namespace lp3::tool {

namespace {

constexpr const char* kProbeMark = "VYNLITE";
constexpr size_t kDescriptionCompared = 63;

std::string IdText(uint16_t vid, uint16_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", vid, pid);
    return text;
}

bool ReadId(const Board& board, const char* key, uint16_t* field, std::string* error) {
    const BoardEntry* entry = FindBoardEntry(board, key);
    if (entry == nullptr) {
        return true;
    }
    uint32_t value = 0;
    if (!ParseU32Text(entry->value, &value) || value > 0xFFFF) {
        *error = std::string(key) + " = \"" + entry->value + "\" is not a USB identifier";
        return false;
    }
    *field = static_cast<uint16_t>(value);
    return true;
}

bool MakerDefault(const BusInterface& found) {
    return found.vid == 0x0403 && (found.pid == 0x6010 || found.pid == 0x6011);
}

bool MarkedProbe(const std::string& description) {
    std::string folded = description.substr(0, kDescriptionCompared);
    for (char& c : folded) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return folded.find(kProbeMark) != std::string::npos;
}

void Add(std::string* reasons, const std::string& reason) {
    if (!reason.empty()) {
        *reasons += (reasons->empty() ? "" : "; ") + reason;
    }
}

std::string IdReason(const BusInterface& found, const WantedProbe& wanted) {
    if (found.vid == wanted.vid && found.pid == wanted.pid) {
        return "";
    }
    std::string reason = "VID:PID " + IdText(found.vid, found.pid) + " is not the board's " +
                         IdText(wanted.vid, wanted.pid);
    if (MakerDefault(found)) {
        if (MarkedProbe(found.description)) {
            return "";
        }
        reason += std::string(" and the description has no ") + kProbeMark;
    }
    return reason;
}

std::string SerialReason(const BusInterface& found, const WantedProbe& wanted) {
    if (wanted.serial.empty() || found.serial == wanted.serial + "A") {
        return "";
    }
    if (found.serial == wanted.serial && wanted.serial.back() == 'A') {
        return "the board's serial " + wanted.serial +
               " already ends in the channel letter: the component appends A and looks for " +
               wanted.serial +
               "A (give TALV.POD_SERIAL = " + wanted.serial.substr(0, wanted.serial.size() - 1) +
               ")";
    }
    return "serial " + found.serial + " is not the board's " + wanted.serial + " + A";
}

}  // namespace

bool WantedFromBoard(const Board& board, WantedProbe* wanted, std::string* error) {
    WantedProbe made;
    if (!ReadId(board, "FTDI_FT2232.USB_VID", &made.vid, error) ||
        !ReadId(board, "FTDI_FT2232.USB_PID", &made.pid, error)) {
        return false;
    }
    if (const BoardEntry* serial = FindBoardEntry(board, "TALV.POD_SERIAL"); serial != nullptr) {
        made.serial = serial->value;
    }
    *wanted = made;
    return true;
}

std::string DescribeWanted(const WantedProbe& wanted) {
    std::string text = "VID:PID " + IdText(wanted.vid, wanted.pid) +
                       " (or 0403:6010/0403:6011 with " + kProbeMark +
                       " in the description), channel A, ";
    if (wanted.serial.empty()) {
        return text + "any serial ending in A";
    }
    return text + "serial " + wanted.serial + " + A = " + wanted.serial + "A";
}

std::string WhyNotChosen(const BusInterface& found, const WantedProbe& wanted) {
    std::string reasons;
    Add(&reasons, IdReason(found, wanted));
    if (found.serial.empty()) {
        Add(&reasons, "it lists no serial");
    } else if (found.serial.back() != 'A') {
        Add(&reasons, found.channel != 0
                          ? std::string("channel ") + found.channel + ": only channel A is taken"
                          : "its serial does not end in the channel letter A");
    }
    Add(&reasons, SerialReason(found, wanted));
    return reasons;
}

char ChannelOfListing(const std::string& serial, const std::string& description) {
    if (serial.empty() || description.size() < 2) {
        return 0;
    }
    const char letter = serial.back();
    const bool spaced = description[description.size() - 2] == ' ' && description.back() == letter;
    return spaced && letter >= 'A' && letter <= 'D' ? letter : 0;
}

std::string DescribeInterface(const BusInterface& found) {
    std::string text = IdText(found.vid, found.pid) + " channel ";
    text += found.channel != 0 ? std::string(1, found.channel) : std::string("-");
    return text + " serial \"" + found.serial + "\" description \"" + found.description + "\" " +
           found.state;
}

}  // namespace lp3::tool
