#include "image/ProgramMemory.h"

// Std
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// POSIX
#include <sys/mman.h>

namespace orvane {
namespace {

constexpr std::size_t StorageBytes = std::size_t{MemoryWords} * sizeof(std::uint32_t);

} // namespace

// An anonymous mapping rather than calloc: it is zero-filled page by page on
// first write whatever the allocator did before, and Clear can hand the pages
// back instead of writing 2 MiB of zeros.
ImageWords::ImageWords()
{
    // Twice the size, then cut to a stretch aligned to its own size, which
    // is what a large page needs.
    void *mapped =
        mmap(nullptr, 2 * StorageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + StorageBytes - 1) & ~(StorageBytes - 1);
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    if (const std::uintptr_t tail = start + StorageBytes - aligned; tail > 0) {
        munmap(reinterpret_cast<void *>(aligned + StorageBytes), tail);
    }
    stored_ = reinterpret_cast<std::uint32_t *>(aligned);
    // Small pages, so that a small file backs few of them.
    (void)madvise(stored_, StorageBytes, MADV_NOHUGEPAGE);
}

ImageWords::~ImageWords()
{
    munmap(stored_, StorageBytes);
}

std::vector<std::uint32_t> ImageWords::Copy(std::uint32_t first, std::uint32_t last) const
{
    last = std::min(last, MemoryWords);
    std::vector<std::uint32_t> words(first < last ? last - first : 0);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = stored_[first + i] ^ BlankWord;
    }
    return words;
}

void ImageWords::StoreBytePairs(std::uint32_t first, const std::uint8_t *bytes, std::uint32_t count)
{
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // Eight words a step: the byte pairs are the words' low 16 bits.
    const __m128i blank = _mm_set1_epi32(static_cast<int>(BlankWord));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(stored_ + first + i),
                         _mm_xor_si128(_mm_unpacklo_epi16(pairs, zero), blank));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(stored_ + first + i + 4),
                         _mm_xor_si128(_mm_unpackhi_epi16(pairs, zero), blank));
    }
#endif
    for (; i < count; ++i) {
        stored_[first + i] =
            (std::uint32_t{bytes[2 * i]} | (std::uint32_t{bytes[2 * i + 1]} << 8)) ^ BlankWord;
    }
}

bool ImageWords::AllBlank(std::uint32_t first, std::uint32_t last) const
{
    last = std::min(last, MemoryWords);
    return first >= last ||
           std::all_of(stored_ + first, stored_ + last, [](std::uint32_t s) { return s == 0; });
}

std::uint32_t ImageWords::CountNotBlank(std::uint32_t first, std::uint32_t last) const
{
    last = std::min(last, MemoryWords);
    std::uint32_t i = first;
    std::uint32_t blank = 0;
#if defined(__SSE2__)
    // Four words a compare; each blank one takes 1 from its lane, which
    // cannot wrap: a lane sees at most MemoryWords / 4 words.
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
    for (; i < last && i % 4 != 0; ++i) {
        blank += stored_[i] == 0 ? 1 : 0;
    }
    for (; i + 8 <= last; i += 8) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i *>(stored_ + i));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i *>(stored_ + i + 4));
        lanes =
            _mm_sub_epi32(lanes, _mm_add_epi32(_mm_cmpeq_epi32(a, zero), _mm_cmpeq_epi32(b, zero)));
    }
    alignas(16) std::array<std::uint32_t, 4> counts{};
    _mm_store_si128(reinterpret_cast<__m128i *>(counts.data()), lanes);
    blank += counts[0] + counts[1] + counts[2] + counts[3];
#endif
    for (; i < last; ++i) {
        blank += stored_[i] == 0 ? 1 : 0;
    }
    return first < last ? last - first - blank : 0;
}

void ImageWords::Clear()
{
    // A private anonymous page reads as zeros again once dropped.
    if (madvise(stored_, StorageBytes, MADV_DONTNEED) != 0) {
        std::memset(stored_, 0, StorageBytes);
    }
    (void)madvise(stored_, StorageBytes, MADV_NOHUGEPAGE);
}

void ImageWords::PreferLargePages()
{
    (void)madvise(stored_, StorageBytes, MADV_HUGEPAGE);
}

} // namespace orvane
