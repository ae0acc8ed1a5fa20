// The trace decoder over any text: lines of every shape, commands and
// answers cut anywhere, answers that pair with nothing. It must not crash,
// must keep every line as it was given, and must stay within bounded time
// and memory whatever the counts in the bytes say.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/trace_decode.h"

namespace {

void Expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_trace_decode: %s\n", what);
        std::abort();
    }
}

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    lp3::tool::TraceDecoder decoder;
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        out.clear();
        lp3::tool::DecodeTraceLine(&decoder, line, &out);
        const std::string_view kept = Trimmed(line);
        Expect(out.compare(0, kept.size(), kept) == 0 && out.size() > kept.size() &&
                   out[kept.size()] == '\n',
               "a line is not kept as it was given");
        at = end + 1;
    }
    out.clear();
    lp3::tool::FinishTrace(&decoder, &out);
    return 0;
}
