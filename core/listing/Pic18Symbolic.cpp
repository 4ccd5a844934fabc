#include "listing/Pic18Symbolic.h"

// lib
#include "Version.h"
#include "analysis/Pic18Analysis.h"
#include "isa/Pic18Movffl.h"
#include "listing/ModelReport.h"
#include "listing/Pic18Listing.h"
#include "listing/Printer.h"
#include "listing/SymbolicListing.h"
#include "processor/ProcessorDatabase.h"

// Std
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {
namespace {

constexpr std::uint32_t BytesPerDataLine = 8;
constexpr const char *StandInPart = "18F8722";

// As PutHex writes it: "0x", then upper-case digits, digits of them at least.
template <typename Text> Text &AppendHex(Text &out, std::uint32_t value, int digits)
{
    while (digits < 8 && (value >> (4 * digits)) != 0) {
        ++digits;
    }
    char text[10] = {'0', 'x'};
    // From the last digit back.
    for (char *at = text + 2 + digits; at != text + 2; value >>= 4) {
        *--at = "0123456789ABCDEF"[value & 0xFu];
    }
    return out.append(text, static_cast<std::size_t>(digits) + 2);
}

std::string Hex(std::uint32_t value, int digits)
{
    std::string text;
    return AppendHex(text, value, digits);
}

// The text of the line being written: each piece copied once room for it
// is known, without a string's bookkeeping for every piece of every line.
class LineText {
public:
    LineText() : data_(std::make_unique<char[]>(256)), room_(256) {}
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::string_view View() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }
    // Room for extra more characters, at the end of the text.
    char *Room(std::size_t extra)
    {
        if (size_ + extra > room_) [[unlikely]] {
            Grow(size_ + extra);
        }
        return data_.get() + size_;
    }
    // The text ends at end, a pointer into the room Room gave.
    void EndAt(const char *end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    LineText &append(std::string_view text)
    {
        char *at = Room(text.size());
        if (!text.empty()) {
            std::memcpy(at, text.data(), text.size());
        }
        size_ += text.size();
        return *this;
    }
    LineText &append(const char *text, std::size_t count) { return append({text, count}); }
    void push_back(char c)
    {
        *Room(1) = c;
        ++size_;
    }
    LineText &assign(std::string_view text)
    {
        size_ = 0;
        return append(text);
    }

private:
    void Grow(std::size_t least)
    {
        const std::size_t room = std::max(2 * room_, least);
        auto data = std::make_unique<char[]>(room);
        std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        room_ = room;
    }

    std::unique_ptr<char[]> data_;
    std::size_t room_ = 0;
    std::size_t size_ = 0;
};

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool IsAccessForm(OperandKind kind)
{
    return kind == OperandKind::FileAccess || kind == OperandKind::FileDestAccess ||
           kind == OperandKind::FileBitAccess;
}

bool IsBitWrite(InstructionId id)
{
    return id == InstructionId::Bcf || id == InstructionId::Bsf || id == InstructionId::Btg ||
           id == InstructionId::Btfsc || id == InstructionId::Btfss;
}

// The first token of every setting of one field: the longest run of whole
// underscore-separated tokens the settings share ("FOSC" of "FOSC_HS" and
// "FOSC_XT_XT").
std::string CommonField(const std::vector<std::string> &values)
{
    std::string common = values.front();
    for (const std::string &v : values) {
        std::size_t n = 0;
        while (n < common.size() && n < v.size() && common[n] == v[n]) {
            ++n;
        }
        common.resize(n);
    }
    // Back to a token boundary that both sides of every name have.
    while (!common.empty()) {
        const bool boundary = std::all_of(values.begin(), values.end(), [&](const std::string &v) {
            return v.size() > common.size() && v[common.size()] == '_';
        });
        if (boundary) {
            return common;
        }
        common.pop_back();
    }
    return common;
}

// The CONFIG settings the part's header documents (";     FOSC = HS"): the
// assembler's own names, which the settings' constants do not always match
// (_CCP2MX_PORTBE_3H where the assembler takes CCP2MX = PORTB). None where
// the header cannot be read, so that the config stays data.
class DocumentedSettings {
public:
    explicit DocumentedSettings(const Processor &processor)
    {
        const ResolveResult resolved = ProcessorDatabase::Installed()->Resolve(processor.name);
        if (!resolved || (*resolved)->incPath.empty()) {
            return;
        }
        Result<std::string> read = ReadDataFile((*resolved)->incPath);
        if (!read) {
            return;
        }
        text_ = std::move(*read);
        Collect();
    }

    // Whether "FIELD = VALUE" is one of them.
    [[nodiscard]] bool Contains(std::string_view setting) const
    {
        const std::size_t equals = setting.find(" = ");
        if (equals == std::string_view::npos) {
            return false;
        }
        const Setting key{setting.substr(0, equals), setting.substr(equals + 3)};
        return std::binary_search(settings_.begin(), settings_.end(), key);
    }

private:
    using Setting = std::pair<std::string_view, std::string_view>; // field, value: in text_

    void Collect()
    {
        const std::string_view text = text_;
        const auto word = [](std::string_view line, std::size_t &at) {
            const std::size_t first = at;
            while (at < line.size() &&
                   (std::isalnum(static_cast<unsigned char>(line[at])) != 0 || line[at] == '_')) {
                ++at;
            }
            return line.substr(first, at - first);
        };
        const auto spaces = [](std::string_view line, std::size_t &at) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
                ++at;
            }
        };
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            end = end == std::string_view::npos ? text.size() : end;
            const std::string_view line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty() || line[0] != ';') {
                continue;
            }
            std::size_t at = 1;
            spaces(line, at);
            const std::string_view field = word(line, at);
            spaces(line, at);
            if (field.empty() || at >= line.size() || line[at] != '=') {
                continue;
            }
            ++at;
            spaces(line, at);
            const std::string_view value = word(line, at);
            if (!value.empty() &&
                (at == line.size() || line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) {
                settings_.emplace_back(field, value);
            }
        }
        std::sort(settings_.begin(), settings_.end());
    }

    std::string text_;
    std::vector<Setting> settings_; // sorted
};

class Pic18SymbolicWriter {
public:
    Pic18SymbolicWriter(const ByteImage &bytes, const InstructionSet &set,
                        const Processor &processor, const ListingHeader &header, ListingSink &sink,
                        Progress *progress, const ProgramModel &model,
                        const Annotations *annotations)
        : bytes_(bytes), set_(set), processor_(processor), header_(header), sink_(sink),
          progress_(progress), model_(model), annotations_(annotations), analysis_(*model.Pic18()),
          items_(analysis_.Items())
    {
        // The model's labels (the vectors' and the user's names among them)
        // where a line starts, by address; the names are the model's.
        const std::vector<Label> &labels = model_.Analysis().Labels();
        const auto &userNames = model_.Extras().labelNames;
        labels_.reserve(labels.size() + userNames.size());
        if (userNames.empty()) {
            // The model's own names, one an address and in order already.
            for (const Label &label : labels) {
                labels_.emplace_back(label.address, label.name);
            }
            return;
        }
        for (const Label &label : labels) {
            labels_.emplace_back(label.address, model_.LabelNameAt(label.address));
        }
        for (const auto &[address, name] : userNames) {
            if (analysis_.LineAt(address) != NoPic18Line) {
                labels_.emplace_back(address, name);
            }
        }
        // One name an address: the user's, which came last.
        std::stable_sort(labels_.begin(), labels_.end(),
                         [](const auto &x, const auto &y) { return x.first < y.first; });
        std::vector<std::pair<std::uint32_t, std::string_view>> unique;
        unique.reserve(labels_.size());
        for (const auto &label : labels_) {
            if (!unique.empty() && unique.back().first == label.first) {
                unique.back() = label;
            } else {
                unique.push_back(label);
            }
        }
        labels_ = std::move(unique);
    }

    // The label at an address, or labels_.end().
    [[nodiscard]] auto FindLabel(std::uint32_t address) const
    {
        const auto it = std::lower_bound(
            labels_.begin(), labels_.end(), address,
            [](const auto &label, std::uint32_t value) { return label.first < value; });
        return it != labels_.end() && it->first == address ? it : labels_.end();
    }

    void Write()
    {
        WriteHeader();
        WriteProgram();
        WriteDataRegions();
        WriteTrailer(sink_);
    }

private:
    void WriteHeader()
    {
        const auto comment = [this](std::string_view text) {
            sink_.Line(LineKind::Comment, NoAddress, text);
        };
        WriteCreatedBlock(sink_, "Orvane (symbolic listing)", header_.createdOn);
        WriteBanner(sink_, "Processor Type");
        if (processor_.fromGputilsData) {
            sink_.Line(LineKind::Processor, NoAddress,
                       "    LIST P=" + Upper(processor_.gputilsName));
            sink_.Line(LineKind::Processor, NoAddress,
                       "    #include <p" + processor_.gputilsName + ".inc>");
        } else if (header_.processor.empty()) {
            // No part named: one of the core with its largest program
            // memory, which takes either set (-y for the extended one).
            sink_.Line(LineKind::Processor, NoAddress, std::string("    LIST P=") + StandInPart);
            comment(std::string("; no processor given: the ") + StandInPart +
                    " stands in for the core");
            if (!processor_.note.empty()) {
                comment("; " + processor_.note);
            }
        } else {
            sink_.Line(LineKind::Processor, NoAddress,
                       std::string("    LIST P=").append(header_.processor));
            if (!processor_.note.empty()) {
                comment("; " + processor_.note);
            }
        }
        // Banked names are full data addresses; the code sets the BSR itself.
        sink_.Line(LineKind::Processor, NoAddress, "    errorlevel -302");
        sink_.Line(LineKind::Blank, NoAddress, "");
        if (!processor_.fromGputilsData) {
            WriteCoreEquates(sink_, set_);
        }
        if (!model_.Extras().registerNames.empty()) {
            WriteBanner(sink_, "Registers named in the annotations");
            for (const auto &[address, name] : model_.Extras().registerNames) {
                WriteEquate(sink_, name, address);
            }
            sink_.Line(LineKind::Blank, NoAddress, "");
        }
        WriteBanner(sink_, "Code");
    }

    // A register's name where the listing may use it: from the included
    // header only (a part without gputils data keeps numbers).
    [[nodiscard]] const RegisterInfo *Named(std::optional<std::uint32_t> address) const
    {
        if (!address.has_value() || !processor_.fromGputilsData) {
            return nullptr;
        }
        // Each address looked up once: a program names few registers, many
        // times over.
        if (*address < lookedUp_.size() && lookedUp_[*address] != 0) [[likely]] {
            return named_[*address];
        }
        if (*address >= DataSpace) {
            return processor_.RegisterAtAddress(*address);
        }
        if (named_.empty()) {
            named_.assign(DataSpace, nullptr);
            lookedUp_.assign(DataSpace, 0);
        }
        if (lookedUp_[*address] == 0) {
            lookedUp_[*address] = 1;
            named_[*address] = processor_.RegisterAtAddress(*address);
        }
        return named_[*address];
    }

    // The core's data addresses: 12 bits (MOVFFL's longer ones are not
    // kept).
    static constexpr std::uint32_t DataSpace = 0x1000;

    // The user's name of a data address, or nullptr.
    [[nodiscard]] const std::string *UserName(std::optional<std::uint32_t> address) const
    {
        if (!address.has_value()) {
            return nullptr;
        }
        const auto it = model_.Extras().registerNames.find(*address);
        return it != model_.Extras().registerNames.end() ? &it->second : nullptr;
    }

    void AppendFile(LineText &out, const Pic18Item &item, std::size_t index) const
    {
        const Pic18Code &d = item.decoded;
        const std::optional<std::uint32_t> address = analysis_.FileAddress(index);
        const std::string *user = UserName(address);
        const RegisterInfo *reg = user == nullptr ? Named(address) : nullptr;
        if (user != nullptr) {
            out.append(*user);
        } else if (reg != nullptr) {
            out.append(reg->name);
        } else {
            AppendHex(out, d.f, 2);
        }
        if (d.entry->kind == OperandKind::FileBitAccess) {
            std::string_view bit;
            if (reg != nullptr && IsBitWrite(d.entry->id)) {
                bit = processor_.BitNameAtAddress(reg->address, d.b);
            }
            out.append(", ");
            if (bit.empty()) {
                AppendHex(out, d.b, 2);
            } else {
                out.append(bit);
            }
            out.append(d.a != 0 ? ", BANKED" : ", ACCESS");
        } else if (d.entry->kind == OperandKind::FileDestAccess) {
            static constexpr std::string_view Tails[2][2] = {{", W, ACCESS", ", W, BANKED"},
                                                             {", F, ACCESS", ", F, BANKED"}};
            out.append(Tails[d.d != 0 ? 1 : 0][d.a != 0 ? 1 : 0]);
        } else {
            out.append(d.a != 0 ? ", BANKED" : ", ACCESS");
        }
    }

    void AppendFull(LineText &out, std::uint32_t address) const
    {
        if (const std::string *user = UserName(address)) {
            out.append(*user);
            return;
        }
        const RegisterInfo *reg = Named(address);
        if (reg != nullptr) {
            out.append(reg->name);
        } else {
            AppendHex(out, address, 3);
        }
    }

    // The label of a branch's target; empty where it has none.
    [[nodiscard]] std::string_view TargetLabel(const Pic18Code &d) const
    {
        if (d.target < 0) {
            return {};
        }
        const auto it = FindLabel(static_cast<std::uint32_t>(d.target));
        return it != labels_.end() ? it->second : std::string_view{};
    }

    // "    MNEMONIC ": the start of an instruction's line.
    [[nodiscard]] std::string_view MnemonicLead(const Pic18Code &d) const
    {
        const InstructionEntry &e = *d.entry;
        const std::size_t row = d.row;
        if (row >= set_.count || &set_.entries[row] != &e) {
            lead_ = LeadOf(e);
            return lead_;
        }
        if (mnemonicLeads_[row].empty()) [[unlikely]] {
            leadTexts_[row] = LeadOf(e);
            mnemonicLeads_[row] = leadTexts_[row];
        }
        return mnemonicLeads_[row];
    }

    static std::string LeadOf(const InstructionEntry &e)
    {
        std::string lead = "    ";
        for (const char c : e.mnemonic) {
            if (c == '\0') {
                break;
            }
            lead.push_back(c);
        }
        lead.push_back(' ');
        return lead;
    }

    // The line of an instruction with the part's names, appended to out;
    // the plain text where nothing is named.
    void AppendInstruction(LineText &out, std::size_t index) const
    {
        const Pic18Item &item = items_[index];
        if (item.movffl != 0) {
            const std::uint32_t part = item.movffl - 1u;
            out.append((*MovfflLines(bytes_, item.address - 2 * part))[part]);
            return;
        }
        const auto plain = [&]() {
            char text[PutLineCapacity];
            const char *end = PutInstruction(text, set_, analysis_.Decoded(index), item.word);
            out.append(text, end == nullptr ? 0 : static_cast<std::size_t>(end - text));
        };
        if (item.data) {
            plain();
            return;
        }
        const Pic18Code &d = item.decoded;
        const InstructionEntry &e = *d.entry;
        const auto mnemonic = [&]() { out.append(MnemonicLead(d)); };
        switch (e.kind) {
        case OperandKind::FileAccess:
        case OperandKind::FileDestAccess:
        case OperandKind::FileBitAccess:
            if (set_.indexedOffsets && d.a == 0 && d.f < 0x60) {
                plain();
                return;
            }
            mnemonic();
            AppendFile(out, item, index);
            return;
        case OperandKind::FileToFile:
            mnemonic();
            AppendFull(out, d.f);
            out.append(", ");
            AppendFull(out, d.k2);
            return;
        case OperandKind::LongCall:
        case OperandKind::LongGoto:
        case OperandKind::LongRelative:
        case OperandKind::ShortRelative:
            if (const std::string_view label = TargetLabel(d); !label.empty()) {
                mnemonic();
                out.append(label).append(d.s != 0 ? ", FAST" : "");
                return;
            }
            plain();
            return;
        case OperandKind::FsrLoad:
            if (const std::string name = RamName(d.k); !name.empty()) {
                mnemonic();
                out.append(std::to_string(d.n)).append(", ").append(name);
                return;
            }
            plain();
            return;
        case OperandKind::Literal:
            if (const Pic18PointerLoad *load = analysis_.PointerLoad(index)) {
                static constexpr const char *Operators[] = {"LOW ", "HIGH ", "UPPER "};
                mnemonic();
                out.append(Operators[static_cast<std::size_t>(load->part)])
                    .append(FindLabel(load->table)->second);
                return;
            }
            plain();
            return;
        default:
            plain();
            return;
        }
    }

    void Org(std::uint32_t address)
    {
        char line[PutLineCapacity];
        const char *end = PutOrg(line, address);
        sink_.Line(LineKind::Blank, NoAddress, {});
        sink_.Line(LineKind::Org, address,
                   std::string_view(line, static_cast<std::size_t>(end - line)));
        sink_.Line(LineKind::Blank, NoAddress, {});
    }

    void CodeLine(LineKind kind, std::uint32_t address, std::string_view text,
                  std::string_view note)
    {
        line_.assign(text);
        FinishLine(kind, address, note);
    }

    // line_ holds a line's text: the address and the note go after it in
    // the comment column, and the line to the sink.
    void FinishLine(LineKind kind, std::uint32_t address, std::string_view note)
    {
        // Spaces up to the comment column (one at least), "; 0x", the
        // address's digits (four at least), then the note after a space.
        static constexpr char Spaces[SymbolicCommentColumn + 1] =
            "                                        ";
        static_assert(sizeof Spaces == SymbolicCommentColumn + 1);
        const std::size_t length = line_.size();
        char *at = line_.Room(SymbolicCommentColumn + 4 + 8 + 1 + note.size());
        std::memcpy(at, Spaces, SymbolicCommentColumn);
        at += length < SymbolicCommentColumn ? SymbolicCommentColumn - length : 1;
        std::memcpy(at, "; 0x", 4);
        at += 4;
        constexpr const char *Digits = "0123456789ABCDEF";
        if (address <= 0xFFFF) {
            at[0] = Digits[(address >> 12) & 0xFu];
            at[1] = Digits[(address >> 8) & 0xFu];
            at[2] = Digits[(address >> 4) & 0xFu];
            at[3] = Digits[address & 0xFu];
            at += 4;
        } else {
            int digits = 5;
            while (digits < 8 && (address >> (4 * digits)) != 0) {
                ++digits;
            }
            for (int i = digits - 1; i >= 0; --i) {
                *at++ = Digits[(address >> (4 * i)) & 0xFu];
            }
        }
        if (!note.empty()) {
            *at++ = ' ';
            std::memcpy(at, note.data(), note.size());
            at += note.size();
        }
        line_.EndAt(at);
        sink_.Line(kind, address, line_.View());
    }

    void WriteProgram()
    {
        constexpr std::size_t ItemsPerStep = 64;
        if (progress_ != nullptr) {
            progress_->Start(static_cast<int>(items_.size() / ItemsPerStep));
        }
        std::string note;
        auto nextLabel = labels_.begin();
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const Pic18Item &item = items_[i];
            if (item.orgBefore) {
                Org(item.address);
            }
            while (nextLabel != labels_.end() && nextLabel->first < item.address) {
                ++nextLabel;
            }
            if (nextLabel != labels_.end() && nextLabel->first == item.address) {
                line_.assign(nextLabel->second).push_back(':');
                FinishLine(LineKind::Comment, item.address, ReferenceNote(model_, item.address));
            }
            note.clear();
            if (!item.data && item.decoded.entry->kind != OperandKind::NoOperand &&
                IsAccessForm(item.decoded.entry->kind) && item.decoded.a != 0 &&
                analysis_.BankBefore(i).known) {
                note.append("bank ").append(std::to_string(analysis_.BankBefore(i).value));
            }
            if (annotations_ != nullptr) {
                if (const auto it = annotations_->comments.find(item.address);
                    it != annotations_->comments.end()) {
                    note.append(note.empty() ? "" : "; ").append(it->second);
                }
            }
            const std::size_t after = TableRunEnd(i);
            if (after != i) {
                TableLines(i, after);
                for (; i + 1 < after; ++i) {
                    if (progress_ != nullptr && (i + 1) % ItemsPerStep == 0) {
                        progress_->Step();
                    }
                }
            } else {
                line_.clear();
                AppendInstruction(line_, i);
                FinishLine(item.data ? LineKind::Data : LineKind::Instruction, item.address, note);
            }
            if (progress_ != nullptr && (i + 1) % ItemsPerStep == 0) {
                progress_->Step();
            }
        }
    }

    // One past the last line of the table that starts at line i: the lines
    // the model takes as table data, up to a gap or another label. i itself
    // where no table starts there.
    [[nodiscard]] std::size_t TableRunEnd(std::size_t i) const
    {
        // The model makes a reached line code (or the user's data), never
        // a table's: most lines need no look at the classes.
        if (analysis_.IsReached(i) || model_.ClassOf(items_[i].address) != WordClass::TableData) {
            return i;
        }
        std::size_t end = i + 1;
        while (end < items_.size() && !items_[end].orgBefore &&
               FindLabel(items_[end].address) == labels_.end() &&
               model_.ClassOf(items_[end].address) == WordClass::TableData) {
            ++end;
        }
        return end;
    }

    // A table's bytes as DB lines, runs of printable characters as text.
    // Each line holds whole words: the assembler pads a DB line of an odd
    // count to the next word.
    void TableLines(std::size_t first, std::size_t end)
    {
        constexpr std::uint32_t BytesPerTableLine = 16;
        constexpr std::uint32_t MinTextRun = 3;
        const std::uint32_t from = items_[first].address;
        const Pic18Item &last = items_[end - 1];
        const std::uint32_t to = last.address + 2 * last.Words();
        const auto printable = [](std::uint8_t c) {
            return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != ';';
        };
        for (std::uint32_t at = from; at < to; at += BytesPerTableLine) {
            const std::uint32_t lineEnd = std::min(to, at + BytesPerTableLine);
            std::string line = "    DB ";
            for (std::uint32_t a = at; a < lineEnd;) {
                std::uint32_t run = a;
                while (run < lineEnd && printable(bytes_.At(run))) {
                    ++run;
                }
                line.append(a == at ? "" : ", ");
                // Text from three characters on, as a shorter run of
                // binary data reads better in numbers.
                if (run - a >= MinTextRun) {
                    line.push_back('"');
                    for (; a < run; ++a) {
                        line.push_back(static_cast<char>(bytes_.At(a)));
                    }
                    line.push_back('"');
                } else {
                    line.append(Hex(bytes_.At(a), 2));
                    ++a;
                }
            }
            CodeLine(LineKind::Data, at, line, "");
        }
    }

    // The name of a data address an LFSR loads: the user's, else the
    // part's; with an offset from the user's name just below it. Empty
    // where neither names it.
    [[nodiscard]] std::string RamName(std::uint32_t address) const
    {
        constexpr std::uint32_t MostOffset = 0x0F;
        const std::map<std::uint32_t, std::string> &names = model_.Extras().registerNames;
        if (const auto it = names.upper_bound(address); it != names.begin()) {
            const auto &[base, name] = *std::prev(it);
            if (address == base) {
                return name;
            }
            if (address - base <= MostOffset && Named(address) == nullptr) {
                return name + "+" + std::to_string(address - base);
            }
        }
        const RegisterInfo *reg = Named(address);
        return reg != nullptr ? reg->name : std::string();
    }

    // The configuration as CONFIG lines, when the settings give back every
    // byte the file holds there and the file holds every byte the assembler
    // writes for them (all the part's config bytes, their unused bits 0).
    // Each field is named by the first setting, header order, whose bits
    // equal the byte's there.
    struct Field {
        std::string name;
        std::uint32_t mask = 0;
        std::vector<std::pair<std::string, std::uint32_t>> values; // value name, setting byte
    };

    [[nodiscard]] std::vector<Field> FieldsOf(const ConfigWord &word) const
    {
        std::string suffix = word.name;
        if (suffix.starts_with("_CONFIG")) {
            suffix = "_" + suffix.substr(7);
        }
        std::vector<Field> fields;
        std::vector<std::vector<std::string>> names;
        std::string lastToken;
        for (const ConfigSetting *setting : processor_.SettingsOf(word.address)) {
            std::string name = setting->name;
            if (!name.starts_with("_") || !name.ends_with(suffix) ||
                name.size() <= suffix.size() + 1) {
                return {};
            }
            name = name.substr(1, name.size() - 1 - suffix.size());
            const std::string token = name.substr(0, name.find('_'));
            if (fields.empty() || token != lastToken) {
                fields.emplace_back();
                names.emplace_back();
            }
            lastToken = token;
            fields.back().mask |= ~setting->value & 0xFFu;
            fields.back().values.emplace_back(name, setting->value & 0xFFu);
            names.back().push_back(name);
        }
        // Old aliases (_HS_OSC_1H beside _OSC_HS_1H) name one field by
        // several first tokens: fields that share bits are not fields.
        std::uint32_t seen = 0;
        for (const Field &field : fields) {
            if ((seen & field.mask) != 0) {
                return {};
            }
            seen |= field.mask;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            fields[i].name = names[i].size() > 1
                                 ? CommonField(names[i])
                                 : names[i].front().substr(0, names[i].front().find('_'));
            if (fields[i].name.empty()) {
                return {};
            }
            for (auto &[value, bits] : fields[i].values) {
                if (value.size() <= fields[i].name.size() + 1) {
                    return {};
                }
                value = value.substr(fields[i].name.size() + 1);
            }
        }
        return fields;
    }

    // "FOSC = HS" per field, where the byte's bits there match a setting.
    [[nodiscard]] std::vector<std::string> Settings(const std::vector<Field> &fields,
                                                    std::uint32_t byte, bool *all) const
    {
        std::vector<std::string> out;
        *all = !fields.empty();
        for (const Field &field : fields) {
            const auto it =
                std::find_if(field.values.begin(), field.values.end(), [&](const auto &v) {
                    return (v.second & field.mask) == (byte & field.mask);
                });
            if (it == field.values.end() || field.mask == 0) {
                *all = false;
                continue;
            }
            out.push_back(field.name + " = " + it->first);
        }
        return out;
    }

    void WriteConfig()
    {
        const ByteRegion r = Pic18ConfigRegion;
        std::vector<const ConfigWord *> words;
        for (const ConfigWord &word : processor_.configWords) {
            if (word.address >= r.first && word.address < r.end) {
                words.push_back(&word);
            }
        }
        // The assembler writes every config byte of the part once one
        // CONFIG line is given, so the file must hold each of them.
        bool named = processor_.fromGputilsData && !words.empty();
        std::optional<DocumentedSettings> documented;
        if (named) {
            documented.emplace(processor_);
        }
        std::vector<std::string> lines;
        for (const ConfigWord *word : words) {
            if (!named) {
                break;
            }
            const std::vector<Field> fields = FieldsOf(*word);
            std::uint32_t used = 0;
            for (const Field &field : fields) {
                used |= field.mask;
            }
            const std::uint32_t byte = bytes_.At(word->address);
            bool all = false;
            const std::vector<std::string> settings = Settings(fields, byte, &all);
            if (!bytes_.Holds(word->address) || !all || (byte & ~used & 0xFFu) != 0 ||
                !std::all_of(settings.begin(), settings.end(), [&](const std::string &setting) {
                    return documented->Contains(setting);
                })) {
                named = false;
                break;
            }
            std::string line = "    CONFIG ";
            for (std::size_t i = 0; i < settings.size(); ++i) {
                line.append(i == 0 ? "" : ", ").append(settings[i]);
            }
            lines.push_back(line);
        }
        if (named) {
            sink_.Line(LineKind::Blank, NoAddress, {});
            for (std::size_t i = 0; i < lines.size(); ++i) {
                CodeLine(LineKind::Data, words[i]->address, lines[i], words[i]->name.substr(1));
            }
        }
        // The other bytes one by one, each with the settings that agree.
        std::uint32_t expected = NoAddress;
        for (std::optional<std::uint32_t> a = bytes_.NextHeld(r.first); a && *a < r.end;
             a = bytes_.NextHeld(*a + 1)) {
            const auto word = std::find_if(words.begin(), words.end(),
                                           [&](const ConfigWord *w) { return w->address == *a; });
            if (named && word != words.end()) {
                continue;
            }
            if (*a != expected) {
                Org(*a);
            }
            expected = *a + 1;
            std::string note;
            if (word != words.end() && processor_.fromGputilsData) {
                bool all = false;
                note = (*word)->name.substr(1) + ":";
                for (const std::string &s : Settings(FieldsOf(**word), bytes_.At(*a), &all)) {
                    note.append(" ").append(s);
                }
            }
            CodeLine(LineKind::Data, *a, "    DB " + Hex(bytes_.At(*a), 2), note);
        }
    }

    void WriteBytes(ByteRegion r)
    {
        std::optional<std::uint32_t> a = bytes_.NextHeld(r.first);
        while (a.has_value() && *a < r.end) {
            const std::uint32_t end = std::min(bytes_.RunEnd(*a), r.end);
            Org(*a);
            for (std::uint32_t at = *a; at < end; at += BytesPerDataLine) {
                std::string line = "    DB ";
                for (std::uint32_t i = at; i < std::min(end, at + BytesPerDataLine); ++i) {
                    line.append(i == at ? "" : ", ").append(Hex(bytes_.At(i), 2));
                }
                sink_.Line(LineKind::Data, at, line);
            }
            a = bytes_.NextHeld(end);
        }
    }

    void WriteDataRegions()
    {
        // What lies beyond program memory but in none of the regions stays
        // as the plain listing writes it.
        WriteBytes({Pic18ProgramRegion.end, Pic18IdRegion.first});
        WriteBytes(Pic18IdRegion);
        WriteBytes({Pic18IdRegion.end, Pic18ConfigRegion.first});
        WriteConfig();
        WriteBytes({Pic18ConfigRegion.end, Pic18EepromRegion.first});
        WriteBytes(Pic18EepromRegion);
        WriteBytes({Pic18EepromRegion.end, ByteImage::AddressLimit});
    }

    const ByteImage &bytes_;
    const InstructionSet &set_;
    const Processor &processor_;
    const ListingHeader &header_;
    ListingSink &sink_;
    Progress *progress_;
    const ProgramModel &model_;
    const Annotations *annotations_;
    const Pic18Analysis &analysis_;
    const std::vector<Pic18Item> &items_;
    std::vector<std::pair<std::uint32_t, std::string_view>> labels_;
    LineText line_; // the line being written
    // MnemonicLead's text by row of the set, made on first use and kept in
    // leadTexts_; lead_ for a row of another set.
    mutable std::array<std::string_view, MaxInstructionRows> mnemonicLeads_;
    mutable std::array<std::string, MaxInstructionRows> leadTexts_;
    mutable std::string lead_;
    // By data address below DataSpace: Named's answers, and whether it gave one.
    mutable std::vector<const RegisterInfo *> named_;
    mutable std::vector<std::uint8_t> lookedUp_;
};

} // namespace

std::optional<std::array<std::string, 3>> MovfflLines(const ByteImage &bytes, std::uint32_t w)
{
    std::array<std::uint32_t, 3> words{};
    if (!IsMovfflAt(bytes, w, &words)) {
        return std::nullopt;
    }
    const std::optional<Movffl> m = DecodeMovffl(words[0], words[1], words[2]);
    std::array<std::string, 3> lines;
    for (std::size_t i = 0; i < 3; ++i) {
        lines[i] = "    DW " + Hex(words[i], 4);
    }
    lines[0] += " ; MOVFFL " + Hex(m->source, 4) + ", " + Hex(m->destination, 4) +
                " (three words, kept as data)";
    return lines;
}

void WritePic18SymbolicListing(const ProgramMemory &memory, const InstructionSet &set,
                               const Processor &processor, const ListingHeader &header,
                               ListingSink &sink, Progress *progress,
                               const Annotations *annotations, const ProgramModel *model)
{
    ByteImage scratch;
    const ByteImage &bytes = Pic18BytesOf(memory, scratch);
    std::optional<ProgramModel> own;
    if (model == nullptr || model->Pic18() == nullptr) {
        own.emplace(BuildPic18ProgramModel(bytes, set, processor,
                                           annotations != nullptr ? ExtrasOf(*annotations)
                                                                  : ModelExtras{}));
        model = &*own;
    }
    Pic18SymbolicWriter writer(bytes, set, processor, header, sink, progress, *model, annotations);
    writer.Write();
}

} // namespace orvane
