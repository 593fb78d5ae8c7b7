/*
 * Builds the bit patterns the generator sends, stored one bit per byte as 0 or 1. Names map to
 * pattern kinds, check_spec validates the fields each kind uses, and pattern_period produces one
 * period of bits for a kind. PRBS kinds come from the shift register chosen by lfsr_of. The
 * compliance kind frames the bytes of compliance_payload into blocks: two sync bits, then 16 bytes
 * sent least significant bit first. make_bits repeats a period up to a requested count, except for
 * PRBS kinds, which it draws straight from the register.
 */
#include "siggen/siggen.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace siggen {
namespace {

struct Lfsr {
    int n;  // x^n + x^m + 1
    int m;
};

// Returns the register length n and second tap m for each PRBS kind. Every other kind gets {0, 0},
// and make_bits tests n > 0 to tell PRBS kinds apart.
Lfsr lfsr_of(PatternKind kind) {
    switch (kind) {
        case PatternKind::prbs7: return {7, 6};
        case PatternKind::prbs9: return {9, 5};
        case PatternKind::prbs15: return {15, 14};
        case PatternKind::prbs23: return {23, 18};
        case PatternKind::prbs31: return {31, 28};
        default: return {0, 0};
    }
}

// Fibonacci register started from all ones; each step's feedback bit is the
// output bit.
void append_prbs(Lfsr p, std::size_t count, std::vector<std::uint8_t>& out) {
    // mask keeps the low n bits, and the n == 32 case avoids shifting a 32-bit one by 32. For
    // prbs7 the mask is 0x7F and s starts at 0x7F. The first bit is bit6 ^ bit5 = 1 ^ 1 = 0, after
    // which s becomes 0x7E.
    const std::uint32_t mask = p.n == 32 ? ~0u : ((1u << p.n) - 1u);
    std::uint32_t s = mask;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bit = ((s >> (p.n - 1)) ^ (s >> (p.m - 1))) & 1u;
        s = ((s << 1) | bit) & mask;
        out.push_back(static_cast<std::uint8_t>(bit));
    }
}

void append_byte_lsb_first(std::uint8_t byte, std::vector<std::uint8_t>& out) {
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>((byte >> b) & 1));
}

std::uint8_t nibble_code(int value) {
    // The high nibble holds the value and the low nibble its complement: value 5 gives 0x50 | 0x0A
    // = 0x5A. check_spec limits preset and lane to 0..15, so the value fits in the high nibble.
    return static_cast<std::uint8_t>((value << 4) | (~value & 0x0F));
}

// Rejects a spec whose fields for its own kind are out of range. Fields belonging to other kinds
// are not examined, and kinds with no fields always pass.
void check_spec(const PatternSpec& spec) {
    switch (spec.kind) {
        case PatternKind::user:
            if (spec.user_bits.empty()) throw Error("pattern: user bit sequence is empty");
            for (auto b : spec.user_bits)
                if (b > 1) throw Error("pattern: user bits must be 0 or 1");
            break;
        case PatternKind::compliance:
            if (spec.preset < 0 || spec.preset > 15) throw Error("pattern: preset must be 0..15");
            if (spec.lane < 0 || spec.lane > 15) throw Error("pattern: lane must be 0..15");
            if (spec.data_blocks < 1 || spec.data_blocks > 4096)
                throw Error("pattern: data blocks must be 1..4096");
            break;
        case PatternKind::eieos:
            if (spec.eieos_run < 1 || spec.eieos_run > 32767)
                throw Error("pattern: eieos run must be 1..32767");
            break;
        default: break;
    }
}

constexpr struct {
    std::string_view name;
    PatternKind kind;
} kNames[] = {{"clock", PatternKind::clock},           {"prbs7", PatternKind::prbs7},
              {"prbs9", PatternKind::prbs9},           {"prbs15", PatternKind::prbs15},
              {"prbs23", PatternKind::prbs23},         {"prbs31", PatternKind::prbs31},
              {"compliance", PatternKind::compliance}, {"cp8b10b", PatternKind::cp8b10b},
              {"eieos", PatternKind::eieos},           {"user", PatternKind::user}};

}  // namespace

std::string_view pattern_name(PatternKind kind) {
    for (const auto& n : kNames)
        if (n.kind == kind) return n.name;
    return "unknown";
}

PatternKind pattern_from_name(std::string_view name) {
    for (const auto& n : kNames)
        if (n.name == name) return n.kind;
    throw Error("unknown pattern " + std::string(name));
}

std::vector<std::uint8_t> compliance_payload(const PatternSpec& spec) {
    check_spec(spec);
    std::vector<std::uint8_t> bytes;
    // Two fixed blocks plus one per data block, 16 bytes each, so data_blocks = 1 gives 48 bytes.
    bytes.reserve(16 * (2 + spec.data_blocks));
    // The first block is eight 0xFF bytes followed by eight 0x00 bytes.
    for (int i = 0; i < 8; ++i) bytes.push_back(0xFF);
    for (int i = 0; i < 8; ++i) bytes.push_back(0x00);
    // Identification block: marker bytes around the preset and lane codes.
    static constexpr std::array<std::uint8_t, 16> ident = {
        0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0, 0, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1};
    for (int i = 0; i < 16; ++i) {
        // kPresetByte and kLaneByte pick the ident positions that are replaced by the coded preset
        // and lane.
        if (i == kPresetByte)
            bytes.push_back(nibble_code(spec.preset));
        else if (i == kLaneByte)
            bytes.push_back(nibble_code(spec.lane));
        else
            bytes.push_back(ident[static_cast<std::size_t>(i)]);
    }
    std::vector<std::uint8_t> prbs;
    // Each data block takes 128 PRBS15 bits, which is 16 bytes. The register restarts from all
    // ones on every call, so two specs with the same block count get the same payload.
    append_prbs(lfsr_of(PatternKind::prbs15), static_cast<std::size_t>(128 * spec.data_blocks),
                prbs);
    for (std::size_t i = 0; i < prbs.size(); i += 8) {
        std::uint8_t byte = 0;
        // Packs eight bits with the earliest one in bit 0. This matches append_byte_lsb_first, so
        // serialising the byte gives back the PRBS bits in their original order.
        for (int b = 0; b < 8; ++b) byte = static_cast<std::uint8_t>(byte | (prbs[i + b] << b));
        bytes.push_back(byte);
    }
    return bytes;
}

std::vector<std::uint8_t> pattern_period(const PatternSpec& spec, std::size_t max_bits) {
    check_spec(spec);
    std::vector<std::uint8_t> bits;
    switch (spec.kind) {
        case PatternKind::clock: bits = {1, 0}; break;
        case PatternKind::prbs7:
        case PatternKind::prbs9:
        case PatternKind::prbs15:
        case PatternKind::prbs23:
        case PatternKind::prbs31: {
            const Lfsr p = lfsr_of(spec.kind);
            // A register of length n has a period of 2^n - 1 bits (127 for prbs7). The period is
            // capped at max_bits, since prbs31 alone would need over two thousand million bits.
            const std::size_t period = (std::size_t{1} << p.n) - 1;
            const std::size_t n = period < max_bits ? period : max_bits;
            bits.reserve(n);
            append_prbs(p, n, bits);
            break;
        }
        case PatternKind::cp8b10b: {
            // K28.5 (RD-), D21.5, K28.5 (RD+), D10.2; first bit sent first.
            static constexpr char k[] =
                "0011111010"
                "1010101010"
                "1100000101"
                "0101010101";
            for (const char* c = k; *c; ++c) bits.push_back(static_cast<std::uint8_t>(*c - '0'));
            break;
        }
        case PatternKind::eieos:
            // Emits eieos_run ones, then eieos_run zeros; a run of 3 gives 1,1,1,0,0,0.
            for (int v = 1; v >= 0; --v)
                for (int i = 0; i < spec.eieos_run; ++i)
                    bits.push_back(static_cast<std::uint8_t>(v));
            break;
        case PatternKind::user: bits = spec.user_bits; break;
        case PatternKind::compliance: {
            const auto bytes = compliance_payload(spec);
            // This equals 2 + data_blocks, because the payload length is a multiple of 16.
            const std::size_t blocks = bytes.size() / 16;
            bits.reserve(blocks * (kBlockPayloadBits + kBlockSyncBits));
            for (std::size_t blk = 0; blk < blocks; ++blk) {
                // Ordered-set sync before the first two blocks, data sync after.
                const bool ordered = blk < 2;
                // The ordered-set header is the bits 1,0 and the data header is 0,1.
                bits.push_back(ordered ? 1 : 0);
                bits.push_back(ordered ? 0 : 1);
                for (std::size_t i = 0; i < 16; ++i)
                    append_byte_lsb_first(bytes[blk * 16 + i], bits);
            }
            break;
        }
    }
    return bits;
}

std::vector<std::uint8_t> make_bits(const PatternSpec& spec, std::size_t count) {
    std::vector<std::uint8_t> out;
    out.reserve(count);
    // PRBS kinds are generated directly up to count rather than tiled from a period. Each
    // append_prbs call restarts from all ones and emits at most one period.
    if (lfsr_of(spec.kind).n > 0) {
        // One stream: the register's period is far longer than any capture of prbs31.
        const Lfsr p = lfsr_of(spec.kind);
        const std::size_t period = (std::size_t{1} << p.n) - 1;
        while (out.size() < count) append_prbs(p, std::min(period, count - out.size()), out);
        return out;
    }
    // Other kinds tile one period and truncate the last copy: clock with count 5 gives 1,0,1,0,1.
    // check_spec rejects an empty user sequence, which would otherwise leave the period empty.
    const auto period = pattern_period(spec);
    while (out.size() < count) {
        const std::size_t n = std::min(period.size(), count - out.size());
        out.insert(out.end(), period.begin(), period.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

}  // namespace siggen
