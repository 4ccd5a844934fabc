// Load + Validate + Disassemble of a full image in the real main window on
// Qt's offscreen platform, timed side by side with `orvane-cli disassemble` of
// the same file. The image is 0x80000 random 14-bit words written as Intel
// HEX. Prints the median and best time of each and their ratio.
//
// Then the workbench on a full image with View > Symbolic Listing on: the
// same random words, but the corpus file a877_ccs_ir_remote.hex in the
// 16F877A's 0x2000 words of program memory (random words give the analysis
// next to nothing to follow). Load + Validate + Disassemble into the symbolic
// listing, following a link (the first CALL or GOTO operand that is a link,
// as Enter does), and opening the references of the register the most
// instructions use.
//
// Then the start of the window on a real file: from starting a process to
// the symbolic listing of the corpus file a877_ccs_ir_remote.hex shown, as
// `orvane FILE.hex` with View > Symbolic Listing on opens it (the process
// loads the file, validates, disassembles and paints, then reports).
//
// Usage: orvane_gui_bench [--cli PATH] [--runs N] [--seed N] [--corpus DIR]
// (bench/gui/run builds it and runs it on the offscreen platform.)

// lib
#include "Application.h"
#include "ListingView.h"
#include "MainWindow.h"
#include "Settings.h"
#include "TestSupport.h"
#include "analysis/ProgramModel.h"
#include "image/HexReader.h"
#include "image/ProgramMemory.h"

// Qt
#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>

// Std
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// POSIX
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The random image; with `program`, that file's words in place of the
// first `programWords`, so that the analysis finds real code to follow.
bool WriteRandomImage(const std::string &path, unsigned seed, const std::string &program = {},
                      std::uint32_t programWords = 0)
{
    const std::vector<std::uint32_t> random = orvane::test::RandomWords(orvane::MemoryWords, seed);
    std::map<std::uint32_t, std::uint32_t> words;
    for (std::uint32_t a = 0; a < orvane::MemoryWords; ++a) {
        words[a] = random[a];
    }
    if (!program.empty()) {
        const auto memory = std::make_unique<orvane::ProgramMemory>();
        if (!orvane::ReadHex(program, *memory)) {
            return false;
        }
        for (std::uint32_t a = 0; a < programWords; ++a) {
            words[a] = memory->words[a];
        }
    }
    return orvane::test::WriteAll(path, orvane::test::HexText(words, 8, true));
}

// One whole run of the command line program, its listing thrown away.
double TimeCli(const std::string &cli, const std::string &hex)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {cli, "disassemble", "--processor", "16F877A", hex};
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "orvane_gui_bench: cannot start %s\n", cli.c_str());
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "orvane_gui_bench: %s failed\n", cli.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Memory > Load, Operation > Validate, Operation > Disassemble, and the
// window painted once afterwards; milliseconds of each and in all.
struct WindowTimes {
    double load = 0;
    double validate = 0;
    double disassemble = 0;
    double paint = 0;
    [[nodiscard]] double Total() const { return load + validate + disassemble + paint; }
};

WindowTimes TimeWindow(orvane::MainWindow &form)
{
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const auto start = Clock::now();
    form.LoadHexFile();
    const auto loaded = Clock::now();
    form.ValidateImage();
    const auto validated = Clock::now();
    form.DisassembleImage();
    const auto listed = Clock::now();
    form.repaint();
    QCoreApplication::processEvents();
    const auto painted = Clock::now();
    return {ms(start, loaded), ms(loaded, validated), ms(validated, listed), ms(listed, painted)};
}

// Pages through the full listing, painting the pane after every step:
// milliseconds per step.
double TimeScrolling(orvane::ListingView &view, int steps)
{
    QScrollBar *bar = view.verticalScrollBar();
    const int stride = std::max(1, bar->maximum() / steps);
    const auto start = Clock::now();
    for (int i = 0; i < steps; ++i) {
        bar->setValue(i * stride);
        view.viewport()->repaint();
    }
    const auto end = Clock::now();
    bar->setValue(0);
    return std::chrono::duration<double, std::milli>(end - start).count() / steps;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The caret on the operand of the first CALL or GOTO whose operand is a
// link (a label, or an address the page bits give); false when there is
// none. Following it looks for a label of that name through the whole
// listing first, the longest way a link takes.
bool PutCaretOnLink(orvane::ListingView &view)
{
    static const QRegularExpression jump(QStringLiteral(R"(^\s+(CALL|GOTO)\s+(\w+))"));
    for (int line = 0; line < view.lineCount(); ++line) {
        const QRegularExpressionMatch match = jump.match(view.lineText(line));
        if (match.hasMatch() && view.linkTarget(line, match.captured(2)) >= 0) {
            const int column = static_cast<int>(match.capturedStart(2));
            view.setSelection({line, column}, {line, column});
            return true;
        }
    }
    return false;
}

// The caret on the file operand of a use of the register the most
// instructions use (by its proven address); false when none is used.
bool PutCaretOnBusiestRegister(orvane::MainWindow &form)
{
    const orvane::ProgramModel *model = form.Model();
    if (model == nullptr) {
        return false;
    }
    std::map<std::uint32_t, std::size_t> uses;
    for (const orvane::RegisterReference &reference : model->RegisterReferences()) {
        if (!reference.candidate) {
            ++uses[reference.address];
        }
    }
    const auto busiest = std::max_element(
        uses.begin(), uses.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    if (busiest == uses.end()) {
        return false;
    }
    static const QRegularExpression operand(QStringLiteral(R"(^\s+[A-Z]+\s+(\w+))"));
    orvane::ListingView &view = *form.Listing();
    for (const orvane::RegisterReference &reference : model->ReferencesToRegister(busiest->first)) {
        const int line = reference.candidate ? -1 : view.lineOfAddress(reference.site);
        const QRegularExpressionMatch match =
            line < 0 ? QRegularExpressionMatch() : operand.match(view.lineText(line));
        if (match.hasMatch()) {
            const int column = static_cast<int>(match.capturedStart(1));
            view.setSelection({line, column}, {line, column});
            return true;
        }
    }
    return false;
}

void PrintRow(const char *what, const std::vector<double> &times)
{
    std::printf("%-46s %10.1f %10.1f\n", what, Median(times),
                *std::min_element(times.begin(), times.end()));
}

// The symbolic listing of the full image, a link followed and a references
// list opened, each timed `runs` times.
void TimeWorkbench(orvane::MainWindow &form, int runs)
{
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    form.findChild<QAction *>(QLatin1String(orvane::AddedName::SymbolicListingItem))
        ->setChecked(true);
    TimeWindow(form); // warm
    std::vector<double> open;
    for (int i = 0; i < runs; ++i) {
        open.push_back(TimeWindow(form).Total());
    }
    orvane::ListingView &view = *form.Listing();
    std::vector<double> follow;
    for (int i = 0; i < runs && PutCaretOnLink(view); ++i) {
        const auto start = Clock::now();
        view.followCaretWord();
        form.repaint();
        QCoreApplication::processEvents();
        follow.push_back(ms(start, Clock::now()));
        form.GoBack();
    }
    std::vector<double> references;
    int count = 0;
    for (int i = 0; i < runs && PutCaretOnBusiestRegister(form); ++i) {
        const auto start = Clock::now();
        form.ShowReferences();
        QDialog *dialog = form.ReferencesWindow();
        if (dialog == nullptr) {
            break;
        }
        dialog->repaint();
        QCoreApplication::processEvents();
        references.push_back(ms(start, Clock::now()));
        count = dialog->findChild<QListWidget *>()->count();
        dialog->close();
    }
    std::printf("symbolic listing, %d lines:\n", view.lineCount());
    PrintRow("window: Load + Validate + Disassemble + paint", open);
    if (!follow.empty()) {
        PrintRow("follow a link (Enter) and paint", follow);
    } else {
        std::printf("follow a link: no CALL or GOTO the listing can follow\n");
    }
    if (!references.empty()) {
        std::printf("%-46s %10.1f %10.1f\n",
                    ("open references (" + std::to_string(count) + " rows)").c_str(),
                    Median(references), *std::min_element(references.begin(), references.end()));
    } else {
        std::printf("open references: no register the analysis resolves\n");
    }
    form.findChild<QAction *>(QLatin1String(orvane::AddedName::SymbolicListingItem))
        ->setChecked(false);
}

constexpr const char *StartChildFlag = "--start-child";

std::int64_t Nanoseconds(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The process TimeStart starts: what `orvane FILE.hex` does (Open loads,
// validates and disassembles in one step, here with the symbolic listing on
// from the settings), and the window painted. Prints the steady clock at that
// point; the clock is the same in every process.
[[noreturn]] void StartChild(int argc, char *argv[], const QString &hex)
{
    orvane::OrvaneApplication application(argc, argv);
    orvane::MainWindow form;
    form.showMessage = [](const QString &, const QString &) {};
    form.show();
    form.LoadFile(hex);
    form.repaint();
    QCoreApplication::processEvents();
    if (form.Model() == nullptr) {
        std::fprintf(stderr, "orvane_gui_bench: the window did not open a symbolic listing\n");
        std::_Exit(1);
    }
    const std::int64_t shown = Nanoseconds(Clock::now());
    std::printf("%lld %d\n", static_cast<long long>(shown), form.Listing()->lineCount());
    std::fflush(stdout);
    std::_Exit(0); // the time to tear down is not part of the start
}

struct StartRun {
    double ms = 0;
    int lines = 0;
};

// One start of the window on the file, in a process of its own.
StartRun TimeStart(const std::string &self, const std::string &hex)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        std::perror("orvane_gui_bench: pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> args = {self, StartChildFlag, hex};
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::int64_t start = Nanoseconds(Clock::now());
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "orvane_gui_bench: cannot start %s\n", self.c_str());
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string reply;
    char buffer[128];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long shown = 0;
    StartRun run;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(reply.c_str(), "%lld %d", &shown, &run.lines) != 2) {
        std::fprintf(stderr, "orvane_gui_bench: the window start failed\n");
        std::exit(1);
    }
    run.ms = static_cast<double>(shown - start) / 1e6;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], StartChildFlag) == 0) {
        StartChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    std::string cli = ORVANE_CLI_PATH;
    std::string corpus = ORVANE_CORPUS_DIR;
    int runs = 7;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cli") == 0) {
            cli = argv[i + 1];
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--corpus") == 0) {
            corpus = argv[i + 1];
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir work;
    // The Browse below stores the path; keep that away from the real settings.
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toUtf8());
    const std::string hex = work.filePath(QStringLiteral("random-full.hex")).toStdString();
    if (!WriteRandomImage(hex, seed)) {
        std::fprintf(stderr, "orvane_gui_bench: cannot write %s\n", hex.c_str());
        return 1;
    }

    orvane::OrvaneApplication application(argc, argv);
    orvane::MainWindow form;
    int messages = 0;
    form.showMessage = [&messages](const QString &, const QString &) { ++messages; };
    form.askHexFile = [&hex](const QString &) { return QString::fromStdString(hex); };
    form.SetText(orvane::TextBox::Processor, "16F877A");
    form.show();
    form.BrowseForHexFile();
    QCoreApplication::processEvents();

    // One of each first, so that both start warm.
    TimeCli(cli, hex);
    TimeWindow(form);
    std::vector<double> cliTimes;
    std::vector<double> windowTimes;
    std::vector<double> load;
    std::vector<double> validate;
    std::vector<double> disassemble;
    std::vector<double> paint;
    for (int i = 0; i < runs; ++i) {
        cliTimes.push_back(TimeCli(cli, hex));
        const WindowTimes times = TimeWindow(form);
        windowTimes.push_back(times.Total());
        load.push_back(times.load);
        validate.push_back(times.validate);
        disassemble.push_back(times.disassemble);
        paint.push_back(times.paint);
    }

    const double cliMedian = Median(cliTimes);
    const double windowMedian = Median(windowTimes);
    std::printf("image: 0x%X random 14-bit words (seed %u), listing of %d lines, %d runs each\n",
                orvane::MemoryWords, seed, form.Listing()->lineCount(), runs);
    std::printf("%-46s %10s %10s\n", "", "median ms", "best ms");
    std::printf("%-46s %10.1f %10.1f\n", "orvane-cli disassemble (whole process)", cliMedian,
                *std::min_element(cliTimes.begin(), cliTimes.end()));
    std::printf("%-46s %10.1f %10.1f\n", "window: Load + Validate + Disassemble + paint",
                windowMedian, *std::min_element(windowTimes.begin(), windowTimes.end()));
    std::printf("  of which (medians): load %.1f, validate %.1f, disassemble %.1f, paint %.1f\n",
                Median(load), Median(validate), Median(disassemble), Median(paint));
    std::printf("listing pane: %.2f ms to scroll and paint one step through the whole listing\n",
                TimeScrolling(*form.Listing(), 500));
    std::printf("ratio window / cli (medians): %.2f (goal: at most 2)\n", windowMedian / cliMedian);

    const std::filesystem::path real =
        std::filesystem::path(corpus) / "real/a877_ccs_ir_remote.hex";
    if (std::filesystem::exists(real)) {
        const std::string program = work.filePath(QStringLiteral("program-full.hex")).toStdString();
        if (!WriteRandomImage(program, seed, real.string(), 0x2000)) {
            std::fprintf(stderr, "orvane_gui_bench: cannot write %s\n", program.c_str());
            return 1;
        }
        form.askHexFile = [&program](const QString &) { return QString::fromStdString(program); };
        form.BrowseForHexFile();
        std::printf("%s in the first 0x2000 words, random words to 0x%X:\n",
                    real.filename().c_str(), orvane::MemoryWords);
    }
    TimeWorkbench(form, runs);

    if (!std::filesystem::exists(real)) {
        std::printf("window start: skipped, no %s (pass --corpus DIR)\n", real.c_str());
        return 0;
    }
    // What the user left on: the symbolic listing, for this processor.
    orvane::WriteSetting("Option", "SymbolicListing", "1");
    orvane::WriteSetting("Option", "Processor", "16F877A");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    TimeStart(self, real.string()); // warm, as above
    std::vector<double> starts;
    int lines = 0;
    for (int i = 0; i < runs; ++i) {
        const StartRun run = TimeStart(self, real.string());
        starts.push_back(run.ms);
        lines = run.lines;
    }
    const double startMedian = Median(starts);
    std::printf("window start to the shown symbolic listing of %s (%d lines): median %.1f ms, "
                "best %.1f ms (goal: under 150 ms) - %s\n",
                real.filename().c_str(), lines, startMedian,
                *std::min_element(starts.begin(), starts.end()),
                startMedian < 150 ? "met" : "MISSED");
    return 0;
}
