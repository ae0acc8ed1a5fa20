// An in-memory host for tests: a settings store (key -> text) behind the
// host property interface, with a log of the calls it receives, failure
// injection per operation and key, control of the two scopes and of the
// chain-device answers.
//
//   lp3::test::TestHost host;
//   host.Set("ORBEX.TCLK_PROGRAM", "specific");
//   LoadTclkSettings(host.Context(), host.Interface(), &record);
//
// The host's own rules (a real host may differ; the component must not
// rely on more than a zero status):
// - Keys are matched exactly (case-sensitive). FindProperty answers a
//   property for every key, present or not, so that the value operations
//   can be logged and failed by key; it answers kStatusWrongScope for any
//   scope but the configuration scope, and kStatusBadKey when the key
//   length does not agree with the terminated key.
// - GetPropertyText: the stored text and its length (see SetRawText for a
//   text whose reported length disagrees with its terminator).
// - GetPropertyU32: decimal or 0x/0X hexadecimal digits, the whole text,
//   within 32 bits; GetPropertyU8 likewise within 8 bits. GetPropertyI32:
//   an optional + or - sign, then decimal or 0x hexadecimal, within the
//   signed 32-bit range. A text that does not follow these rules answers
//   kStatusNotNumber and leaves the output untouched.
// - GetPropertyBool: true/false/1/0/yes/no, in any letter case, giving 1 or
//   0; anything else answers kStatusNotNumber.
// - A property whose key is absent: by default the value operations answer
//   0 with an empty text or the value 0 (as a host with defaults would);
//   SetAbsentStatus makes them answer a failure instead.
// - Unknown property values answer kStatusUnknownProperty; the host slots
//   the component does not use answer kStatusUnusedSlot.
// - Every text handed out stays valid for the host's lifetime, also after
//   Set replaces or Remove drops its key.
// - Scopes: base 1, configuration 2, configuration exists.
// - Chain devices: none by default.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linkport3.h"

namespace lp3::test {

enum class HostOp : uint8_t {
    QueryBaseScope,
    QueryConfigScope,
    FindProperty,
    GetPropertyText,
    GetPropertyU32,
    GetPropertyI32,
    GetPropertyBool,
    GetPropertyU8,
    FindChainDevice,
    DescribeChainDevice,
};

// Host statuses; all are failures (non-zero) chosen by this host.
inline constexpr int32_t kStatusAbsent = 1;
inline constexpr int32_t kStatusNotNumber = 2;
inline constexpr int32_t kStatusUnknownProperty = 3;
inline constexpr int32_t kStatusWrongScope = 4;
inline constexpr int32_t kStatusBadKey = 5;
inline constexpr int32_t kStatusUnusedSlot = 6;

struct HostCall {
    HostOp op;
    std::string key;      // FindProperty: the key; value operations: the property's key
    uint32_t scope = 0;   // FindProperty: the scope asked
    uint32_t arg = 0;     // FindChainDevice: the index; DescribeChainDevice: the device
    uint32_t preset = 0;  // FindChainDevice: none on entry; DescribeChainDevice: out3 on entry
};

struct ChainDeviceAnswer {
    bool present = false;  // FindChainDevice clears none and gives device
    uint32_t device = 0;
    int32_t findStatus = 0;  // answered by FindChainDevice (outputs written anyway)
    int32_t describeStatus = 0;
    std::string typeName;  // sixth output of DescribeChainDevice
    bool nullTypeName = false;
};

class TestHost {
public:
    TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const JSC_HostPropertyInterface* Interface() const { return &table_; }
    void* Context() { return this; }

    // --- the settings store
    void Set(std::string_view key, std::string_view text);
    void Remove(std::string_view key);
    // Stores bytes (may hold NULs; a terminator is added after them) that the
    // host reports with the given length, or a null text pointer.
    void SetRawText(std::string_view key, std::string_view bytes, uint64_t reportedLength);
    void SetNullText(std::string_view key, uint64_t reportedLength);
    // Lines "KEY = value"; blanks around key and value are dropped, empty
    // lines and lines starting with '#' are skipped. False (with nothing of
    // the bad line stored) when a line has no '=' or an empty key.
    [[nodiscard]] bool LoadBoard(std::string_view lines);

    // --- scopes
    void SetScopes(uint32_t base, uint32_t config, bool exists);
    void SetNoConfiguration() { exists_ = false; }
    void SetEqualScopes() { configScope_ = baseScope_; }

    // --- failures
    // Every call of the operation answers status (outputs untouched).
    void Fail(HostOp op, int32_t status);
    // Calls of the operation for this key answer status (FindProperty: the
    // lookup of the key; value operations: the key's property).
    void Fail(HostOp op, std::string_view key, int32_t status);
    void SetAbsentStatus(int32_t status) { absentStatus_ = status; }

    // --- re-entry
    // Called with every call's operation and key (empty for the scope and
    // chain calls) before the call is answered: a host that calls back into
    // the component from inside one of its own operations.
    std::function<void(HostOp op, const std::string& key)> onCall;

    // --- chain devices
    void SetChainDevice(const ChainDeviceAnswer& answer) { chain_ = answer; }

    // --- the call log
    const std::vector<HostCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Keys asked with FindProperty, in order.
    std::vector<std::string> LookedUpKeys() const;
    bool WasLookedUp(std::string_view key) const;
    // Calls of op (for the key, when one is given).
    size_t CountCalls(HostOp op, std::string_view key = {}) const;

    // Entry points; public so that the table can reach them.
    struct Entries;

private:
    struct Text {
        const char* data;  // into pool_, or null
        uint64_t length;
    };

    [[nodiscard]] int32_t Injected(HostOp op, const std::string& key) const;
    [[nodiscard]] uint64_t PropertyFor(const std::string& key);
    [[nodiscard]] const std::string* KeyOf(uint64_t property) const;
    [[nodiscard]] const Text* TextOf(const std::string& key) const;
    [[nodiscard]] int32_t ValueText(uint64_t property, HostOp op, const Text** text, bool* absent);
    const char* Keep(std::string_view bytes);

    JSC_HostPropertyInterface table_{};
    std::deque<std::string> pool_;  // every text ever handed out
    std::map<std::string, Text, std::less<>> store_;
    std::vector<std::string> properties_;  // property value - 1 -> key
    std::map<std::pair<HostOp, std::string>, int32_t> failures_;
    std::vector<HostCall> calls_;
    ChainDeviceAnswer chain_;
    uint32_t baseScope_ = 1;
    uint32_t configScope_ = 2;
    bool exists_ = true;
    int32_t absentStatus_ = 0;
};

}  // namespace lp3::test
