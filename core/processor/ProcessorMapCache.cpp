#include "processor/ProcessorMapCache.h"

// lib
#include "processor/GputilsData.h"

// Std
#include <algorithm>
#include <cstdlib>

namespace orvane {
namespace {

constexpr std::string_view Magic{"ORVMAPS\0", 8};
// Raised whenever the layout below or what a summary holds changes.
constexpr std::uint32_t Version = 2;
constexpr std::uint32_t ByteOrderMark = 0x01020304;
constexpr std::size_t HeaderBytes = 8 + 4 + 4 + 8 + 8 + 8;

// Bounds a damaged or foreign file cannot pass: far above what the data
// holds (372 parts, names of a dozen letters), far below what would cost.
constexpr std::uint32_t MaxProcessors = 8192;
constexpr std::uint32_t MaxErrors = 8192;
constexpr std::uint32_t MaxNameBytes = 256;
constexpr std::uint32_t MaxPathBytes = 4096;
constexpr std::uint32_t MaxSharedOffsets = 0x80;
constexpr std::uint32_t MaxAddress = 0xFFFFFF;

void PutU32(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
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
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

void PutRanges(std::string &out, const std::vector<MemoryRange> &ranges)
{
    PutU32(out, static_cast<std::uint32_t>(ranges.size()));
    for (const MemoryRange &range : ranges) {
        PutU32(out, range.first);
        PutU32(out, range.last);
        out += static_cast<char>(range.region);
        PutString(out, range.name);
    }
}

// Reads the body front to back; every read is checked against what is left,
// and the first failure sticks.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    [[nodiscard]] bool Ok() const { return ok_; }
    [[nodiscard]] bool AtEnd() const { return bytes_.empty(); }
    [[nodiscard]] const std::string &Why() const { return why_; }

    bool Fail(std::string why)
    {
        if (ok_) {
            why_ = std::move(why);
        }
        ok_ = false;
        return false;
    }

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
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value |= std::uint32_t{static_cast<std::uint8_t>(bytes_[i])} << (8 * i);
        }
        bytes_.remove_prefix(4);
        return value;
    }

    // A count no larger than limit.
    std::uint32_t Count(std::uint32_t limit, const char *what)
    {
        const std::uint32_t value = U32();
        if (ok_ && value > limit) {
            Fail(std::string("too many ") + what);
            return 0;
        }
        return value;
    }

    std::string String(std::uint32_t limit)
    {
        const std::uint32_t size = Count(limit, "bytes in a string");
        if (!Need(size)) {
            return {};
        }
        std::string value(bytes_.substr(0, size));
        bytes_.remove_prefix(size);
        if (value.find('\0') != std::string::npos || value.find('\n') != std::string::npos) {
            Fail("a string holds a NUL or a line end");
            return {};
        }
        return value;
    }

private:
    bool Need(std::size_t size)
    {
        if (!ok_) {
            return false;
        }
        if (bytes_.size() < size) {
            return Fail("the file ends early");
        }
        return true;
    }

    std::string_view bytes_;
    bool ok_ = true;
    std::string why_;
};

bool ReadRanges(Reader &in, std::vector<MemoryRange> &ranges)
{
    const std::uint32_t count =
        in.Count(static_cast<std::uint32_t>(data_limits::Blocks), "memory ranges");
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        MemoryRange range;
        range.first = in.U32();
        range.last = in.U32();
        const std::uint8_t region = in.U8();
        range.name = in.String(MaxNameBytes);
        if (!in.Ok()) {
            return false;
        }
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
    if (out.key.empty() || out.name.empty() || out.gputilsName.empty() || out.lkrPath.empty()) {
        return in.Fail("a processor without a name or script");
    }
    if (core > static_cast<std::uint8_t>(CoreKind::EnhancedBaseline) || !IsFamilyName(out.family)) {
        return in.Fail("a processor of an unknown core or family");
    }
    out.core = static_cast<CoreKind>(core);
    if (!ReadRanges(in, out.memory.ranges) || !ReadRanges(in, out.memory.pages)) {
        return false;
    }
    const std::uint32_t shared = in.Count(MaxSharedOffsets, "shared offsets");
    for (std::uint32_t i = 0; i < shared && in.Ok(); ++i) {
        const std::uint32_t offset = in.U32();
        if (offset >= MaxSharedOffsets) {
            return in.Fail("a shared offset past a bank");
        }
        out.sharedOffsets.push_back(offset);
    }
    return in.Ok();
}

} // namespace

std::uint64_t HashBytes(std::string_view bytes, std::uint64_t seed)
{
    std::uint64_t hash = seed;
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

std::string DefaultCacheFolder()
{
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/orvane";
    }
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache/orvane";
    }
    return {};
}

std::string MapCacheHeader(std::uint64_t fingerprint, std::string_view body)
{
    std::string header(Magic);
    PutU32(header, Version);
    PutU32(header, ByteOrderMark);
    PutU64(header, fingerprint);
    PutU64(header, body.size());
    PutU64(header, HashBytes(body));
    return header;
}

std::string EncodeMapCache(std::uint64_t fingerprint, const MapCacheContents &contents)
{
    std::string body;
    PutU32(body, static_cast<std::uint32_t>(contents.processors.size()));
    for (std::size_t i = 0; i < contents.processors.size(); ++i) {
        const ProcessorSummary &summary = contents.processors[i];
        PutU64(body, i < contents.headerStamps.size() ? contents.headerStamps[i] : 0);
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
    }
    PutU32(body, static_cast<std::uint32_t>(contents.loadErrors.size()));
    for (const std::string &error : contents.loadErrors) {
        PutString(body, error);
    }
    return MapCacheHeader(fingerprint, body) + body;
}

bool DecodeMapCache(std::string_view bytes, std::uint64_t fingerprint, MapCacheContents &out,
                    std::string &why)
{
    out = MapCacheContents{};
    if (bytes.size() < HeaderBytes || bytes.substr(0, Magic.size()) != Magic) {
        why = "not a processor map cache";
        return false;
    }
    Reader header(bytes.substr(Magic.size(), HeaderBytes - Magic.size()));
    const std::uint32_t version = header.U32();
    const std::uint32_t mark = header.U32();
    const std::uint32_t fingerprintLow = header.U32();
    const std::uint32_t fingerprintHigh = header.U32();
    const std::uint32_t sizeLow = header.U32();
    const std::uint32_t sizeHigh = header.U32();
    const std::uint32_t sumLow = header.U32();
    const std::uint32_t sumHigh = header.U32();
    const std::string_view body = bytes.substr(HeaderBytes);
    if (version != Version || mark != ByteOrderMark) {
        why = "made by another version";
        return false;
    }
    if ((std::uint64_t{fingerprintHigh} << 32 | fingerprintLow) != fingerprint) {
        why = "made for other data files";
        return false;
    }
    if ((std::uint64_t{sizeHigh} << 32 | sizeLow) != body.size() ||
        (std::uint64_t{sumHigh} << 32 | sumLow) != HashBytes(body)) {
        why = "damaged or cut short";
        return false;
    }

    Reader in(body);
    MapCacheContents read;
    const std::uint32_t count = in.Count(MaxProcessors, "processors");
    // Reserved only as far as the body could hold them.
    read.processors.reserve(std::min<std::size_t>(count, body.size() / 64));
    for (std::uint32_t i = 0; i < count && in.Ok(); ++i) {
        const std::uint32_t stampLow = in.U32();
        const std::uint32_t stampHigh = in.U32();
        ProcessorSummary summary;
        if (!ReadSummary(in, summary)) {
            break;
        }
        if (!read.processors.empty() && !(read.processors.back().key < summary.key)) {
            in.Fail("processors out of order");
            break;
        }
        read.processors.push_back(std::move(summary));
        read.headerStamps.push_back(std::uint64_t{stampHigh} << 32 | stampLow);
    }
    const std::uint32_t errors = in.Count(MaxErrors, "messages");
    for (std::uint32_t i = 0; i < errors && in.Ok(); ++i) {
        read.loadErrors.push_back(in.String(MaxPathBytes * 2));
    }
    if (in.Ok() && !in.AtEnd()) {
        in.Fail("bytes after the end");
    }
    if (!in.Ok()) {
        why = in.Why();
        return false;
    }
    out = std::move(read);
    return true;
}

} // namespace orvane
