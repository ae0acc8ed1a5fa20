#include "tools/run_file.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <streambuf>

#include "tools/commands.h"
#include "tools/session.h"

namespace lp3::tool {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lines of the text: LF, CR LF and CR each end one.
std::vector<std::string_view> SplitLines(std::string_view text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// The words of one line before its comment, with their columns.
bool SplitWords(std::string_view line, size_t number, FileLine* out, FileProblem* problem) {
    std::vector<std::string> words;
    std::vector<size_t> columns;
    size_t i = 0;
    while (i < line.size() && line[i] != '#') {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            *problem = FileProblem{number, i + 1, "a control character"};
            return false;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#' &&
               static_cast<unsigned char>(line[i]) >= 0x20 && line[i] != 0x7F) {
            ++i;
        }
        words.emplace_back(line.substr(start, i - start));
        columns.push_back(start + 1);
    }
    out->number = number;
    if (!words.empty()) {
        out->name = words.front();
        out->nameColumn = columns.front();
        out->args.assign(words.begin() + 1, words.end());
        out->columns.assign(columns.begin() + 1, columns.end());
    }
    return true;
}

size_t ColumnOf(const FileLine& line, size_t word) {
    return word < line.columns.size() ? line.columns[word] : line.nameColumn;
}

FileProblem ProblemAt(const FileLine& line, size_t word, const std::string& message) {
    return FileProblem{line.number, ColumnOf(line, word), line.name + ": " + message};
}

// "10ms", "1.5s", "250us": a duration of at most an hour.
bool ParseDuration(std::string_view text, uint64_t* micros) {
    static constexpr std::pair<std::string_view, double> kUnits[] = {
        {"us", 1.0}, {"ms", 1e3}, {"s", 1e6}};
    size_t digits = 0;
    while (digits < text.size() &&
           ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.')) {
        ++digits;
    }
    const std::string number(text.substr(0, digits));
    if (number.empty() || number.find_first_of("0123456789") == std::string::npos ||
        number.find('.') != number.rfind('.')) {
        return false;
    }
    for (const auto& [unit, scale] : kUnits) {
        if (text.substr(digits) == unit) {
            // strtod gives infinity or zero beyond the doubles, never an exception.
            const double value = std::strtod(number.c_str(), nullptr) * scale;
            if (value > static_cast<double>(kMaxSleepMicros)) {
                return false;
            }
            *micros = static_cast<uint64_t>(value + 0.5);
            return true;
        }
    }
    return false;
}

// A word of a line with its column.
struct Word {
    std::string text;
    size_t column = 0;
};

Word WordOf(const FileLine& line, size_t k) {
    return Word{line.args[k], line.columns[k]};
}

// The expected bits and their mask for a capture of `bits` bits.
bool ExpectationOf(const FileLine& line, const Word& value, const std::optional<Word>& mask,
                   uint32_t bits, Expectation* out, FileProblem* problem) {
    Expectation expectation;
    const std::string fit =
        " must be hexadecimal digits that fit in the " + std::to_string(bits) + "-bit capture";
    if (!BitsFromHex(value.text, bits, &expectation.value)) {
        *problem = FileProblem{line.number, value.column, line.name + ": the expected value" + fit};
        return false;
    }
    expectation.mask = Repeat(1, bits);
    if (mask && !BitsFromHex(mask->text, bits, &expectation.mask)) {
        *problem = FileProblem{line.number, mask->column, line.name + ": the mask" + fit};
        return false;
    }
    *out = std::move(expectation);
    return true;
}

// A scan line's --expect HEX and --mask HEX.
struct ScanCheck {
    std::optional<Word> expect;
    std::optional<Word> mask;
    size_t maskOption = 0;  // the column of --mask
};

// Takes --expect and --mask out of the line's words.
bool TakeScanCheck(FileLine* line, ScanCheck* check, FileProblem* problem) {
    std::vector<std::string> args;
    std::vector<size_t> columns;
    for (size_t k = 0; k < line->args.size(); ++k) {
        const std::string& word = line->args[k];
        if (word != "--expect" && word != "--mask") {
            args.push_back(word);
            columns.push_back(line->columns[k]);
            continue;
        }
        if (line->name != "ir" && line->name != "dr") {
            *problem = ProblemAt(*line, k, word + " goes only on a scan (ir or dr)");
            return false;
        }
        std::optional<Word>& slot = word == "--expect" ? check->expect : check->mask;
        if (slot) {
            *problem = ProblemAt(*line, k, word + " is given twice");
            return false;
        }
        if (k + 1 >= line->args.size()) {
            *problem = ProblemAt(*line, k, word + " needs a value");
            return false;
        }
        if (word == "--mask") {
            check->maskOption = line->columns[k];
        }
        slot = WordOf(*line, ++k);
    }
    if (check->mask && !check->expect) {
        *problem =
            FileProblem{line->number, check->maskOption, line->name + ": --mask needs --expect"};
        return false;
    }
    line->args = std::move(args);
    line->columns = std::move(columns);
    return true;
}

// expect HEX [mask HEX] after a scan of `bits` bits (0: no scan before).
bool ParseExpectLine(FileLine* line, uint32_t bits, FileProblem* problem) {
    const size_t count = line->args.size();
    if (count != 1 && !(count == 3 && line->args[1] == "mask")) {
        *problem = ProblemAt(*line, count == 0 || count == 2 ? kNoWord : 1,
                             "expected HEX or HEX mask HEX");
        return false;
    }
    if (bits == 0) {
        *problem = ProblemAt(*line, kNoWord, "no scan before it to check");
        return false;
    }
    std::optional<Word> mask;
    if (count == 3) {
        mask = WordOf(*line, 2);
    }
    Expectation expectation;
    if (!ExpectationOf(*line, WordOf(*line, 0), mask, bits, &expectation, problem)) {
        return false;
    }
    line->expect = std::move(expectation);
    return true;
}

bool ParseSleepLine(FileLine* line, FileProblem* problem) {
    if (line->args.size() != 1) {
        *problem = ProblemAt(*line, line->args.empty() ? kNoWord : 1, "expected one DURATION");
        return false;
    }
    if (!ParseDuration(line->args[0], &line->sleepMicros)) {
        *problem = ProblemAt(*line, 0,
                             "DURATION must be a number with us, ms or s (10ms, 1.5s), at most "
                             "3600s");
        return false;
    }
    return true;
}

// A session command's words checked by the command itself, nothing sent;
// bits becomes the length of a scan's capture.
bool CheckSessionLine(FileLine* line, uint32_t* bits, FileProblem* problem) {
    ScanCheck check;
    if (!TakeScanCheck(line, &check, problem)) {
        return false;
    }
    Session unopened;
    ChainView unread;
    std::ostream nowhere(nullptr);
    CommandNote note;
    CommandRefusal refusal;
    if (RunSessionCommandWords(line->name, line->args, unopened, unread, true, nowhere, nullptr,
                               &note, &refusal) != CommandOutcome::kDone) {
        *problem = ProblemAt(*line, refusal.word, refusal.message);
        return false;
    }
    line->needsChain = note.needsChain;
    if (note.scan) {
        *bits = note.bits;
    }
    if (check.expect) {
        Expectation expectation;
        if (!ExpectationOf(*line, *check.expect, check.mask, note.bits, &expectation, problem)) {
            return false;
        }
        line->expect = std::move(expectation);
    }
    return true;
}

const char* const kFileCommands =
    "a command file takes chain, ir, dr, clock, reset, faults, feature, sleep and expect";

}  // namespace

bool ParseCommandFile(std::string_view text, CommandFile* file, FileProblem* problem) {
    if (file == nullptr || problem == nullptr) {
        return false;
    }
    std::vector<FileLine> lines;
    uint32_t lastScanBits = 0;
    std::optional<size_t> lastScan;  // among lines
    const std::vector<std::string_view> raw = SplitLines(text);
    for (size_t k = 0; k < raw.size(); ++k) {
        FileLine line;
        if (!SplitWords(raw[k], k + 1, &line, problem)) {
            return false;
        }
        if (line.name.empty()) {
            continue;
        }
        if (lines.size() == kMaxCommandLines) {
            *problem = FileProblem{
                line.number, line.nameColumn,
                "more than " + std::to_string(kMaxCommandLines) + " commands in one file"};
            return false;
        }
        bool ok = true;
        if (line.name == "expect") {
            ok = ParseExpectLine(&line, lastScanBits, problem);
        } else if (line.name == "sleep") {
            ok = ParseSleepLine(&line, problem);
        } else if (IsSessionCommand(line.name)) {
            ok = CheckSessionLine(&line, &lastScanBits, problem);
        } else {
            *problem = FileProblem{line.number, line.nameColumn,
                                   "unknown command " + line.name + "; " + kFileCommands};
            ok = false;
        }
        if (!ok) {
            return false;
        }
        if (line.name == "ir" || line.name == "dr") {
            lastScan = lines.size();
            line.checked = line.expect.has_value();
        } else if (line.name == "expect") {
            lines[*lastScan].checked = true;
        }
        lines.push_back(std::move(line));
    }
    file->lines = std::move(lines);
    return true;
}

int LoadCommandFile(const std::vector<std::string>& words, std::istream& in, CommandFile* file,
                    std::ostream& err) {
    std::vector<std::string> args;
    bool checkEach = false;
    for (const std::string& word : words) {
        if (word == "--check-each") {
            checkEach = true;
        } else {
            args.push_back(word);
        }
    }
    if (args.size() != 1) {
        err << "jsc-host: run takes one FILE (- for standard input) and --check-each\n";
        return 2;
    }
    const bool standardInput = args[0] == "-";
    std::ifstream opened;
    if (!standardInput) {
        opened.open(args[0], std::ios::binary);
        if (!opened) {
            err << "jsc-host: run: cannot open " << args[0] << "\n";
            return 1;
        }
    }
    std::istream& source = standardInput ? in : opened;
    std::string text;
    char buffer[65536];
    while (source.read(buffer, sizeof buffer) || source.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(source.gcount()));
        if (text.size() > kMaxCommandFileBytes) {
            err << "jsc-host: run: " << args[0] << " is longer than "
                << (kMaxCommandFileBytes >> 20) << " MiB\n";
            return 1;
        }
    }
    if (source.bad()) {
        err << "jsc-host: run: cannot read " << args[0] << "\n";
        return 1;
    }
    file->name = standardInput ? "standard input" : args[0];
    file->checkEach = checkEach;
    FileProblem problem;
    if (!ParseCommandFile(text, file, &problem)) {
        err << "jsc-host: run: " << file->name << ": line " << problem.line << ", column "
            << problem.column << ": " << problem.message << "\n";
        return 2;
    }
    return 0;
}

namespace {

// Puts the prefix before every line written through it.
class PrefixedLines : public std::streambuf {
public:
    explicit PrefixedLines(std::ostream& to) : to_(to) {}
    void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) {
            return traits_type::not_eof(c);
        }
        if (lineStart_) {
            to_ << prefix_;
        }
        to_.put(static_cast<char>(c));
        lineStart_ = c == '\n';
        return c;
    }

private:
    std::ostream& to_;
    std::string prefix_;
    bool lineStart_ = true;
};

bool Matches(const Bits& capture, const Expectation& expectation) {
    for (size_t i = 0; i < capture.size(); ++i) {
        if (expectation.mask[i] != 0 && capture[i] != expectation.value[i]) {
            return false;
        }
    }
    return true;
}

// A scan whose capture comes with the batch, and the expect lines after it
// that check it.
struct LateScan {
    const FileLine* line = nullptr;
    bool in = false;
    std::vector<const FileLine*> checks;
};

// What runs the lines: the session, the chain as read, where to print.
struct FileRun {
    const CommandFile& file;
    Session& session;
    ChainView& chain;
    Failure* failure;
    const PassTime& passTime;
    std::ostream& err;
    PrefixedLines& lines;
    std::ostream& out;
    CaptureBatch& batch;
    Bits capture;                    // the last scan's
    std::shared_ptr<LateScan> late;  // the last scan, while its capture is queued
    size_t met = 0;
};

std::string Where(const FileRun& run, const FileLine& line) {
    return "jsc-host: run: " + run.file.name + ": line " + std::to_string(line.number);
}

bool CheckCapture(FileRun& run, const FileLine& line) {
    const Expectation& expected = *line.expect;
    if (Matches(run.capture, expected)) {
        ++run.met;
        return true;
    }
    run.err << Where(run, line) << ": the capture does not match: expected "
            << HexFromBits(expected.value) << ", captured " << HexFromBits(run.capture) << ", mask "
            << HexFromBits(expected.mask) << "\n";
    return false;
}

// Reads the chain when a line from `from` on needs it; false when it cannot be.
bool ChainForLinesFrom(FileRun& run, size_t from) {
    bool needed = false;
    for (size_t k = from; k < run.file.lines.size(); ++k) {
        needed = needed || run.file.lines[k].needsChain;
    }
    const ChainReport* report = nullptr;
    return !needed || KnownChain(run.session, &run.chain, &report, run.failure) == JSC_OK;
}

// Says why the batch stopped the run: a check says so itself.
bool BatchStopped(FileRun& run) {
    const CaptureStop& stop = run.batch.Stop();
    if (stop.status != JSC_OK) {
        run.err << "jsc-host: run: " << run.file.name << ": line " << stop.place.line << ": "
                << stop.place.what << " failed\n";
    }
    return false;
}

// Checks the queued captures; false when one stops the run.
bool Settle(FileRun& run) {
    return run.batch.Settle() || BatchStopped(run);
}

// A checked scan's capture came in: its line is printed and its checks made.
bool Arrived(FileRun& run, LateScan& scan, const Bits& capture, const std::string& printed) {
    scan.in = true;
    run.lines.SetPrefix(std::to_string(scan.line->number) + ": ");
    run.out << printed;
    run.capture = capture;
    if (scan.line->expect && !CheckCapture(run, *scan.line)) {
        return false;
    }
    for (const FileLine* check : scan.checks) {
        if (!CheckCapture(run, *check)) {
            return false;
        }
    }
    return true;
}

// The scan's capture may wait for the batch: it is checked, and the chain
// it addresses is known.
bool MayQueue(const FileRun& run, const FileLine& line) {
    return line.checked && !run.file.checkEach && run.batch.Defers() &&
           (!line.needsChain || run.chain.report.has_value());
}

// An expect line checks the last scan's capture, now or when it comes in.
bool ExpectLine(FileRun& run, const FileLine& line) {
    if (run.late && !run.late->in) {
        run.late->checks.push_back(&line);
        return true;
    }
    return CheckCapture(run, line);
}

// One line; false stops the run.
bool RunLine(FileRun& run, size_t index) {
    const FileLine& line = run.file.lines[index];
    if (line.name == "expect") {
        return ExpectLine(run, line);
    }
    const bool queue = MayQueue(run, line);
    if (!queue && !Settle(run)) {
        return false;
    }
    run.lines.SetPrefix(std::to_string(line.number) + ": ");
    if (line.name == "sleep") {
        run.passTime(line.sleepMicros);
        return true;
    }
    CommandNote note;
    std::shared_ptr<LateScan> scan;
    if (queue) {
        scan = std::make_shared<LateScan>();
        scan->line = &line;
        auto late = std::make_shared<LateCapture>();
        late->place = CapturePlace{static_cast<uint32_t>(line.number), line.name};
        late->arrived = [&run, scan](const Bits& capture, const std::string& printed) {
            return Arrived(run, *scan, capture, printed);
        };
        note.late = std::move(late);
    }
    CommandRefusal refusal;
    switch (RunSessionCommandWords(line.name, line.args, run.session, run.chain, false, run.out,
                                   run.failure, &note, &refusal)) {
        case CommandOutcome::kDone:
            break;
        case CommandOutcome::kRefused:
            // The queued captures come before this line.
            if (!Settle(run)) {
                return false;
            }
            if (!refusal.message.empty()) {
                run.err << Where(run, line) << ", column " << ColumnOf(line, refusal.word) << ": "
                        << line.name << ": " << refusal.message << "\n";
            }
            return false;
        case CommandOutcome::kFailed:
            if (!Settle(run)) {
                return false;
            }
            run.err << Where(run, line) << ": " << line.name << " failed\n";
            return false;
    }
    if (note.queued) {
        run.late = std::move(scan);
        return true;
    }
    if (note.scan) {
        run.late.reset();
        run.capture = std::move(note.capture);
    }
    if (line.expect && !CheckCapture(run, line)) {
        return false;
    }
    // A reset leaves the chain to be read again, before the lines that need it.
    if (line.name == "reset" && !ChainForLinesFrom(run, index + 1)) {
        run.err << Where(run, line) << ": the chain could not be read again after the reset\n";
        return false;
    }
    return true;
}

// The lines that address devices checked against the chain as read.
bool CheckAgainstChain(FileRun& run) {
    for (const FileLine& line : run.file.lines) {
        if (!line.needsChain) {
            continue;
        }
        std::ostream nowhere(nullptr);
        CommandRefusal refusal;
        if (RunSessionCommandWords(line.name, line.args, run.session, run.chain, true, nowhere,
                                   run.failure, nullptr, &refusal) != CommandOutcome::kDone) {
            run.err << Where(run, line) << ", column " << ColumnOf(line, refusal.word) << ": "
                    << line.name << ": " << refusal.message << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int RunCommandFile(const CommandFile& file, const Component& component, const Board& board,
                   const Options& options, const PassTime& passTime, std::ostream& out,
                   std::ostream& err) {
    return RunInSession(
        component, board, options, err, [&](Session& session, ChainView& chain, Failure* failure) {
            PrefixedLines lines(out);
            std::ostream prefixed(&lines);
            // An output that fails stops the run as it stops a single command.
            prefixed.exceptions(out.exceptions());
            CaptureBatch batch(file.checkEach ? CaptureSync{} : DeferredSync(session, failure));
            const BatchInSession inSession(session, batch);
            FileRun run{file,  session,  chain, failure, passTime, err,
                        lines, prefixed, batch, {},      {},       0};
            if (!ChainForLinesFrom(run, 0)) {
                return 1;
            }
            if (chain.report && !chain.report->problem.empty()) {
                err << "jsc-host: run: " << file.name << ": " << FormatChain(*chain.report);
                return 1;
            }
            if (!CheckAgainstChain(run)) {
                return 2;
            }
            for (size_t k = 0; k < file.lines.size(); ++k) {
                if (!RunLine(run, k)) {
                    return 1;
                }
            }
            if (!Settle(run)) {
                return 1;
            }
            prefixed.flush();
            out << "run: " << file.lines.size() << " command" << (file.lines.size() == 1 ? "" : "s")
                << ", " << run.met << " expectation" << (run.met == 1 ? "" : "s") << " met\n";
            return 0;
        });
}

}  // namespace lp3::tool
