// The DEFLATE decoder against zlib as an independent encoder and decoder, and against
// hand-made streams for the corners zlib never writes.
#include "mods/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "mods/support/bit_writer.h"
#include "mods/support/zip_builder.h"

namespace {

// Decodes from a heap block of exactly the stream's size, so a read past its end is caught by
// the sanitizer build.
bool inflate_exact(const std::vector<uint8_t>& stream, uint64_t expected, std::vector<uint8_t>* out) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[stream.size() + (stream.empty() ? 1 : 0)]);
    std::copy(stream.begin(), stream.end(), copy.get());
    return mods_inflate(copy.get(), stream.size(), expected, out);
}

TEST(Inflate, DecodesWhatZlibWritesAtEveryLevelAndStrategy) {
    struct Strategy {
        const char* name;
        int level;
        int strategy;
    };
    const Strategy strategies[] = {{"stored", 0, Z_DEFAULT_STRATEGY},
                                   {"fast", 1, Z_DEFAULT_STRATEGY},
                                   {"default", 6, Z_DEFAULT_STRATEGY},
                                   {"best", 9, Z_DEFAULT_STRATEGY},
                                   {"fixed", 6, Z_FIXED},
                                   {"huffman", 6, Z_HUFFMAN_ONLY},
                                   {"rle", 6, Z_RLE},
                                   {"filtered", 6, Z_FILTERED}};
    const size_t sizes[] = {0, 1, 257, 65535, 65536 + 3, 300000};
    for (const char* kind : {"text", "runs", "random", "mixed"}) {
        for (size_t size : sizes) {
            std::vector<uint8_t> data = sample_data(kind, size, static_cast<uint32_t>(size) + 7);
            for (const Strategy& s : strategies) {
                std::vector<uint8_t> stream = zlib_deflate_raw(data, s.level, s.strategy);
                std::vector<uint8_t> out;
                ASSERT_TRUE(inflate_exact(stream, data.size(), &out)) << kind << " " << size << " " << s.name;
                ASSERT_EQ(out, data) << kind << " " << size << " " << s.name;
            }
        }
    }
}

TEST(Inflate, DecodesAcrossFlushPointsAndEmptyStoredBlocks) {
    // A sync flush ends a block and adds an empty stored block; a full flush also forgets the
    // window. Both are legal in the middle of a member.
    std::vector<uint8_t> data = sample_data("mixed", 200000, 3);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> stream(deflateBound(&z, data.size()) + 4096);
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    size_t done = 0;
    int turn = 0;
    while (done < data.size()) {
        size_t n = std::min<size_t>(7919, data.size() - done);
        z.next_in = data.data() + done;
        z.avail_in = static_cast<uInt>(n);
        done += n;
        int flush = done == data.size() ? Z_FINISH : (turn++ % 2 ? Z_SYNC_FLUSH : Z_FULL_FLUSH);
        ASSERT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    }
    stream.resize(z.total_out);
    deflateEnd(&z);
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate_exact(stream, data.size(), &out));
    EXPECT_EQ(out, data);
}

TEST(Inflate, ExpectedSizeMustBeMetExactly) {
    std::vector<uint8_t> data = sample_data("text", 5000, 1);
    std::vector<uint8_t> stream = zlib_deflate_raw(data, 6, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out;
    // One byte short of room: refused at that byte, never written past the declared size.
    EXPECT_FALSE(inflate_exact(stream, data.size() - 1, &out));
    EXPECT_LE(out.size(), data.size() - 1);
    // One byte more expected than the stream gives: refused at the end.
    EXPECT_FALSE(inflate_exact(stream, data.size() + 1, &out));
    EXPECT_EQ(out, data);
    // Bytes after the final block do not matter.
    std::vector<uint8_t> padded = stream;
    padded.insert(padded.end(), {0xFF, 0x00, 0x13});
    EXPECT_TRUE(inflate_exact(padded, data.size(), &out));
    EXPECT_EQ(out, data);
}

TEST(Inflate, EveryTruncationFails) {
    std::vector<uint8_t> data = sample_data("mixed", 3000, 9);
    for (int level : {0, 6}) {
        std::vector<uint8_t> stream = zlib_deflate_raw(data, level, Z_DEFAULT_STRATEGY);
        std::vector<uint8_t> out;
        for (size_t cut = 0; cut < stream.size(); ++cut) {
            std::vector<uint8_t> part(stream.begin(), stream.begin() + static_cast<long>(cut));
            EXPECT_FALSE(inflate_exact(part, data.size(), &out)) << "level " << level << " cut " << cut;
        }
    }
}

TEST(Inflate, AgreesWithZlibOnDamagedStreams) {
    // Where both decoders accept a damaged stream, they produce the same bytes; where this one
    // accepts, the result has exactly the declared size.
    std::vector<uint8_t> data = sample_data("mixed", 4000, 11);
    std::vector<uint8_t> stream = zlib_deflate_raw(data, 9, Z_DEFAULT_STRATEGY);
    std::mt19937 rng(1234);
    int both = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bad = stream;
        bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        std::vector<uint8_t> ours, theirs;
        bool ok = inflate_exact(bad, data.size(), &ours);
        if (!ok) continue;
        EXPECT_EQ(ours.size(), data.size());
        if (zlib_inflate_raw(bad.data(), bad.size(), data.size(), &theirs)) {
            ++both;
            EXPECT_EQ(ours, theirs) << "mutant " << i;
        }
    }
    SUCCEED() << both << " mutants accepted by both";
}

// ---- Hand-made streams --------------------------------------------------------------------

// A dynamic block header whose code-length code gives all 19 symbols 5 bits (so any length
// symbol can be written as its own 5-bit number), followed by the given length symbols.
struct LengthSymbol {
    int symbol;
    int extra;  // the repeat count's extra bits for 16, 17 and 18
};

void dynamic_header(BitWriter& w, bool final_block, int hlit, int hdist, const std::vector<LengthSymbol>& symbols) {
    w.block(final_block, 2);
    w.bits(static_cast<uint32_t>(hlit - 257), 5);
    w.bits(static_cast<uint32_t>(hdist - 1), 5);
    w.bits(19 - 4, 4);
    for (int i = 0; i < 19; ++i) w.bits(5, 3);
    for (const LengthSymbol& s : symbols) {
        w.code(static_cast<uint32_t>(s.symbol), 5);
        if (s.symbol == 16) w.bits(static_cast<uint32_t>(s.extra), 2);
        if (s.symbol == 17) w.bits(static_cast<uint32_t>(s.extra), 3);
        if (s.symbol == 18) w.bits(static_cast<uint32_t>(s.extra), 7);
    }
}

// Length symbols spelling out the given lengths one by one.
std::vector<LengthSymbol> spell(const std::vector<int>& lengths) {
    std::vector<LengthSymbol> out;
    for (int l : lengths) out.push_back({l, 0});
    return out;
}

// A dynamic block with the given code lengths; body() writes symbols through the codes.
std::vector<uint8_t> dynamic_stream(
    const std::vector<int>& lit, const std::vector<int>& dist,
    const std::function<void(BitWriter&, const std::vector<uint32_t>&, const std::vector<uint32_t>&)>& body) {
    BitWriter w;
    std::vector<int> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    dynamic_header(w, true, static_cast<int>(lit.size()), static_cast<int>(dist.size()), spell(all));
    body(w, canonical_codes(lit), canonical_codes(dist));
    return w.finish();
}

// Literal/length code: every literal and length symbol 9 bits, end of block too (incomplete,
// which is allowed). Distance code: all 30 symbols 5 bits.
std::vector<int> plain_lit_lengths() { return std::vector<int>(286, 9); }
std::vector<int> plain_dist_lengths() { return std::vector<int>(30, 5); }

TEST(InflateStreams, StoredBlocks) {
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(inflate_exact({}, 0, &out)) << "empty input";

    BitWriter empty;
    empty.stored(true, {});
    EXPECT_TRUE(inflate_exact(empty.finish(), 0, &out));
    EXPECT_TRUE(out.empty());

    BitWriter bad_nlen;
    bad_nlen.block(true, 0);
    bad_nlen.align();
    bad_nlen.bits(3, 16);
    bad_nlen.bits(0xFFFC ^ 1, 16);
    for (int i = 0; i < 3; ++i) bad_nlen.bits(7, 8);
    EXPECT_FALSE(inflate_exact(bad_nlen.finish(), 3, &out));

    // A stored block after a fixed block starts at the next byte boundary, whatever bits the
    // fixed block left in its last byte.
    BitWriter mixed;
    mixed.block(false, 1);
    mixed.fixed_symbol('A');
    mixed.fixed_symbol(256);
    mixed.stored(false, bytes_of("stored"));
    mixed.stored(true, {});
    EXPECT_TRUE(inflate_exact(mixed.finish(), 7, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Astored");

    // A stored block that claims more bytes than the input holds.
    BitWriter short_data;
    short_data.stored(true, bytes_of("abcdef"));
    std::vector<uint8_t> cut = short_data.finish();
    cut.pop_back();
    EXPECT_FALSE(inflate_exact(cut, 6, &out));

    // The last block must say it is the last.
    BitWriter not_final;
    not_final.stored(false, bytes_of("abc"));
    EXPECT_FALSE(inflate_exact(not_final.finish(), 3, &out));

    BitWriter reserved;
    reserved.block(true, 3);
    EXPECT_FALSE(inflate_exact(reserved.finish(), 0, &out));
}

TEST(InflateStreams, AllBlockTypesInOneStream) {
    // stored "abc"; fixed: 'x', then 5 bytes from 4 back ("abcxa"); dynamic: '!', then 3
    // bytes from 9 back ("bcx").
    BitWriter w;
    w.stored(false, bytes_of("abc"));
    w.block(false, 1);
    w.fixed_symbol('x');
    w.fixed_match(5, 4);
    w.fixed_symbol(256);
    std::vector<int> lit = plain_lit_lengths(), dist = plain_dist_lengths();
    std::vector<int> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    dynamic_header(w, true, 286, 30, spell(all));
    std::vector<uint32_t> lc = canonical_codes(lit), dc = canonical_codes(dist);
    w.code(lc['!'], 9);
    w.match(
        3, 9, [&](int s) { w.code(lc[s], 9); }, [&](int s) { w.code(dc[s], 5); });
    w.code(lc[256], 9);
    const std::string expect = "abcxabcxa!bcx";
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate_exact(w.finish(), expect.size(), &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), expect);
}

TEST(InflateStreams, LongestMatchesAndOverlappingCopies) {
    // 32768 bytes of a pattern, then a copy of 258 from the farthest distance, then a run of
    // 258 of the last byte (distance 1), then a copy of 258 from 2 back (overlapping).
    std::vector<uint8_t> pattern = sample_data("random", 32768, 5);
    BitWriter w;
    for (size_t at = 0; at < pattern.size(); at += 8192) {
        w.stored(false, std::vector<uint8_t>(pattern.begin() + static_cast<long>(at),
                                             pattern.begin() + static_cast<long>(at) + 8192));
    }
    w.block(true, 1);
    w.fixed_match(258, 32768);
    w.fixed_match(258, 1);
    w.fixed_symbol('p');
    w.fixed_match(258, 2);
    w.fixed_symbol(256);
    std::vector<uint8_t> expect = pattern;
    for (int i = 0; i < 258; ++i) expect.push_back(expect[expect.size() - 32768]);
    for (int i = 0; i < 258; ++i) expect.push_back(expect.back());
    expect.push_back('p');
    for (int i = 0; i < 258; ++i) expect.push_back(expect[expect.size() - 2]);
    std::vector<uint8_t> stream = w.finish();
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate_exact(stream, expect.size(), &out));
    EXPECT_EQ(out, expect);
    // zlib reads the same stream the same way.
    std::vector<uint8_t> theirs;
    ASSERT_TRUE(zlib_inflate_raw(stream.data(), stream.size(), expect.size(), &theirs));
    EXPECT_EQ(theirs, expect);
}

TEST(InflateStreams, StreamEndingOnTheLastBitOfTheBuffer) {
    // 3 header bits, six 9-bit literals and the 7-bit end of block: exactly 64 bits.
    BitWriter w;
    w.block(true, 1);
    std::string expect;
    for (int i = 0; i < 6; ++i) {
        w.fixed_symbol(200 + i);
        expect.push_back(static_cast<char>(200 + i));
    }
    w.fixed_symbol(256);
    ASSERT_EQ(w.count, 0);
    std::vector<uint8_t> stream = w.finish();
    ASSERT_EQ(stream.size(), 8u);
    std::vector<uint8_t> out;
    EXPECT_TRUE(inflate_exact(stream, expect.size(), &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), expect);
    stream.pop_back();
    EXPECT_FALSE(inflate_exact(stream, expect.size(), &out));
}

TEST(InflateStreams, BadSymbolsAndDistances) {
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> write;
        uint64_t expected;
    };
    const Case cases[] = {
        {"distance symbol 30",
         [](BitWriter& w) {
             w.fixed_symbol('a');
             w.fixed_symbol(257);
             w.fixed_distance_symbol(30);
         },
         4},
        {"distance symbol 31",
         [](BitWriter& w) {
             w.fixed_symbol('a');
             w.fixed_symbol(257);
             w.fixed_distance_symbol(31);
         },
         4},
        {"length symbol 286",
         [](BitWriter& w) {
             w.fixed_symbol('a');
             w.fixed_symbol(286);
             w.fixed_distance_symbol(0);
         },
         4},
        {"length symbol 287",
         [](BitWriter& w) {
             w.fixed_symbol('a');
             w.fixed_symbol(287);
             w.fixed_distance_symbol(0);
         },
         4},
        {"distance before the first byte",
         [](BitWriter& w) {
             w.fixed_symbol('a');
             w.fixed_match(3, 2);
         },
         4},
        {"match with no output yet", [](BitWriter& w) { w.fixed_match(3, 1); }, 3},
        {"match past the declared size",
         [](BitWriter& w) {
             w.fixed_symbol('a');
             w.fixed_match(4, 1);
         },
         4},
        {"literal past the declared size",
         [](BitWriter& w) {
             w.fixed_symbol('a');
             w.fixed_symbol('b');
         },
         1},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.block(true, 1);
        c.write(w);
        w.fixed_symbol(256);
        std::vector<uint8_t> out;
        EXPECT_FALSE(inflate_exact(w.finish(), c.expected, &out)) << c.name;
        EXPECT_LE(out.size(), c.expected) << c.name;
    }
}

TEST(InflateStreams, DynamicHeaders) {
    std::vector<int> lit = plain_lit_lengths(), dist = plain_dist_lengths();
    auto hello = [](BitWriter& w, const std::vector<uint32_t>& lc, const std::vector<uint32_t>&) {
        for (char c : std::string("hi")) w.code(lc[static_cast<uint8_t>(c)], 9);
        w.code(lc[256], 9);
    };
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate_exact(dynamic_stream(lit, dist, hello), 2, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "hi");

    // All distance lengths 0: refused, even for a block of literals only.
    EXPECT_FALSE(inflate_exact(dynamic_stream(lit, std::vector<int>(30, 0), hello), 2, &out));

    // One distance code of length 1 (incomplete) is accepted and decodes.
    std::vector<int> one(30, 0);
    one[0] = 1;
    auto repeat = [](BitWriter& w, const std::vector<uint32_t>& lc, const std::vector<uint32_t>& dc) {
        w.code(lc['z'], 9);
        w.match(
            3, 1, [&](int s) { w.code(lc[s], 9); }, [&](int s) { w.code(dc[s], 1); });
        w.code(lc[256], 9);
    };
    ASSERT_TRUE(inflate_exact(dynamic_stream(lit, one, repeat), 4, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "zzzz");
    // Its unused pattern (the bit 1) is no code.
    auto unused = [](BitWriter& w, const std::vector<uint32_t>& lc, const std::vector<uint32_t>&) {
        w.code(lc['z'], 9);
        w.code(lc[257], 9);
        w.bits(1, 1);
        w.code(lc[256], 9);
    };
    EXPECT_FALSE(inflate_exact(dynamic_stream(lit, one, unused), 4, &out));

    // Over-subscribed literal/length code: three codes of length 1.
    std::vector<int> over = lit;
    over[0] = over[1] = over[2] = 1;
    EXPECT_FALSE(inflate_exact(dynamic_stream(over, dist, hello), 2, &out));

    // The code-length code itself over-subscribed: all 19 symbols of length 4.
    BitWriter cl;
    cl.block(true, 2);
    cl.bits(0, 5);
    cl.bits(0, 5);
    cl.bits(15, 4);
    for (int i = 0; i < 19; ++i) cl.bits(4, 3);
    cl.bits(0, 32);
    EXPECT_FALSE(inflate_exact(cl.finish(), 0, &out));
}

TEST(InflateStreams, LengthRepeatCodes) {
    std::vector<uint8_t> out;
    auto block = [&](const std::vector<LengthSymbol>& symbols, int hlit, int hdist) {
        BitWriter w;
        dynamic_header(w, true, hlit, hdist, symbols);
        w.bits(0, 32);
        return w.finish();
    };
    // 16 before any length repeats nothing.
    EXPECT_FALSE(inflate_exact(block({{16, 0}}, 257, 1), 0, &out));
    // 18 repeating past the total number of lengths.
    EXPECT_FALSE(inflate_exact(block({{18, 127}, {18, 127}, {18, 127}}, 257, 1), 0, &out));

    // 257 literal/length lengths and 1 distance length through 17 and 18: zeros for 0..96
    // (87 + 10), 2 bits for 'a' and 'b', zeros for 99..255 (138 + 19), 2 bits for the end of
    // block, 1 bit for the one distance code.
    std::vector<LengthSymbol> symbols = {{18, 87 - 11},  {17, 10 - 3},  {2, 0}, {2, 0},
                                         {18, 138 - 11}, {18, 19 - 11}, {2, 0}, {1, 0}};
    BitWriter w;
    dynamic_header(w, true, 257, 1, symbols);
    std::vector<int> lit(257, 0);
    lit['a'] = lit['b'] = lit[256] = 2;
    std::vector<uint32_t> lc = canonical_codes(lit);
    for (char c : std::string("abba")) w.code(lc[static_cast<uint8_t>(c)], 2);
    w.code(lc[256], 2);
    ASSERT_TRUE(inflate_exact(w.finish(), 4, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abba");

    // 16 repeats the previous length: 'a' gets 3 bits and 16 (3 times) gives 'b'..'d' the
    // same; zeros for 101..255 (138 + 10 + 7); the end of block 1 bit; the distance code 1 bit.
    symbols = {{18, 87 - 11}, {17, 10 - 3}, {3, 0}, {16, 0}, {18, 138 - 11}, {17, 10 - 3}, {17, 7 - 3}, {1, 0}, {1, 0}};
    BitWriter w2;
    dynamic_header(w2, true, 257, 1, symbols);
    lit.assign(257, 0);
    for (int s = 'a'; s <= 'd'; ++s) lit[s] = 3;
    lit[256] = 1;
    lc = canonical_codes(lit);
    for (char c : std::string("dcab")) w2.code(lc[static_cast<uint8_t>(c)], 3);
    w2.code(lc[256], 1);
    ASSERT_TRUE(inflate_exact(w2.finish(), 4, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "dcab");
}

TEST(InflateTable, BuildRules) {
    HuffmanTable t;
    const uint8_t none[4] = {0, 0, 0, 0};
    EXPECT_FALSE(mods_inflate_build_table(none, 4, &t));
    const uint8_t too_long[2] = {16, 1};
    EXPECT_FALSE(mods_inflate_build_table(too_long, 2, &t));
    const uint8_t over[3] = {1, 1, 1};
    EXPECT_FALSE(mods_inflate_build_table(over, 3, &t));
    const uint8_t incomplete[3] = {2, 0, 1};
    ASSERT_TRUE(mods_inflate_build_table(incomplete, 3, &t));
    // Canonical order: by length, then symbol.
    EXPECT_EQ(t.counts[0], 1);
    EXPECT_EQ(t.counts[1], 1);
    EXPECT_EQ(t.counts[2], 1);
    EXPECT_EQ(t.symbols[0], 2);
    EXPECT_EQ(t.symbols[1], 0);
    std::vector<uint8_t> max_len(288, 0);
    // A complete code reaching 15 bits: lengths 1, 2, ..., 14, 15, 15.
    for (int i = 0; i < 15; ++i) max_len[i] = static_cast<uint8_t>(i + 1);
    max_len[15] = 15;
    EXPECT_TRUE(mods_inflate_build_table(max_len.data(), 288, &t));
    EXPECT_FALSE(mods_inflate_build_table(max_len.data(), 289, &t));
}

TEST(InflateStreams, FifteenBitCodesDecode) {
    // Literal/length code with lengths 1..14 for 'a'.. and 15, 15 for two more; only the
    // longest codes and the end of block are used, so the slow path carries the stream.
    std::vector<int> lit(257, 0);
    const int syms[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 256};
    for (int i = 0; i < 15; ++i) lit[syms[i]] = i + 1;
    lit[256] = 15;
    std::vector<int> dist(1, 1);
    std::vector<uint8_t> out;
    auto body = [](BitWriter& w, const std::vector<uint32_t>& lc, const std::vector<uint32_t>&) {
        for (char c : std::string("onmao")) w.code(lc[static_cast<uint8_t>(c)], c == 'o' ? 15 : c - 'a' + 1);
        w.code(lc[256], 15);
    };
    ASSERT_TRUE(inflate_exact(dynamic_stream(lit, dist, body), 5, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "onmao");
}

}  // namespace
