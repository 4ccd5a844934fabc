#include "listing/ConfigNaming.h"

// lib
#include "listing/Printer.h"

// Std
#include <string_view>
#include <vector>

namespace orvane {
namespace {

// The first token of a setting's name: "_FOSC" of "_FOSC_EXTRC_CLKOUT".
std::string_view SettingToken(std::string_view name)
{
    const std::size_t cut = name.find('_', 1);
    return cut == std::string_view::npos ? name : name.substr(0, cut);
}

// The fields of one config word, each a mask of the bits its settings clear
// among their siblings, and the field of every setting (-1: none). Settings
// whose cleared bits overlap share a field, so old aliases (_HS_OSC) join
// the new names (_FOSC_HS) and a multi-bit field is never cut in pieces. A
// setting that clears nothing (_FOSC_EXTRC_CLKOUT, _CP_OFF) is the all-ones
// value of a field: of the field whose first token it shares, else of the
// setting before it, as the headers list each field's settings together.
struct ConfigFields {
    std::vector<std::uint32_t> masks;
    std::vector<int> fieldOf;
};

ConfigFields FieldsOf(const std::vector<const ConfigSetting *> &settings, std::uint32_t width)
{
    ConfigFields out;
    out.fieldOf.assign(settings.size(), -1);
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const std::uint32_t cleared = ~settings[i]->value & width;
        if (cleared == 0) {
            continue;
        }
        int into = -1;
        for (std::size_t f = 0; f < out.masks.size(); ++f) {
            if ((out.masks[f] & cleared) == 0) {
                continue;
            }
            if (into < 0) {
                into = static_cast<int>(f);
                continue;
            }
            // Overlaps two fields: they are one.
            out.masks[static_cast<std::size_t>(into)] |= out.masks[f];
            out.masks[f] = 0;
            for (int &field : out.fieldOf) {
                field = field == static_cast<int>(f) ? into : field;
            }
        }
        if (into < 0) {
            into = static_cast<int>(out.masks.size());
            out.masks.push_back(0);
        }
        out.masks[static_cast<std::size_t>(into)] |= cleared;
        out.fieldOf[i] = into;
    }
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (out.fieldOf[i] >= 0) {
            continue;
        }
        const std::string_view token = SettingToken(settings[i]->name);
        for (std::size_t j = 0; j < settings.size() && out.fieldOf[i] < 0; ++j) {
            if ((~settings[j]->value & width) != 0 && SettingToken(settings[j]->name) == token) {
                out.fieldOf[i] = out.fieldOf[j];
            }
        }
        for (std::size_t j = i; j > 0 && out.fieldOf[i] < 0; --j) {
            if ((~settings[j - 1]->value & width) != 0) {
                out.fieldOf[i] = out.fieldOf[j - 1];
            }
        }
    }
    return out;
}

} // namespace

std::string NamedConfig(const Processor &processor, std::uint32_t address, std::uint32_t word,
                        std::uint32_t width, std::string &agreeing)
{
    const std::vector<const ConfigSetting *> settings = processor.SettingsOf(address);
    const ConfigFields fields = FieldsOf(settings, width);
    const std::uint32_t kept = word & width;
    std::uint32_t value = ~std::uint32_t{0};
    std::uint32_t fieldBits = 0;
    std::string text;
    bool complete = true;
    for (std::size_t f = 0; f < fields.masks.size(); ++f) {
        const std::uint32_t mask = fields.masks[f];
        if (mask == 0) {
            continue;
        }
        fieldBits |= mask;
        const ConfigSetting *chosen = nullptr;
        for (std::size_t i = 0; i < settings.size() && chosen == nullptr; ++i) {
            if (fields.fieldOf[i] == static_cast<int>(f) &&
                (settings[i]->value & mask) == (word & mask)) {
                chosen = settings[i];
            }
        }
        if (chosen == nullptr) {
            complete = false;
            continue;
        }
        value &= chosen->value;
        text.append(text.empty() ? "" : " & ").append(chosen->name);
    }
    agreeing = text;
    if (!complete || text.empty()) {
        return {};
    }
    // Every zero of a setting lies in its field, so outside the fields the
    // settings leave ones: the mask keeps the word's own bits there.
    const std::uint32_t mask = (kept | fieldBits) & width;
    if ((value & mask) != kept) {
        return {};
    }
    if ((value & ~mask) != 0) {
        char digits[16];
        text.append(" & ").append(digits, PutHex(digits, mask, 4));
    }
    return text;
}

} // namespace orvane
