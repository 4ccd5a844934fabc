#pragma once

// What a user has understood of a program and wants kept: names for labels
// and registers, comments, extra entry points and ranges that are data. They
// live in a TOML file beside the HEX (NAME.hex.orvane.toml), written in a
// stable order so that it reads well in a diff and survives hand edits.
//
// A file is taken whole or not at all: loading reads and checks every entry
// first, and any fault (broken TOML, a bad address or range, a duplicate
// name, a name the assembler would not take or that means something else to
// it) refuses the file with the line and the cause.

// lib
#include "Result.h"
#include "processor/Processor.h"

// Std
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Word addresses first..last, both included.
struct DataRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    [[nodiscard]] bool Contains(std::uint32_t address) const
    {
        return address >= first && address <= last;
    }
    friend bool operator==(const DataRange &, const DataRange &) = default;
};

struct Annotations {
    std::string processor;                          // as typed, "16F877A"; empty when not given
    std::string family;                             // one of FamilyNames; empty when not given
    std::map<std::uint32_t, std::string> labels;    // word address -> name
    std::map<std::uint32_t, std::string> comments;  // word address -> text
    std::map<std::uint32_t, std::string> registers; // full data address -> name
    std::vector<std::uint32_t> entries;             // sorted, each once
    std::vector<DataRange> data;                    // sorted, not overlapping

    [[nodiscard]] bool Empty() const
    {
        return labels.empty() && comments.empty() && registers.empty() && entries.empty() &&
               data.empty();
    }
    [[nodiscard]] bool IsData(std::uint32_t address) const;
    friend bool operator==(const Annotations &, const Annotations &) = default;
};

// Where each entry stood in the file it was read from, so that a fault found
// later against the processor still names its line.
struct AnnotationLines {
    int processor = 0;
    std::map<std::uint32_t, int> labels;
    std::map<std::uint32_t, int> comments;
    std::map<std::uint32_t, int> registers;
    std::map<std::uint32_t, int> entries;
    std::map<std::uint32_t, int> data; // by the range's first address
};

struct AnnotationError {
    std::string file;
    int line = 0; // 0 when the fault is the file's as a whole
    std::string cause;

    // "FILE: line N: cause", or "FILE: cause".
    [[nodiscard]] std::string Text() const;
};

// A file read and checked on its own: what it says and where it says it.
struct LoadedAnnotations {
    Annotations annotations;
    AnnotationLines lines;
};

// A file past this size is not one a person wrote.
inline constexpr std::size_t MaxAnnotationFileBytes = 1024u * 1024u;
// Longer names and comments are refused rather than cut.
inline constexpr std::size_t MaxAnnotationNameLength = 63;
inline constexpr std::size_t MaxAnnotationCommentLength = 200;

// Reads a file (at most MaxAnnotationFileBytes, a regular file) and checks
// everything that does not need the processor: the TOML, the keys, the
// addresses and ranges, the names' spelling, that no name is given twice.
// Refused with the first fault, its line where it has one.
[[nodiscard]] Result<LoadedAnnotations, AnnotationError> LoadAnnotations(const std::string &path);
// The same over text; fileName is only for the messages.
[[nodiscard]] Result<LoadedAnnotations, AnnotationError>
ParseAnnotations(std::string_view text, std::string_view fileName);

// The checks that need the part: the file's processor is this one, label,
// comment, entry and data addresses lie in its program memory, register
// addresses in its data memory and not on a register it names, and no name
// is a register, bit or config name of the part, a mnemonic, a directive, or
// a name the listing makes for another address. Refused with the fault
// nearest the top of the file.
[[nodiscard]] Result<void, AnnotationError> CheckAnnotations(const Annotations &annotations,
                                                             const AnnotationLines &lines,
                                                             const Processor &processor,
                                                             std::string_view fileName);

// The text SaveAnnotations writes: every table sorted by address, one entry
// a line.
[[nodiscard]] std::string FormatAnnotations(const Annotations &annotations);

// Writes the file atomically (a failure leaves the old one as it was);
// refused with the cause.
Result<void> SaveAnnotations(const std::string &path, const Annotations &annotations);

// NAME.hex.orvane.toml beside NAME.hex.
[[nodiscard]] std::string DefaultAnnotationsPath(const std::string &hexPath);

// The annotations a command applies to a HEX file: the file given, or else
// the default file beside the HEX when it exists. A file that cannot be read
// or fails a check is refused with the fault, and nothing of it applies.
struct AnnotationsForImage {
    std::optional<Annotations> annotations; // none: no file beside the HEX
    std::string path;                       // the file read; empty when none was
};
[[nodiscard]] Result<AnnotationsForImage, AnnotationError>
LoadAnnotationsFor(const std::string &hexPath, const std::string &given,
                   const Processor &processor);

} // namespace orvane
