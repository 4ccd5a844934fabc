/*
 * Writes a disassembly listing of the used program words into the window's listing pane. The
 * listing has a fixed header naming the processor, an org line wherever the address sequence
 * restarts, one formatted line per word and a closing END. Disassemble walks the words twice: the
 * first pass marks restart addresses and the second prints. It advances the progress bar every
 * sixteen words in each pass. CurrentDateTimeText gives the local date and time in the form the
 * header shows.
 */
#include "Listing.h"

// lib
#include "Version.h"

// Std
#include <ctime>
#include <new>
#include <string_view>
#include <vector>

namespace orvane {
namespace {

// Any nonzero entry in the marks vector means an org block goes before that word.
constexpr std::uint32_t OrgMark = 0xFF;
constexpr std::string_view RuleLine = ";--------------------------------------------------------";

void AppendHeader(WindowOperations &window, const std::string &processor,
                  const std::string &createdOn)
{
    const std::string version = std::string("; Version: ") + ProgramVersion;
    const std::string created = "; Created On: " + createdOn;
    const std::string list = "    LIST P=" + processor;
    const std::string_view lines[] = {
        RuleLine,
        ";",
        "; Created By: Orvane",
        ";",
        version,
        ";",
        created,
        ";",
        RuleLine,
        "; Processor Type",
        RuleLine,
        list,
        "",
        RuleLine,
        "; Equ",
        RuleLine,
        "W                            EQU     H'0000'",
        "F                            EQU     H'0001'",
        "",
        RuleLine,
        "; Code",
        RuleLine,
    };
    for (std::string_view line : lines) {
        window.AppendLine(Pane::Listing, line);
    }
}

// Prints the address in lowercase hex without leading zeros by collecting digits from the low end
// and then emitting them in reverse, so 416 gives "    org    0x1a0" and 0 gives "0x0". Eight
// digits cover any 32-bit address, and line is the caller's buffer, reused here.
void AppendOrgBlock(WindowOperations &window, std::uint32_t address, std::string &line)
{
    static constexpr char Digits[] = "0123456789abcdef";
    char hex[8];
    int n = 0;
    do {
        hex[n++] = Digits[address & 0xFu];
        address >>= 4;
    } while (address != 0);
    line.assign("    org    0x");
    while (n > 0) {
        line += hex[--n];
    }
    window.AppendLine(Pane::Listing, "");
    window.AppendLine(Pane::Listing, line);
    window.AppendLine(Pane::Listing, "");
}

} // namespace

std::string CurrentDateTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    // strftime returns 0 when the text does not fit in 128 bytes, and that gives an empty string.
    const std::size_t n = std::strftime(text, sizeof text, "%x %X", &local);
    return std::string(text, n);
}

void Disassemble(WindowOperations &window, const ProgramMemory &memory, const InstructionSet *set,
                 const std::string &createdOn)
{
    if (set == nullptr) {
        return;
    }
    const std::uint32_t used = memory.usedCount;
    std::vector<std::uint32_t> orgMarks;
    try {
        // A failed allocation is reported in a message box, and no listing is written.
        orgMarks.assign(used, 0);
    } catch (const std::bad_alloc &) {
        window.MessageBox("Unable to allocate Memory", "Memory Fault");
        return;
    }
    // Address 0 always opens with an org block when there are any words.
    if (used > 0) {
        orgMarks[0] = OrgMark;
    }

    window.ProgressSetMin(0);
    // Each pass steps once per sixteen words, hence twice used over sixteen.
    window.ProgressSetMax(static_cast<int>(2u * used / 16u));
    window.ProgressSetStep(1);
    window.ProgressSetPosition(0);

    // Marking pass: the first word after a run of blank words restarts the
    // address sequence, so it gets an org block. A word that matches no row
    // is printed as data and so ends a run like an instruction.
    bool blankRun = false;
    for (std::uint32_t a = 0; a < used; ++a) {
        const std::uint32_t row = LookupInstruction(set, memory.words[a]);
        if (row != NoMatch && set->entries[row].kind == OperandKind::Blank) {
            blankRun = true;
        } else if (blankRun) {
            blankRun = false;
            orgMarks[a] = OrgMark;
        }
        if (a % 16 == 0) {
            window.ProgressStepIt();
        }
    }

    window.ClearPane(Pane::Listing);
    AppendHeader(window, window.GetText(TextBox::Processor), createdOn);

    std::string line;
    line.reserve(64);
    for (std::uint32_t a = 0; a < used; ++a) {
        if (orgMarks[a] != 0) {
            AppendOrgBlock(window, a, line);
        }
        const std::uint32_t word = memory.words[a];
        line.clear();
        // Words for which FormatInstruction returns false add no line.
        if (FormatInstruction(*set, DecodeInstruction(set, word), word, line)) {
            window.AppendLine(Pane::Listing, line);
        }
        if (a % 16 == 0) {
            window.ProgressStepIt();
        }
    }

    window.AppendLine(Pane::Listing, "");
    window.AppendLine(Pane::Listing, "    END");
}

} // namespace orvane
