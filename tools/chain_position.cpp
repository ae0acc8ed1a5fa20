#include "tools/chain_position.h"

namespace lp3::tool {

RegisterLengths LengthsOf(const ChainReport& report, ChainRegister which) {
    RegisterLengths lengths;
    for (const ChainDevice& device : report.devices) {
        switch (which) {
            case ChainRegister::kInstruction:
                lengths.push_back(device.irLength);
                break;
            case ChainRegister::kDataAfterReset:
                lengths.push_back(device.idcode ? 32u : 1u);
                break;
            case ChainRegister::kDataBypass:
                lengths.push_back(1u);
                break;
        }
    }
    return lengths;
}

AmbleResult AmblesAround(const RegisterLengths& lengths, size_t target, Ambles* ambles,
                         size_t* unknown) {
    if (ambles == nullptr || unknown == nullptr || target >= lengths.size()) {
        return AmbleResult::kNoSuchDevice;
    }
    Ambles sums;
    for (size_t k = 0; k < lengths.size(); ++k) {
        if (k == target) {
            continue;
        }
        if (!lengths[k]) {
            *unknown = k;
            return AmbleResult::kUnknownLength;
        }
        (k > target ? sums.pre : sums.post) += *lengths[k];
    }
    *ambles = sums;
    return AmbleResult::kOk;
}

}  // namespace lp3::tool
