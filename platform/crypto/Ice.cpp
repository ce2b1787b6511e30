#include "platform/crypto/Ice.h"

#include <openssl/crypto.h>

namespace qx::crypto {

namespace {

// S-box moduli (irreducible polynomials of degree 8) and input XORs, by S-box and row.
constexpr int kSMod[4][4] = {
    {333, 313, 505, 369}, {379, 375, 319, 391}, {361, 445, 451, 397}, {397, 425, 395, 505}};
constexpr int kSXor[4][4] = {
    {0x83, 0x85, 0x9b, 0xcd}, {0xcc, 0xa7, 0xad, 0x41}, {0x4b, 0x2e, 0xd4, 0x33}, {0xea, 0xcb, 0x2e, 0x04}};

// Where each bit of the S-box outputs ends up in the round function's result.
constexpr std::uint32_t kPBox[32] = {
    0x00000001, 0x00000080, 0x00000400, 0x00002000, 0x00080000, 0x00200000, 0x01000000, 0x40000000,
    0x00000008, 0x00000020, 0x00000100, 0x00004000, 0x00010000, 0x00800000, 0x04000000, 0x20000000,
    0x00000004, 0x00000010, 0x00000200, 0x00008000, 0x00020000, 0x00400000, 0x08000000, 0x10000000,
    0x00000002, 0x00000040, 0x00000800, 0x00001000, 0x00040000, 0x00100000, 0x02000000, 0x80000000};

// Order in which the four 16-bit key words feed the subkeys; the second half serves the
// mirrored rounds of levels above 0.
constexpr int kKeyRot[16] = {0, 1, 2, 3, 2, 1, 3, 0, 1, 3, 2, 0, 3, 1, 0, 2};

unsigned gfMult(unsigned a, unsigned b, unsigned m)
{
    unsigned result = 0;
    while (b) {
        if (b & 1) result ^= a;
        a <<= 1;
        b >>= 1;
        if (a >= 256) a ^= m;
    }
    return result;
}

// b^7 in GF(2^8) modulo m.
std::uint32_t gfExp7(unsigned b, unsigned m)
{
    if (b == 0) return 0;
    unsigned x = gfMult(b, b, m);
    x = gfMult(b, x, m);
    x = gfMult(x, x, m);
    return gfMult(b, x, m);
}

std::uint32_t perm32(std::uint32_t x)
{
    std::uint32_t result = 0;
    for (const std::uint32_t* p = kPBox; x; ++p, x >>= 1) {
        if (x & 1) result |= *p;
    }
    return result;
}

struct SBoxes {
    std::uint32_t box[4][1024];
};

// Each S-box maps 10 bits: the outer two bits pick the row, the inner eight the column.
const SBoxes& sboxes()
{
    static const SBoxes table = [] {
        SBoxes t{};
        for (unsigned i = 0; i < 1024; ++i) {
            const unsigned col = (i >> 1) & 0xff;
            const unsigned row = (i & 0x1) | ((i & 0x200) >> 8);
            for (int s = 0; s < 4; ++s) {
                const int shift = 24 - 8 * s;
                t.box[s][i] = perm32(gfExp7(col ^ kSXor[s][row], kSMod[s][row]) << shift);
            }
        }
        return t;
    }();
    return table;
}

// The round function: expand the 32-bit half to two 20-bit halves, swap the bits the
// third subkey word selects (the keyed permutation), mix in the other two, then S-boxes.
std::uint32_t roundF(std::uint32_t p, const std::array<std::uint32_t, 3>& sk, const SBoxes& s)
{
    const std::uint32_t tl = ((p >> 16) & 0x3ff) | (((p >> 14) | (p << 18)) & 0xffc00);
    const std::uint32_t tr = (p & 0x3ff) | ((p << 2) & 0xffc00);
    std::uint32_t al = sk[2] & (tl ^ tr);
    std::uint32_t ar = al ^ tr;
    al ^= tl;
    al ^= sk[0];
    ar ^= sk[1];
    return s.box[0][al >> 10] | s.box[1][al & 0x3ff] | s.box[2][ar >> 10] | s.box[3][ar & 0x3ff];
}

std::uint32_t loadBE(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void storeBE(std::uint32_t v, std::uint8_t* p)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace

IceCipherBase::IceCipherBase(int rounds) : rounds_(rounds) {}

IceCipherBase::~IceCipherBase()
{
    OPENSSL_cleanse(schedule_.data(), sizeof schedule_);
}

void IceCipherBase::buildSchedule(std::array<std::uint16_t, 4>& kb, int first, const int* keyrot)
{
    for (int i = 0; i < 8; ++i) {
        const int kr = keyrot[i];
        Subkey& sk = schedule_[static_cast<std::size_t>(first + i)];
        sk = {0, 0, 0};
        for (int j = 0; j < 15; ++j) {
            std::uint32_t& word = sk[static_cast<std::size_t>(j % 3)];
            for (int k = 0; k < 4; ++k) {
                std::uint16_t& key = kb[static_cast<std::size_t>((kr + k) & 3)];
                const unsigned bit = key & 1;
                word = (word << 1) | bit;
                key = static_cast<std::uint16_t>((key >> 1) | ((bit ^ 1) << 15));
            }
        }
    }
}

void IceCipherBase::InitKey(std::span<const std::uint8_t> key, std::size_t)
{
    std::array<std::uint16_t, 4> kb{};
    const auto load = [&] {
        for (std::size_t i = 0; i < 4; ++i)
            kb[3 - i] = static_cast<std::uint16_t>((key[i * 2] << 8) | key[i * 2 + 1]);
    };
    load();
    if (rounds_ == 8) {
        buildSchedule(kb, 0, kKeyRot);
    } else {
        buildSchedule(kb, 0, kKeyRot);
        buildSchedule(kb, rounds_ - 8, kKeyRot + 8);
    }
    OPENSSL_cleanse(kb.data(), sizeof kb);
}

void IceCipherBase::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    const SBoxes& s = sboxes();
    std::uint32_t l = loadBE(in), r = loadBE(in + 4);
    for (int i = 0; i < rounds_; i += 2) {
        l ^= roundF(r, schedule_[static_cast<std::size_t>(i)], s);
        r ^= roundF(l, schedule_[static_cast<std::size_t>(i + 1)], s);
    }
    storeBE(r, out);
    storeBE(l, out + 4);
}

void IceCipherBase::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    const SBoxes& s = sboxes();
    std::uint32_t l = loadBE(in), r = loadBE(in + 4);
    for (int i = rounds_ - 1; i > 0; i -= 2) {
        l ^= roundF(r, schedule_[static_cast<std::size_t>(i)], s);
        r ^= roundF(l, schedule_[static_cast<std::size_t>(i - 1)], s);
    }
    storeBE(r, out);
    storeBE(l, out + 4);
}

void IceCipherBase::BurnKey()
{
    OPENSSL_cleanse(schedule_.data(), sizeof schedule_);
}

}  // namespace qx::crypto
