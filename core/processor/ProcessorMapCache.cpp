/*
 * Writes and reads three binary cache files: the processor map summaries, the header facts of each
 * part, and the data folders' listings. Each file is a FileHeader (magic, version, byte-order
 * mark, fingerprint, body size and checksum) followed by a body that the Put* helpers build in
 * little-endian order. Decoding first passes the bytes through CheckedBody, then walks the body
 * with a Reader that bounds every count and string and keeps its first failure. Each decoder fills
 * a local value and moves it into out only after Finish succeeds, so a rejected file leaves out
 * empty. HashBytes supplies both the whole-body checksums and the per-part checksums of the header
 * cache.
 */
#include "processor/ProcessorMapCache.h"

// lib
#include "processor/GputilsData.h"

// Std
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

namespace orvane {
namespace {

// The explicit size keeps the trailing NUL in the view, so CheckedBody compares all eight bytes,
// NUL included.
constexpr std::string_view Magic{"ORVMAPS\0", 8};
// Raised whenever the layout below or what a summary holds changes.
constexpr std::uint32_t Version = 4;
constexpr std::string_view HeaderMagic{"ORVHDRS\0", 8};
// Raised whenever the layout of the header facts changes.
constexpr std::uint32_t HeaderVersion = 2;
constexpr std::string_view FolderMagic{"ORVDIRS\0", 8};
// Raised whenever the layout of the folder listings changes.
constexpr std::uint32_t FolderVersion = 1;
// Written with PutU32 and read back with LoadLittle; a file whose mark does not come back as this
// value is turned away as "made by another version".
constexpr std::uint32_t ByteOrderMark = 0x01020304;
// 40 bytes: magic 8, version 4, byte-order mark 4, fingerprint 8, body size 8, checksum 8.
// CheckedBody reads everything after the magic as eight U32 values.
constexpr std::size_t HeaderBytes = 8 + 4 + 4 + 8 + 8 + 8;

// Bounds a damaged or foreign file cannot pass: far above what the data
// holds (372 parts, names of a dozen letters), far below what would cost.
constexpr std::uint32_t MaxProcessors = 8192;
constexpr std::uint32_t MaxErrors = 8192;
constexpr std::uint32_t MaxNameBytes = 256;
constexpr std::uint32_t MaxPathBytes = 4096;
// Bounds both the number of shared offsets in a summary and each offset's value, which ReadSummary
// requires to be below 0x80.
constexpr std::uint32_t MaxSharedOffsets = 0x80;
// A range whose last address is above 24 bits is rejected by ReadRanges.
constexpr std::uint32_t MaxAddress = 0xFFFFFF;
constexpr std::uint32_t MaxBankSize = 0x1000;
constexpr std::uint32_t MaxBanks = 0x10000;
constexpr std::uint32_t MaxFolders = 64;
// Caps only the declared count; DecodeFolderCache separately limits its reservation to what the
// remaining bytes could hold.
constexpr std::uint32_t MaxFolderNames = 1 << 20;

// A little-endian value, as Put* writes it: one load on the hosts we know.
template <typename Value> Value LoadLittle(const char *bytes)
{
    // Starts at zero because the byte-by-byte path ORs each byte into value.
    Value value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, bytes, sizeof value);
    } else {
        for (std::size_t i = 0; i < sizeof value; ++i) {
            // The cast through uint8_t keeps a char with its top bit set from sign-extending into
            // the higher bytes; byte i lands at bits 8*i, so the first byte is the least
            // significant.
            value |= static_cast<Value>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
        }
    }
    return value;
}

void PutU32(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Least significant byte first on every host, which is the order LoadLittle expects.
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void PutU64(std::string &out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void PutString(std::string &out, std::string_view text)
{
    // The length is stored as 32 bits; readers reject any length above their limit before reading
    // the bytes.
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

void PutRanges(std::string &out, const std::vector<MemoryRange> &ranges)
{
    PutU32(out, static_cast<std::uint32_t>(ranges.size()));
    for (const MemoryRange &range : ranges) {
        PutU32(out, range.first);
        PutU32(out, range.last);
        // The region is stored as a single byte; ReadRanges rejects any value above
        // MemoryRegion::Outside.
        out += static_cast<char>(range.region);
        PutString(out, range.name);
    }
}

// Whether text holds a NUL or a '\n': eight bytes a step (a byte is 0 when
// subtracting 1 borrows into its top bit), as thousands of names and paths
// are checked on every run.
bool HoldsNulOrLineEnd(std::string_view text)
{
    // A byte of 0x00 minus 0x01 borrows to 0xFF, and its inverted original 0xFF keeps the top bit,
    // so the test is nonzero. A byte of 0x80 becomes 0x7F, and ~0x80 clears the top bit, so it is
    // not counted.
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Tops = 0x8080808080808080ull;
    const auto anyZero = [](std::uint64_t v) { return ((v - Ones) & ~v & Tops) != 0; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const auto v = LoadLittle<std::uint64_t>(text.data() + i);
        // XOR with '\n' repeated in every byte turns each line-end byte into zero, so the same
        // zero test finds it.
        if (anyZero(v) || anyZero(v ^ (Ones * '\n'))) {
            return true;
        }
    }
    // The last fewer-than-eight bytes are checked one at a time.
    for (; i < text.size(); ++i) {
        if (text[i] == '\0' || text[i] == '\n') {
            return true;
        }
    }
    return false;
}

// Reads the body front to back; every read is checked against what is left,
// and the first failure sticks.
class Reader {
public:
    // The Reader holds only a view, so the bytes it reads must outlive it.
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    [[nodiscard]] bool Ok() const { return ok_; }
    [[nodiscard]] bool AtEnd() const { return bytes_.empty(); }
    // What is left to read.
    [[nodiscard]] std::string_view Rest() const { return bytes_; }

    // Whether the whole body was read and nothing trails it; else why not.
    bool Finish(std::string &why)
    {
        // A successful read that leaves bytes over still counts as a failure, so a body with
        // trailing data is rejected.
        if (ok_ && !AtEnd()) {
            Fail("bytes after the end");
        }
        if (!ok_) {
            why = why_;
        }
        return ok_;
    }

    // Only the first reason is kept; later failures only keep ok_ false. Always returns false so
    // callers can return its result directly.
    bool Fail(std::string why)
    {
        if (ok_) {
            why_ = std::move(why);
        }
        ok_ = false;
        return false;
    }

    // Every read returns 0 or empty once the reader has failed, so callers may read a whole record
    // and check Ok() once.
    std::uint8_t U8()
    {
        if (!Need(1)) {
            return 0;
        }
        const auto value = static_cast<std::uint8_t>(bytes_[0]);
        bytes_.remove_prefix(1);
        return value;
    }

    std::uint32_t U32()
    {
        if (!Need(4)) {
            return 0;
        }
        const auto value = LoadLittle<std::uint32_t>(bytes_.data());
        bytes_.remove_prefix(4);
        return value;
    }

    void Skip(std::size_t size)
    {
        // Skipping past the end fails as "the file ends early" instead of clamping.
        if (Need(size)) {
            bytes_.remove_prefix(size);
        }
    }

    std::uint64_t U64()
    {
        // The low word comes first, matching PutU64's byte order.
        const std::uint32_t low = U32();
        const std::uint32_t high = U32();
        return std::uint64_t{high} << 32 | low;
    }

    // A count no larger than limit.
    std::uint32_t Count(std::uint32_t limit, const char *what)
    {
        // Returns 0 when the count is over the limit, so a loop driven by it does not run.
        const std::uint32_t value = U32();
        if (ok_ && value > limit) {
            FailTooMany(what);
            return 0;
        }
        return value;
    }

    std::string String(std::uint32_t limit)
    {
        // If Count fails, size is 0 and Need(0) returns false because the reader has already
        // failed, so the result is empty.
        const std::uint32_t size = Count(limit, "bytes in a string");
        if (!Need(size)) {
            return {};
        }
        const std::string_view value = bytes_.substr(0, size);
        bytes_.remove_prefix(size);
        // The bytes are consumed before this check, but the failure sticks, so later reads return
        // nothing.
        if (HoldsNulOrLineEnd(value)) {
            Fail("a string holds a NUL or a line end");
            return {};
        }
        return std::string(value);
    }

private:
    bool Need(std::size_t size)
    {
        // Once failed, no new reason is recorded; the first one stays.
        if (!ok_) {
            return false;
        }
        if (bytes_.size() < size) {
            return FailEndsEarly();
        }
        return true;
    }

    // Out of line, so that the reads above stay small enough to inline:
    // the caches are read a few bytes at a time, tens of thousands of times.
    [[gnu::noinline]] bool FailEndsEarly() { return Fail("the file ends early"); }
    [[gnu::noinline]] void FailTooMany(const char *what) { Fail(std::string("too many ") + what); }

    std::string_view bytes_;
    bool ok_ = true;
    std::string why_;
};

// Whether a file's header holds the checksum of its whole body. The header
// cache's parts each carry their own instead: ranking reads a few dozen of
// several hundred, and hashing the whole file cost more than reading them.
enum class BodySum : std::uint8_t { Whole, PerPart };

// Magic, version, byte order, fingerprint, then the body's size and checksum
// (0 where each part has its own).
std::string FileHeader(std::string_view magic, std::uint32_t version, std::uint64_t fingerprint,
                       std::string_view body, BodySum sum = BodySum::Whole)
{
    // FileHeader writes the fields in the order CheckedBody reads them back.
    std::string header(magic);
    PutU32(header, version);
    PutU32(header, ByteOrderMark);
    PutU64(header, fingerprint);
    PutU64(header, body.size());
    // Per-part files store 0 here, and CheckedBody then compares the stored value against 0
    // instead of hashing the body.
    PutU64(header, sum == BodySum::Whole ? HashBytes(body) : 0);
    return header;
}

// The body of a file whose header FileHeader made with these values, or
// nothing with the reason.
std::optional<std::string_view> CheckedBody(std::string_view bytes, std::string_view magic,
                                            std::uint32_t expectedVersion,
                                            std::uint64_t fingerprint, std::string &why,
                                            BodySum sum = BodySum::Whole)
{
    // The reason text is chosen by which of the three magics was expected.
    if (bytes.size() < HeaderBytes || bytes.substr(0, magic.size()) != magic) {
        why = magic == Magic         ? "not a processor map cache"
              : magic == HeaderMagic ? "not a processor header cache"
                                     : "not a folder listing cache";
        return std::nullopt;
    }
    // The view is exactly 32 bytes long and the header length was already checked, so none of
    // these reads can fail.
    Reader header(bytes.substr(magic.size(), HeaderBytes - magic.size()));
    const std::uint32_t version = header.U32();
    const std::uint32_t mark = header.U32();
    const std::uint32_t fingerprintLow = header.U32();
    const std::uint32_t fingerprintHigh = header.U32();
    const std::uint32_t sizeLow = header.U32();
    const std::uint32_t sizeHigh = header.U32();
    const std::uint32_t sumLow = header.U32();
    const std::uint32_t sumHigh = header.U32();
    const std::string_view body = bytes.substr(HeaderBytes);
    // Checked in this order: version and mark, then fingerprint, then size and checksum, so the
    // reason names the first mismatch.
    if (version != expectedVersion || mark != ByteOrderMark) {
        why = "made by another version";
        return std::nullopt;
    }
    if ((std::uint64_t{fingerprintHigh} << 32 | fingerprintLow) != fingerprint) {
        why = "made for other data files";
        return std::nullopt;
    }
    if ((std::uint64_t{sizeHigh} << 32 | sizeLow) != body.size() ||
        (std::uint64_t{sumHigh} << 32 | sumLow) != (sum == BodySum::Whole ? HashBytes(body) : 0)) {
        why = "damaged or cut short";
        return std::nullopt;
    }
    return body;
}

bool ReadRanges(Reader &in, std::vector<MemoryRange> &ranges)
{
    // The count is capped at data_limits::Blocks before the reserve, so a damaged count cannot
    // request a huge allocation.
    const std::uint32_t count =
        in.Count(static_cast<std::uint32_t>(data_limits::Blocks), "memory ranges");
    ranges.reserve(count);
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        MemoryRange range;
        range.first = in.U32();
        range.last = in.U32();
        const std::uint8_t region = in.U8();
        range.name = in.String(MaxNameBytes);
        if (!in.Ok()) {
            return false;
        }
        // Example: first 0x10, last 0x0F fails here; first 0x2000, last 0x2FFF passes if the
        // previous range ended below 0x2000.
        if (region > static_cast<std::uint8_t>(MemoryRegion::Outside) || range.last < range.first ||
            range.last > MaxAddress) {
            return in.Fail("a memory range out of bounds");
        }
        // Sorted and apart, as the database makes them: lookups rely on it.
        if (!ranges.empty() && range.first <= ranges.back().last) {
            return in.Fail("memory ranges out of order or overlapping");
        }
        range.region = static_cast<MemoryRegion>(region);
        ranges.push_back(std::move(range));
    }
    return in.Ok();
}

bool IsFamilyName(std::string_view name)
{
    return FamilyNamed(name).has_value();
}

// Fields are read in exactly the order SummaryBytes writes them; any change to one must be made to
// the other and to Version.
bool ReadSummary(Reader &in, ProcessorSummary &out)
{
    out.name = in.String(MaxNameBytes);
    out.gputilsName = in.String(MaxNameBytes);
    out.key = in.String(MaxNameBytes);
    const std::uint8_t core = in.U8();
    out.family = in.String(MaxNameBytes);
    out.incPath = in.String(MaxPathBytes);
    out.lkrPath = in.String(MaxPathBytes);
    out.memory.programWords = in.U32();
    if (!in.Ok()) {
        return false;
    }
    // incPath and family may be empty here; family must still name a known family in the next
    // check.
    if (out.key.empty() || out.name.empty() || out.gputilsName.empty() || out.lkrPath.empty()) {
        return in.Fail("a processor without a name or script");
    }
    if (core >= CoreKindCount || !IsFamilyName(out.family)) {
        return in.Fail("a processor of an unknown core or family");
    }
    // The core byte is converted to CoreKind only after it has been checked against CoreKindCount.
    out.core = static_cast<CoreKind>(core);
    if (!ReadRanges(in, out.memory.ranges) || !ReadRanges(in, out.memory.pages)) {
        return false;
    }
    const std::uint32_t shared = in.Count(MaxSharedOffsets, "shared offsets");
    // Sized at once (the count is bounded): a dozen offsets for most parts.
    out.sharedOffsets.resize(shared);
    for (std::uint32_t &offset : out.sharedOffsets) {
        // After a failure U32 returns 0, which passes the bound, so the loop runs out quietly and
        // the function returns false through in.Ok().
        offset = in.U32();
        if (offset >= MaxSharedOffsets) {
            return in.Fail("a shared offset past a bank");
        }
    }
    out.accessSplit = in.U32();
    if (in.Ok() &&
        (out.accessSplit > 0x100 || (out.accessSplit == 0) != (out.core != CoreKind::Pic18))) {
        return in.Fail("an access bank that does not fit the core");
    }
    return in.Ok();
}

} // namespace

std::uint64_t HashBytes(std::string_view bytes, std::uint64_t seed)
{
    // Eight bytes a step: the caches are read whole on every identification,
    // and a byte a step cost more than reading them. Each step is a
    // bijection of the hash, so any one changed word changes the result.
    std::uint64_t hash = seed;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        hash ^= LoadLittle<std::uint64_t>(bytes.data() + i);
        // This is the 64-bit FNV prime. The shift folds high bits back down, since multiplication
        // alone moves changes only upward.
        hash *= 0x100000001B3ull;
        hash ^= hash >> 29;
    }
    // Tail bytes use plain FNV-1a steps with no shift.
    for (; i < bytes.size(); ++i) {
        hash ^= static_cast<std::uint8_t>(bytes[i]);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

std::string DefaultCacheFolder()
{
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    // Relative values are ignored; both branches require a leading '/'.
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/orvane";
    }
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache/orvane";
    }
    // Callers get an empty string when neither variable gives an absolute path.
    return {};
}

std::string MapCacheHeader(std::uint64_t fingerprint, std::string_view body)
{
    return FileHeader(Magic, Version, fingerprint, body);
}

std::string SummaryBytes(const ProcessorSummary &summary)
{
    std::string body;
    PutString(body, summary.name);
    PutString(body, summary.gputilsName);
    PutString(body, summary.key);
    body += static_cast<char>(summary.core);
    PutString(body, summary.family);
    PutString(body, summary.incPath);
    PutString(body, summary.lkrPath);
    PutU32(body, summary.memory.programWords);
    PutRanges(body, summary.memory.ranges);
    PutRanges(body, summary.memory.pages);
    PutU32(body, static_cast<std::uint32_t>(summary.sharedOffsets.size()));
    for (const std::uint32_t offset : summary.sharedOffsets) {
        PutU32(body, offset);
    }
    PutU32(body, summary.accessSplit);
    return body;
}

std::string EncodeMapCache(std::uint64_t fingerprint, const MapCacheContents &contents)
{
    std::string body;
    PutU32(body, static_cast<std::uint32_t>(contents.processors.size()));
    for (std::size_t i = 0; i < contents.processors.size(); ++i) {
        // A missing stamp is written as 0, which means only the script was read.
        PutU64(body, i < contents.headerStamps.size() ? contents.headerStamps[i] : 0);
        body += SummaryBytes(contents.processors[i]);
    }
    PutU32(body, static_cast<std::uint32_t>(contents.loadErrors.size()));
    for (const std::string &error : contents.loadErrors) {
        PutString(body, error);
    }
    // The header hashes the finished body, so it can be built only after the body is complete.
    return MapCacheHeader(fingerprint, body) + body;
}

bool DecodeMapCache(std::string_view bytes, std::uint64_t fingerprint, MapCacheContents &out,
                    std::string &why)
{
    // out is cleared first so every early return leaves it empty.
    out = MapCacheContents{};
    const std::optional<std::string_view> checked =
        CheckedBody(bytes, Magic, Version, fingerprint, why);
    if (!checked) {
        return false;
    }
    const std::string_view body = *checked;

    Reader in(body);
    MapCacheContents read;
    const std::uint32_t count = in.Count(MaxProcessors, "processors");
    // Reserved only as far as the body could hold them.
    read.processors.reserve(std::min<std::size_t>(count, body.size() / 64));
    read.headerStamps.reserve(read.processors.capacity());
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        const std::uint32_t stampLow = in.U32();
        const std::uint32_t stampHigh = in.U32();
        ProcessorSummary summary;
        if (!ReadSummary(in, summary)) {
            break;
        }
        // Keys must be strictly ascending, so duplicates are rejected as well.
        if (!read.processors.empty() && !(read.processors.back().key < summary.key)) {
            in.Fail("processors out of order");
            break;
        }
        read.processors.push_back(std::move(summary));
        read.headerStamps.push_back(std::uint64_t{stampHigh} << 32 | stampLow);
    }
    const std::uint32_t errors = in.Count(MaxErrors, "messages");
    for (std::uint32_t i = 0; i < errors && in.Ok(); ++i) {
        // Messages may be twice the path limit, leaving room for a path plus the reason for the
        // error.
        read.loadErrors.push_back(in.String(MaxPathBytes * 2));
    }
    if (!in.Finish(why)) {
        return false;
    }
    out = std::move(read);
    return true;
}

// Only addresses and values are kept; register and config names are dropped, as HeaderFacts holds
// none.
HeaderFacts FactsOfProcessor(const Processor &processor)
{
    HeaderFacts facts;
    facts.bankSize = processor.bankSize;
    facts.bankCount = processor.bankCount;
    facts.maxRam = processor.maxRam;
    facts.badRam = processor.badRam;
    facts.registers.reserve(processor.registers.size());
    for (const RegisterInfo &info : processor.registers) {
        facts.registers.push_back(info.address);
    }
    for (const ConfigWord &word : processor.configWords) {
        facts.configWords.push_back(word.address);
    }
    for (const ConfigSetting &setting : processor.configSettings) {
        facts.settings.emplace_back(setting.address, setting.value);
    }
    return facts;
}

Processor ProcessorOfFacts(const HeaderFacts &facts, const ProcessorSummary &summary)
{
    Processor processor = ProcessorOfSummary(summary);
    processor.bankSize = facts.bankSize;
    processor.bankCount = facts.bankCount;
    processor.maxRam = facts.maxRam;
    processor.badRam = facts.badRam;
    // The rebuilt registers carry only their addresses, in the order the facts hold them.
    processor.registers.resize(facts.registers.size());
    for (std::size_t i = 0; i < facts.registers.size(); ++i) {
        processor.registers[i].address = facts.registers[i];
    }
    for (const std::uint32_t address : facts.configWords) {
        processor.configWords.push_back({{}, address});
    }
    for (const auto &[address, value] : facts.settings) {
        // The settings are stored as (address, value) pairs but rebuilt as {name, value, address}.
        processor.configSettings.push_back({{}, value, address});
    }
    return processor;
}

namespace {

void PutPairs(std::string &out, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &pairs)
{
    PutU32(out, static_cast<std::uint32_t>(pairs.size()));
    for (const auto &[first, second] : pairs) {
        PutU32(out, first);
        PutU32(out, second);
    }
}

void PutValues(std::string &out, const std::vector<std::uint32_t> &values)
{
    PutU32(out, static_cast<std::uint32_t>(values.size()));
    for (const std::uint32_t value : values) {
        PutU32(out, value);
    }
}

bool ReadPairs(Reader &in, std::uint32_t limit, const char *what,
               std::vector<std::pair<std::uint32_t, std::uint32_t>> &out)
{
    // The count is bounded by limit before the reserve. There is no order or range check here;
    // ReadFacts checks bad RAM ranges afterwards.
    const std::uint32_t count = in.Count(limit, what);
    out.reserve(count);
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        const std::uint32_t first = in.U32();
        const std::uint32_t second = in.U32();
        out.emplace_back(first, second);
    }
    return in.Ok();
}

// Ascending, as the lookups that search them by halves need; registers each
// once, config words as often as the header names them.
bool ReadAscending(Reader &in, std::uint32_t limit, const char *what, bool strictly,
                   std::vector<std::uint32_t> &out)
{
    const std::uint32_t count = in.Count(limit, what);
    out.reserve(count);
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        const std::uint32_t value = in.U32();
        // Example: registers 0x20 then 0x20 fails because strictly is set; config words 0x2007
        // then 0x2007 passes.
        if (in.Ok() && !out.empty() && (value < out.back() || (strictly && value == out.back()))) {
            return in.Fail(std::string(what) + " out of order");
        }
        out.push_back(value);
    }
    return in.Ok();
}

// With only the key, stamp and banks where the part is not asked for: its
// lists are passed over within their bounds.
bool ReadFacts(Reader &in, HeaderFacts &out, const std::function<bool(std::string_view)> &wanted)
{
    out.key = in.String(MaxNameBytes);
    out.stamp = in.U64();
    out.bankSize = in.U32();
    out.bankCount = in.U32();
    // The flag byte and the value are always both present; the value is 0 when the flag is 0.
    const std::uint8_t hasMaxRam = in.U8();
    const std::uint32_t maxRam = in.U32();
    if (!in.Ok()) {
        return false;
    }
    // The flag must be exactly 0 or 1, and bankCount may be 0 but bankSize may not.
    if (out.key.empty() || out.bankSize == 0 || out.bankSize > MaxBankSize ||
        out.bankCount > MaxBanks || hasMaxRam > 1) {
        return in.Fail("a part's banks out of bounds");
    }
    if (hasMaxRam == 1) {
        out.maxRam = maxRam;
    }
    if (wanted && !wanted(out.key)) {
        // Each skipped list is passed over as count times its entry size: 8 bytes per pair, 4 per
        // value. The counts are still bounded, but the entries themselves are not checked.
        in.Skip(std::size_t{8} * in.Count(data_limits::BadRamRanges, "bad RAM ranges"));
        in.Skip(std::size_t{4} * in.Count(data_limits::Registers, "registers"));
        in.Skip(std::size_t{4} * in.Count(data_limits::ConfigWords, "config words"));
        in.Skip(std::size_t{8} * in.Count(data_limits::ConfigSettings, "config settings"));
        return in.Ok();
    }
    if (!ReadPairs(in, data_limits::BadRamRanges, "bad RAM ranges", out.badRam) ||
        !ReadAscending(in, data_limits::Registers, "registers", true, out.registers) ||
        !ReadAscending(in, data_limits::ConfigWords, "config words", false, out.configWords) ||
        !ReadPairs(in, data_limits::ConfigSettings, "config settings", out.settings)) {
        return false;
    }
    // Each range is inclusive, so first equal to last is a valid single address.
    for (const auto &[first, last] : out.badRam) {
        if (last < first) {
            return in.Fail("a bad RAM range ends before it starts");
        }
    }
    return true;
}

} // namespace

std::string EncodeHeaderCache(const std::vector<HeaderFacts> &facts)
{
    std::string body;
    PutU32(body, static_cast<std::uint32_t>(facts.size()));
    // One buffer is reused for every part, since its bytes must be hashed before they are
    // appended.
    std::string entry;
    for (const HeaderFacts &part : facts) {
        entry.clear();
        PutString(entry, part.key);
        PutU64(entry, part.stamp);
        PutU32(entry, part.bankSize);
        PutU32(entry, part.bankCount);
        entry += static_cast<char>(part.maxRam ? 1 : 0);
        PutU32(entry, part.maxRam.value_or(0));
        PutPairs(entry, part.badRam);
        PutValues(entry, part.registers);
        PutValues(entry, part.configWords);
        PutPairs(entry, part.settings);
        // Each part's checksum before it.
        PutU64(body, HashBytes(entry));
        body += entry;
    }
    // The fingerprint is 0 because each part's stamp does the job of matching it to its data.
    return FileHeader(HeaderMagic, HeaderVersion, 0, body, BodySum::PerPart) + body;
}

bool DecodeHeaderCache(std::string_view bytes, std::vector<HeaderFacts> &out, std::string &why,
                       const std::function<bool(std::string_view key)> &wanted)
{
    out.clear();
    const std::optional<std::string_view> body =
        CheckedBody(bytes, HeaderMagic, HeaderVersion, 0, why, BodySum::PerPart);
    if (!body) {
        return false;
    }
    Reader in(*body);
    std::vector<HeaderFacts> read;
    std::string previous;
    const std::uint32_t count = in.Count(MaxProcessors, "parts");
    // Each part costs at least its 8-byte checksum plus fixed fields, so 32 bytes per part bounds
    // the reservation.
    read.reserve(std::min<std::size_t>(count, body->size() / 32));
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        HeaderFacts part;
        const std::uint64_t sum = in.U64();
        // The remaining bytes are recorded before the part is read, so the part's own span can be
        // measured afterwards.
        const std::string_view from = in.Rest();
        if (!ReadFacts(in, part, wanted)) {
            break;
        }
        const bool keep = !wanted || wanted(part.key);
        // Only the parts read whole are summed: the others count for nothing.
        if (keep && HashBytes(from.substr(0, from.size() - in.Rest().size())) != sum) {
            in.Fail("a part damaged");
            break;
        }
        // Order is checked for skipped parts too, so keys stay strictly ascending across the whole
        // file.
        if (!previous.empty() && !(previous < part.key)) {
            in.Fail("parts out of order");
            break;
        }
        previous = part.key;
        if (keep) {
            read.push_back(std::move(part));
        }
    }
    if (!in.Finish(why)) {
        return false;
    }
    out = std::move(read);
    return true;
}

std::string EncodeFolderCache(const std::vector<CachedFolder> &folders)
{
    std::string body;
    PutU32(body, static_cast<std::uint32_t>(folders.size()));
    for (const CachedFolder &folder : folders) {
        PutString(body, folder.path);
        const FolderStamp &stamp = folder.stamp;
        // The signed time fields go through uint64 and are cast back on reading, so negative
        // values come back unchanged.
        for (const std::uint64_t field :
             {stamp.device, stamp.inode, static_cast<std::uint64_t>(stamp.modifiedSeconds),
              static_cast<std::uint64_t>(stamp.modifiedNanoseconds),
              static_cast<std::uint64_t>(stamp.changedSeconds),
              static_cast<std::uint64_t>(stamp.changedNanoseconds)}) {
            PutU64(body, field);
        }
        PutU32(body, static_cast<std::uint32_t>(folder.names.size()));
        for (const std::string &name : folder.names) {
            PutString(body, name);
        }
    }
    // No fingerprint: each listing carries its own folder stamp, and readers compare those.
    return FileHeader(FolderMagic, FolderVersion, 0, body) + body;
}

std::string FolderCacheHeader(std::string_view body)
{
    return FileHeader(FolderMagic, FolderVersion, 0, body);
}

bool DecodeFolderCache(std::string_view bytes, std::vector<CachedFolder> &out, std::string &why)
{
    out.clear();
    const std::optional<std::string_view> body =
        CheckedBody(bytes, FolderMagic, FolderVersion, 0, why);
    if (!body) {
        return false;
    }
    Reader in(*body);
    // The vector is sized straight from the count, which is bounded at 64; if the count fails it
    // is 0 and the loop is skipped.
    std::vector<CachedFolder> read(in.Count(MaxFolders, "folders"));
    for (CachedFolder &folder : read) {
        folder.path = in.String(MaxPathBytes);
        FolderStamp &stamp = folder.stamp;
        stamp.device = in.U64();
        stamp.inode = in.U64();
        stamp.modifiedSeconds = static_cast<std::int64_t>(in.U64());
        stamp.modifiedNanoseconds = static_cast<std::int64_t>(in.U64());
        stamp.changedSeconds = static_cast<std::int64_t>(in.U64());
        stamp.changedNanoseconds = static_cast<std::int64_t>(in.U64());
        const std::uint32_t count = in.Count(MaxFolderNames, "names in a folder");
        // Every name costs at least its four-byte size: no count reserves
        // more than the body could hold.
        folder.names.reserve(std::min<std::size_t>(count, in.Rest().size() / 4));
        for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
            std::string name = in.String(MaxNameBytes);
            // These are names a directory entry cannot have, so a listing holding one cannot have
            // come from a real folder.
            if (in.Ok() && (name.empty() || name == "." || name == ".." ||
                            name.find('/') != std::string::npos)) {
                in.Fail("a name no folder holds");
            } else if (in.Ok() && !folder.names.empty() && !(folder.names.back() < name)) {
                in.Fail("names out of order");
            }
            folder.names.push_back(std::move(name));
        }
        if (!in.Ok()) {
            break;
        }
        // The path is checked after its names are read, so the reason for a failed earlier read is
        // not overwritten.
        if (folder.path.empty()) {
            in.Fail("a folder without a path");
            break;
        }
    }
    // Finish also catches bytes left after the last folder.
    if (!in.Finish(why)) {
        return false;
    }
    out = std::move(read);
    return true;
}

} // namespace orvane
