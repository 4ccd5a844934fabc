/*
 * Turns a ProgramModel into reports: one line per label or register reference, a call-graph
 * listing, a Graphviz DOT graph, short "who reaches this label" notes and a single JSON export. It
 * also builds the model from loaded memory in the first place. Small helpers in the anonymous
 * namespace format hex, word ranges, call paths and reference lines, and the public functions
 * assemble their output from them. ParseReferenceQuery turns a user's text into a ReferenceQuery,
 * and ReferenceLines then filters by that query. The 16-bit core is handled by byte address
 * throughout: it gets its own model builder, and the JSON export doubles word indexes and walks
 * that analysis's lines.
 */
#include "listing/ModelReport.h"

// lib
#include "listing/Pic18Listing.h"
#include "listing/Printer.h"

// nlohmann-json
#include <nlohmann/json.hpp>

// Std
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <forward_list>

namespace orvane {
namespace {

// Gives zero-padded uppercase hex with at least `digits` digits, so HexOf(0x1F, 3) gives "0x01F".
// Wider values print in full, and the 16-byte buffer holds "0x" plus all eight digits of any
// 32-bit value.
std::string HexOf(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Accepts "0x1F", "1Fh" or plain decimal. For example, "1Fh" loses its suffix, is read in base 16
// and yields 31. A bare "0x" or "h" is too short to count as a prefix or suffix, so it is read as
// decimal and rejected.
std::optional<std::uint32_t> ParseNumber(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        text.remove_suffix(1);
        base = 16;
    }
    std::uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // Rejects trailing characters, so "12z" is not read as 12. It also rejects a value too large
    // for 32 bits (from_chars reports out of range) and a sign, which from_chars does not accept
    // for an unsigned type.
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::string Joined(const ProgramModel &model, const std::vector<std::uint32_t> &entries)
{
    std::string text;
    for (std::uint32_t e : entries) {
        text.append(text.empty() ? "" : ", ").append(model.LabelNameAt(e));
    }
    return text;
}

// Writes ranges as "0x0010-0x001F,0x0030"; a one-word range shows its address only once.
std::string ExtentText(const std::vector<WordRange> &extent)
{
    std::string text;
    for (const WordRange &r : extent) {
        text.append(text.empty() ? "" : ",").append(HexOf(r.first, 4));
        if (r.last != r.first) {
            text.append("-").append(HexOf(r.last, 4));
        }
    }
    return text;
}

std::string PathText(const ProgramModel &model, const std::vector<std::uint32_t> &path)
{
    std::string text;
    for (std::uint32_t e : path) {
        text.append(text.empty() ? "" : " > ").append(model.LabelNameAt(e));
    }
    return text;
}

// Gives the register's name with its address, or the bare address when the model has no name for
// it.
std::string RegisterText(const ProgramModel &model, std::uint32_t address)
{
    const std::string_view name = model.RegisterNameAt(address);
    return name.empty() ? HexOf(address, 3) : std::string(name) + " (" + HexOf(address, 3) + ")";
}

std::string SiteText(const ProgramModel &model, std::uint32_t site)
{
    return HexOf(site, 4) + " in " + model.SiteName(site);
}

// Builds a line shaped like "name (0x0012) <- 0x0040 in site kind", falling back to the bare
// target address when the label has no name.
std::string LabelLine(const ProgramModel &model, const LabelReference &ref)
{
    const std::string_view name = model.LabelNameAt(ref.target);
    std::string line =
        name.empty() ? HexOf(ref.target, 4) : std::string(name) + " (" + HexOf(ref.target, 4) + ")";
    line += " <- " + SiteText(model, ref.site) + " " + std::string(ReferenceKindName(ref.kind));
    if (ref.fromTable) {
        line += " (table entry)";
    }
    return line;
}

// A candidate reference is one whose bank could not be pinned down; the line shows the bank this
// entry was recorded for.
std::string RegisterLine(const ProgramModel &model, const RegisterReference &ref)
{
    std::string line = RegisterText(model, ref.address) + " <- " + SiteText(model, ref.site) + " " +
                       AccessText(ref.access);
    if (ref.candidate) {
        line += " (candidate: bank " + std::to_string(ref.bank) + " of several possible)";
    }
    return line;
}

} // namespace

// Routes the 16-bit core (word width 16) to the byte-addressed builder. Pic18BytesOf either
// returns memory.bytes as it stands or fills `scratch` from the words and held bytes.
ProgramModel BuildModelOf(const ProgramMemory &memory, const InstructionSet &set,
                          const Processor &processor, const ModelExtras &extras)
{
    if (set.wordWidth == 16) {
        ByteImage scratch;
        return BuildPic18ProgramModel(Pic18BytesOf(memory, scratch), set, processor, extras);
    }
    // The model keeps program memory alone: the words past it are not copied.
    return BuildProgramModel(
        memory.words.Copy(0, std::min(memory.usedCount, processor.memory.programWords)), set,
        processor, extras);
}

namespace {

// Names, each kept once, in the order they come: the first few in place, the
// rest in a vector that most labels never need.
class NameList {
public:
    // Keeps each name once and in arrival order, so two sites in the same function add one entry.
    // The pointer-and-size test catches the common case of two views of the same function name
    // without comparing characters. Callers must keep the viewed strings alive as long as the
    // list.
    void Add(std::string_view name)
    {
        const auto same = [name](std::string_view other) {
            return (other.data() == name.data() && other.size() == name.size()) || other == name;
        };
        // Only the filled in-place slots are searched. Once eight names are held, later names live
        // in more_.
        const std::size_t held = std::min(count_, InPlace);
        if (std::any_of(inPlace_.begin(), inPlace_.begin() + static_cast<std::ptrdiff_t>(held),
                        same) ||
            std::any_of(more_.begin(), more_.end(), same)) {
            return;
        }
        if (count_ < InPlace) {
            inPlace_[count_] = name;
        } else {
            more_.push_back(name);
        }
        ++count_;
    }
    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    // `i` must be below size(). Indexes from 8 on are read from more_.
    [[nodiscard]] std::string_view operator[](std::size_t i) const
    {
        return i < InPlace ? inPlace_[i] : more_[i - InPlace];
    }

private:
    static constexpr std::size_t InPlace = 8;
    std::array<std::string_view, InPlace> inPlace_;
    std::vector<std::string_view> more_;
    // Counts names in both stores, so it also decides which store the next name goes to.
    std::size_t count_ = 0;
};

// ReferenceNote's text appended to out, a std::string or a LineBuffer;
// false where nothing reaches the label.
template <class Text>
bool AppendReferenceText(const ProgramModel &model, std::uint32_t address, Text &out)
{
    // Lists at most two names per kind; the rest are summed into a "(+n)" count.
    constexpr std::size_t Shown = 2;
    const std::span<const LabelReference> refs = model.ReferencesTo(address);
    if (refs.empty()) {
        return false;
    }
    // The names of the sites, each once, in the order the references list
    // them: views into the functions' names, or into `owned` for a site
    // outside every function (a list, whose strings stay where they are).
    std::forward_list<std::string> owned;
    NameList calls;
    NameList jumps;
    NameList tables;
    // Call and ComputedCall count as calls and Table counts as an index. Every other kind counts
    // as a jump, so each reference lands in exactly one list.
    for (const LabelReference &ref : refs) {
        NameList &into = ref.kind == ReferenceKind::Call || ref.kind == ReferenceKind::ComputedCall
                             ? calls
                         : ref.kind == ReferenceKind::Table ? tables
                                                            : jumps;
        std::string_view name;
        // A site inside a function is named by that function, so several sites in `main` collapse
        // to one "main". Any other site gets its own SiteName string kept in `owned`.
        if (const ModelFunction *f = model.FunctionContaining(ref.site)) {
            name = f->name;
        } else {
            name = owned.emplace_front(model.SiteName(ref.site));
        }
        into.Add(name);
    }
    bool first = true;
    // For example, callers main, a, b and c with no other kinds give "called from main, a (+2)". A
    // non-empty jump list would then add "; jumped to from x".
    const auto part = [&](std::string_view what, const NameList &names) {
        if (names.empty()) {
            return;
        }
        if (!first) {
            out.append("; ");
        }
        first = false;
        out.append(what);
        for (std::size_t i = 0; i < names.size() && i < Shown; ++i) {
            out.append(i == 0 ? " " : ", ").append(names[i]);
        }
        if (names.size() > Shown) {
            char count[24];
            // 24 characters hold any size_t in decimal, so to_chars cannot fail here.
            const char *end = std::to_chars(count, count + sizeof count, names.size() - Shown).ptr;
            out.append(" (+")
                .append(std::string_view(count, static_cast<std::size_t>(end - count)))
                .append(")");
        }
    };
    // The order calls, jumps, tables is fixed, and `first` keeps the separator off the first part
    // written.
    part("called from", calls);
    part("jumped to from", jumps);
    part("indexed from", tables);
    // Since refs was non-empty, at least one part was written.
    return true;
}

} // namespace

// Returns an empty note when nothing reaches the address; the bool is dropped because the empty
// string already says so.
std::string ReferenceNote(const ProgramModel &model, std::uint32_t address)
{
    std::string note;
    (void)AppendReferenceText(model, address, note);
    return note;
}

bool AppendReferenceNote(const ProgramModel &model, std::uint32_t address, LineBuffer &out)
{
    return AppendReferenceText(model, address, out);
}

// Tries each meaning in a fixed order and stops at the first match: user label names, then
// analysis labels, then user register names, then the processor's registers, then a number. So a
// label that shares a register's name is found as the label. A number fills both fields, and text
// that matches nothing returns only `error`.
ReferenceQuery ParseReferenceQuery(const ProgramModel &model, std::string_view text)
{
    ReferenceQuery query;
    for (const auto &[address, name] : model.Extras().labelNames) {
        if (name == text) {
            query.label = address;
            return query;
        }
    }
    for (const Label &label : model.Analysis().Labels()) {
        // An analysis label counts only if its name is still the one shown at its address. A label
        // the user renamed is no longer found by its old name.
        if (label.name == text && model.LabelNameAt(label.address) == text) {
            query.label = label.address;
            return query;
        }
    }
    for (const auto &[address, name] : model.Extras().registerNames) {
        if (name == text) {
            query.registerAddress = address;
            return query;
        }
    }
    if (const RegisterInfo *info = model.ProcessorOf().FindRegister(text)) {
        query.registerAddress = info->address;
        return query;
    }
    if (const std::optional<std::uint32_t> number = ParseNumber(text)) {
        query.label = *number;
        query.registerAddress = *number;
        return query;
    }
    query.error = "no label, register or address \"" + std::string(text) + "\"";
    return query;
}

// With no query, lists every label reference and then every register reference. With a query, only
// the fields it set are looked up, so a number can yield lines of both kinds and an error-only
// query yields none.
std::vector<std::string> ReferenceLines(const ProgramModel &model, const ReferenceQuery *query)
{
    std::vector<std::string> lines;
    if (query == nullptr) {
        for (const LabelReference &ref : model.LabelReferences()) {
            lines.push_back(LabelLine(model, ref));
        }
        for (const RegisterReference &ref : model.RegisterReferences()) {
            lines.push_back(RegisterLine(model, ref));
        }
        return lines;
    }
    if (query->label.has_value()) {
        for (const LabelReference &ref : model.ReferencesTo(*query->label)) {
            lines.push_back(LabelLine(model, ref));
        }
    }
    if (query->registerAddress.has_value()) {
        for (const RegisterReference &ref : model.ReferencesToRegister(*query->registerAddress)) {
            lines.push_back(RegisterLine(model, ref));
        }
    }
    return lines;
}

// Each function line reads like "main  0x0000-0x001F (32 words)  depth 3  calls a, b", with
// "unbounded" where the model has no depth. One line per call chain follows, then a note if any
// jumps went unfollowed.
std::string CallGraphText(const ProgramModel &model)
{
    std::string text;
    for (const ModelFunction &f : model.Functions()) {
        text += f.name + "  " + ExtentText(f.extent) + " (" + std::to_string(f.words) +
                (f.words == 1 ? " word)" : " words)");
        text += "  depth " + (f.depth.has_value() ? std::to_string(*f.depth) : "unbounded");
        if (f.recursive) {
            text += "  recursive";
        }
        if (!f.callees.empty()) {
            text += "  calls " + Joined(model, f.callees);
        }
        if (!f.jumpsTo.empty()) {
            text += "  jumps to " + Joined(model, f.jumpsTo);
        }
        if (!f.callers.empty()) {
            text += "  called by " + Joined(model, f.callers);
        }
        text += '\n';
    }
    for (const CallChain &chain : model.Chains()) {
        text +=
            std::string("deepest chain from ") + std::string(model.LabelNameAt(chain.root)) + ": ";
        text += chain.levels.has_value() ? std::to_string(*chain.levels) : "unbounded";
        text += " of " + std::to_string(chain.stackDepth) + " stack levels";
        // An interrupt chain's levels add to the main-line stack use, and the text says which
        // chains it stacks on.
        if (chain.interrupt) {
            // The 16-bit core's high-priority interrupt may also break into
            // the low-priority one.
            const bool overLow =
                model.Pic18() != nullptr && chain.root == Pic18HighVector &&
                std::any_of(model.Chains().begin(), model.Chains().end(),
                            [](const CallChain &c) { return c.root == Pic18LowVector; });
            text += overLow ? " (on top of the deeper of the main-line and low-priority chains)"
                            : " (on top of the deepest main-line chain)";
        }
        text += ": " + PathText(model, chain.path);
        if (chain.Overflows()) {
            text += "  OVERFLOWS";
        }
        text += '\n';
    }
    if (model.Analysis().UnfollowedJumps() > 0) {
        text += "note: " + std::to_string(model.Analysis().UnfollowedJumps()) +
                " jumps the analysis could not follow; calls through them are missing\n";
    }
    return text;
}

// Emits one box per function and one edge per callee (solid) or jump target (dashed). Recursive
// functions are drawn in red.
std::string CallGraphDot(const ProgramModel &model)
{
    // Escapes quotes and backslashes so that any name stays one valid DOT string.
    const auto quoted = [](std::string_view name) {
        std::string out = "\"";
        for (char c : name) {
            if (c == '"' || c == '\\') {
                out.push_back('\\');
            }
            out.push_back(c);
        }
        return out + "\"";
    };
    std::string text = "digraph calls {\n  node [shape=box, fontname=\"monospace\"];\n";
    for (const ModelFunction &f : model.Functions()) {
        // The second line of the box: DOT's own \n, so not escaped.
        std::string label = quoted(f.name);
        // Inserts the text before the closing quote, after escaping, so the added \n stays a DOT
        // line break. For example, main at 0 with depth 2 is labelled "main\n0x0000, depth 2".
        label.insert(label.size() - 1,
                     "\\n" + HexOf(f.entry, 4) + ", depth " +
                         (f.depth.has_value() ? std::to_string(*f.depth) : "unbounded"));
        text += "  " + quoted(f.name) + " [label=" + label + (f.recursive ? ", color=red" : "") +
                "];\n";
    }
    for (const ModelFunction &f : model.Functions()) {
        for (std::uint32_t callee : f.callees) {
            text += "  " + quoted(f.name) + " -> " + quoted(model.LabelNameAt(callee)) + ";\n";
        }
        for (std::uint32_t target : f.jumpsTo) {
            text += "  " + quoted(f.name) + " -> " + quoted(model.LabelNameAt(target)) +
                    " [style=dashed];\n";
        }
    }
    text += "}\n";
    return text;
}

// Builds the document with ordered_json, so keys keep their insertion order. That order is:
// header, image, words, labels, functions, chains, references, tables, annotations.
std::string ExportModelJson(const ProgramModel &model, const ExportContext &context)
{
    using nlohmann::ordered_json;
    const Processor &processor = model.ProcessorOf();
    const CodeAnalysis &analysis = model.Analysis();
    ordered_json doc;
    doc["format"] = "orvane-program-model";
    doc["version"] = 1;
    doc["file"] = context.file;
    doc["processor"] = processor.name;
    doc["family"] = context.family;
    doc["core"] = std::string(CoreKindName(processor.core));
    doc["stackDepth"] = FactsOfCore(processor.core).stackDepth;
    // The 16-bit core addresses its program memory by byte.
    const Pic18Analysis *pic18 = model.Pic18();
    // Memory is indexed by word, so on the 16-bit core each index is doubled to give the byte
    // address used everywhere else in the document.
    const std::uint32_t unit = pic18 != nullptr ? 2 : 1;
    if (pic18 != nullptr) {
        doc["addressUnit"] = "byte";
    }

    // Every loaded word of every region, and the runs of them by region.
    ordered_json image = ordered_json::object();
    ordered_json imageWords = ordered_json::array();
    ordered_json regions = ordered_json::array();
    // Without memory in the context, the image has empty word and region lists.
    if (context.memory != nullptr) {
        const ProgramMemory &memory = *context.memory;
        std::optional<MemoryRegion> open;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        // Records the run in progress, if any, and clears it, so calling it twice in a row writes
        // nothing the second time.
        const auto close = [&]() {
            if (open.has_value()) {
                regions.push_back({{"region", std::string(MemoryRegionName(*open))},
                                   {"first", first},
                                   {"last", last}});
            }
            open.reset();
        };
        // A blank word ends the current run, and so does a change of region. For example, loaded
        // words 0, 1, 2, a blank at 3, then word 4 give the runs 0-2 and 4 onward.
        for (std::uint32_t a = 0; a < memory.usedCount; ++a) {
            const std::uint32_t word = memory.words[a];
            if (word == BlankWord) {
                close();
                continue;
            }
            const std::uint32_t at = a * unit;
            const MemoryRegion region = processor.RegionOf(at);
            if (!open.has_value() || *open != region || last + unit != at) {
                close();
                open = region;
                first = at;
            }
            last = at;
            imageWords.push_back({{"address", at}, {"value", word}});
        }
        close();
    }
    image["words"] = std::move(imageWords);
    image["regions"] = std::move(regions);
    doc["image"] = std::move(image);

    ordered_json program = ordered_json::array();
    // Checks banks 0 to 63 one by one. A word with no known banks gets no "banks" key at all.
    const auto banksOf = [&analysis](std::uint32_t a, ordered_json &entry) {
        const BankSet banks = analysis.Banks(a);
        if (!banks.Empty()) {
            ordered_json list = ordered_json::array();
            for (std::uint32_t bank = 0; bank < 64; ++bank) {
                if (banks.Contains(bank)) {
                    list.push_back(bank);
                }
            }
            entry["banks"] = std::move(list);
        }
    };
    // Each word of a line, the second of a two-word instruction with no
    // text of its own.
    const std::vector<Pic18Line> noLines;
    // On the 16-bit core, walks the analysis's lines so that the second word of a two-word
    // instruction is listed with empty text instead of being decoded on its own.
    for (const Pic18Line &line : pic18 != nullptr ? pic18->Lines() : noLines) {
        for (std::uint32_t i = 0; i < line.Words(); ++i) {
            const std::uint32_t a = line.address + 2 * i;
            std::string text;
            if (i == 0 && context.set != nullptr &&
                FormatInstruction(*context.set, line.decoded, line.word, text)) {
                // Strips the listing's indent. Text made only of spaces becomes empty, since
                // find_first_not_of returns npos and the erase runs to the end.
                text.erase(0, text.find_first_not_of(' '));
            }
            ordered_json entry = {{"address", a},
                                  {"value", model.Word(a)},
                                  {"class", std::string(WordClassName(model.ClassOf(a)))},
                                  {"text", text}};
            banksOf(a, entry);
            program.push_back(std::move(entry));
        }
    }
    // The pic18 test in the loop condition makes this loop run zero times on the 16-bit core,
    // whose words were listed above.
    for (std::uint32_t a = 0; pic18 == nullptr && a < model.Size(); ++a) {
        const std::uint32_t word = model.Word(a);
        // Without memory, every word that is neither reached nor an instruction is skipped. With
        // memory, only blank words of that sort are skipped.
        if (!analysis.IsReached(a) && !model.IsInstruction(a) &&
            (context.memory == nullptr || word == BlankWord)) {
            continue; // memory the file leaves empty
        }
        std::string text;
        if (context.set != nullptr) {
            const DecodedInstruction d = DecodeInstruction(context.set, word, a);
            if (FormatInstruction(*context.set, d, word, text)) {
                text.erase(0, text.find_first_not_of(' '));
            }
        }
        ordered_json entry = {{"address", a},
                              {"value", word},
                              {"class", std::string(WordClassName(model.ClassOf(a)))},
                              {"text", text}};
        banksOf(a, entry);
        // A page is written only for reached words.
        if (const std::optional<std::uint32_t> page = analysis.Page(a);
            page.has_value() && analysis.IsReached(a)) {
            entry["page"] = *page;
        }
        program.push_back(std::move(entry));
    }
    doc["words"] = std::move(program);

    ordered_json labels = ordered_json::array();
    for (const Label &label : analysis.Labels()) {
        // Indexed by label.kind's underlying value, so this array's order must match that
        // enumeration's.
        static constexpr const char *Kinds[] = {"reset", "interrupt", "function", "table", "jump"};
        labels.push_back({{"address", label.address},
                          {"name", std::string(model.LabelNameAt(label.address))},
                          {"kind", Kinds[static_cast<std::size_t>(label.kind)]}});
    }
    doc["labels"] = std::move(labels);

    ordered_json functions = ordered_json::array();
    for (const ModelFunction &f : model.Functions()) {
        ordered_json extent = ordered_json::array();
        for (const WordRange &r : f.extent) {
            extent.push_back({{"first", r.first}, {"last", r.last}});
        }
        ordered_json item = {{"entry", f.entry},     {"name", f.name},
                             {"extent", extent},     {"words", f.words},
                             {"callees", f.callees}, {"jumpsTo", f.jumpsTo},
                             {"callers", f.callers}, {"recursive", f.recursive}};
        // A depth the model leaves unset (written as "unbounded" in the text report) becomes JSON
        // null.
        item["depth"] = f.depth.has_value() ? ordered_json(*f.depth) : ordered_json(nullptr);
        functions.push_back(std::move(item));
    }
    doc["functions"] = std::move(functions);

    ordered_json chains = ordered_json::array();
    for (const CallChain &chain : model.Chains()) {
        ordered_json item = {{"root", chain.root},
                             {"name", std::string(model.LabelNameAt(chain.root))},
                             {"interrupt", chain.interrupt}};
        item["levels"] =
            chain.levels.has_value() ? ordered_json(*chain.levels) : ordered_json(nullptr);
        item["stackDepth"] = chain.stackDepth;
        item["overflows"] = chain.Overflows();
        item["path"] = chain.path;
        chains.push_back(std::move(item));
    }
    doc["chains"] = std::move(chains);

    ordered_json labelRefs = ordered_json::array();
    for (const LabelReference &ref : model.LabelReferences()) {
        labelRefs.push_back({{"target", ref.target},
                             {"site", ref.site},
                             {"kind", std::string(ReferenceKindName(ref.kind))},
                             {"fromTable", ref.fromTable}});
    }
    ordered_json registerRefs = ordered_json::array();
    for (const RegisterReference &ref : model.RegisterReferences()) {
        ordered_json item = {{"address", ref.address}, {"site", ref.site}};
        const std::string_view name = model.RegisterNameAt(ref.address);
        item["name"] = name.empty() ? ordered_json(nullptr) : ordered_json(std::string(name));
        ordered_json access = ordered_json::array();
        // Lists one word per set access bit, so read plus test gives ["read", "test"].
        for (const auto &[bit, word] :
             {std::pair{AccessRead, "read"}, std::pair{AccessWrite, "write"},
              std::pair{AccessTest, "test"}}) {
            if ((ref.access & bit) != 0) {
                access.push_back(word);
            }
        }
        item["access"] = std::move(access);
        item["candidate"] = ref.candidate;
        // A reference that applies to every bank has null for its bank.
        item["bank"] = ref.bank == EveryBank ? ordered_json(nullptr) : ordered_json(ref.bank);
        registerRefs.push_back(std::move(item));
    }
    doc["references"] = {{"labels", std::move(labelRefs)}, {"registers", std::move(registerRefs)}};

    ordered_json tables = ordered_json::array();
    for (const CodeTable &table : analysis.Tables()) {
        // Any kind other than Retlw or Goto is written as "bra".
        ordered_json item = {{"jump", table.jumpAddress},
                             {"start", table.start},
                             {"length", table.length},
                             {"kind", table.kind == TableKind::Retlw  ? "retlw"
                                      : table.kind == TableKind::Goto ? "goto"
                                                                      : "bra"}};
        item["text"] = table.text.has_value() ? ordered_json(*table.text) : ordered_json(nullptr);
        tables.push_back(std::move(item));
    }
    doc["tables"] = std::move(tables);

    const ModelExtras &extras = model.Extras();
    ordered_json annotations = ordered_json::object();
    ordered_json userLabels = ordered_json::array();
    for (const auto &[address, name] : extras.labelNames) {
        userLabels.push_back({{"address", address}, {"name", name}});
    }
    ordered_json userRegisters = ordered_json::array();
    for (const auto &[address, name] : extras.registerNames) {
        userRegisters.push_back({{"address", address}, {"name", name}});
    }
    ordered_json data = ordered_json::array();
    for (const WordRange &r : extras.data) {
        data.push_back({{"first", r.first}, {"last", r.last}});
    }
    annotations["labels"] = std::move(userLabels);
    annotations["registers"] = std::move(userRegisters);
    annotations["entries"] = extras.entries;
    annotations["data"] = std::move(data);
    doc["annotations"] = std::move(annotations);
    // Indents by two spaces and ends with one newline, as the header promises.
    return doc.dump(2) + "\n";
}

} // namespace orvane
