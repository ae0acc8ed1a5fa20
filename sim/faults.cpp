#include "sim/faults.h"

#include <algorithm>

namespace lp3::sim {

void FailCall(Faults& faults, Call call, uint32_t nth, bool sticky, FT_STATUS status) {
    CallFault fault;
    fault.call = call;
    fault.nth = std::max<uint32_t>(nth, 1);
    fault.sticky = sticky;
    fault.status = status == FT_OK ? FT_IO_ERROR : status;
    faults.calls.push_back(fault);
}

void ClearFaults(Faults& faults) {
    faults = Faults{};
}

FT_STATUS CheckCall(Faults& faults, Call call) {
    FT_STATUS answer = FT_OK;
    for (auto it = faults.calls.begin(); it != faults.calls.end();) {
        if (it->call != call) {
            ++it;
            continue;
        }
        ++it->seen;
        const bool hit = it->sticky ? it->seen >= it->nth : it->seen == it->nth;
        if (hit && answer == FT_OK) {
            answer = it->status;
        }
        if (!it->sticky && it->seen >= it->nth) {
            it = faults.calls.erase(it);
        } else {
            ++it;
        }
    }
    return answer;
}

uint32_t TakeWriteLimit(Faults& faults, uint32_t count) {
    if (!faults.shortWrite) {
        return count;
    }
    const uint32_t limit = std::min(count, *faults.shortWrite);
    faults.shortWrite.reset();
    return limit;
}

uint32_t TakeReadLimit(Faults& faults, uint32_t count) {
    if (!faults.shortRead) {
        return count;
    }
    const uint32_t limit = std::min(count, *faults.shortRead);
    faults.shortRead.reset();
    return limit;
}

uint32_t TakeDroppedAnswers(Faults& faults, uint32_t n) {
    const uint32_t dropped = std::min(n, faults.dropAnswerBytes);
    faults.dropAnswerBytes -= dropped;
    return dropped;
}

void LateAnswer(Faults& faults, uint32_t nth, uint64_t lateNanos) {
    TransferFault fault;
    fault.nth = std::max<uint32_t>(nth, 1);
    fault.lateNanos = lateNanos;
    faults.transfers.push_back(fault);
}

void SplitAnswer(Faults& faults, uint32_t nth, uint32_t firstBytes, uint64_t laterNanos) {
    TransferFault fault;
    fault.nth = std::max<uint32_t>(nth, 1);
    fault.lateNanos = laterNanos;
    fault.splitAfter = firstBytes;
    faults.transfers.push_back(fault);
}

TransferPlan TakeTransferFault(Faults& faults) {
    TransferPlan plan;
    bool planned = false;
    for (auto it = faults.transfers.begin(); it != faults.transfers.end();) {
        ++it->seen;
        if (it->seen < it->nth) {
            ++it;
            continue;
        }
        // Two faults on one transfer: the first armed wins, both are spent.
        if (!planned) {
            plan.lateNanos = it->lateNanos;
            plan.splitAfter = it->splitAfter;
            planned = true;
        }
        it = faults.transfers.erase(it);
    }
    return plan;
}

}  // namespace lp3::sim
