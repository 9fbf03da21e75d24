// The save-state stream: measure, write and read passes over memory and over a file,
// short reads that stick and leave fields alone, and the watch on a matching transfer.
#include "base/savestate_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A small component with the usual serialise shape: one routine for every direction.
struct Sample {
    uint32_t a;
    uint8_t block[300];
    uint16_t b;
};

void sample_serialize(Sample* s, StateStream* st) {
    state_field(st, s->a);
    state_transfer(st, s->block, sizeof s->block);
    state_field(st, s->b);
}

Sample make_sample() {
    Sample s{};
    s.a = 0x11223344;
    for (int i = 0; i < 300; i++) s.block[i] = static_cast<uint8_t>(i * 7);
    s.b = 0xBEEF;
    return s;
}

TEST(SaveStateStream, MeasureWriteReadRoundTrip) {
    Sample in = make_sample();
    StateStream m = savestate_stream_for_measure(16);
    sample_serialize(&in, &m);
    ASSERT_FALSE(m.error);
    EXPECT_EQ(m.position, 16u + 4 + 300 + 2);

    std::vector<uint8_t> buf(m.position);
    StateStream w = savestate_stream_for_memory_write(buf.data(), buf.size(), 16);
    sample_serialize(&in, &w);
    ASSERT_FALSE(w.error);
    EXPECT_EQ(w.position, buf.size());
    EXPECT_EQ(buf[16], 0x44);  // little-endian host order as written

    Sample out{};
    StateStream r = savestate_stream_for_memory_read(buf.data(), buf.size(), 16);
    sample_serialize(&out, &r);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));

    // A count-only pass walks the same layout and touches no field.
    Sample untouched{};
    StateStream c = savestate_stream_for_count(buf.data(), buf.size(), 16);
    sample_serialize(&untouched, &c);
    EXPECT_FALSE(c.error);
    EXPECT_EQ(c.position, buf.size());
    EXPECT_EQ(untouched.a, 0u);
}

TEST(SaveStateStream, FileFormRoundTripAndShortRead) {
    Sample in = make_sample();
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    StateStream w = savestate_stream_for_file(f, true);
    sample_serialize(&in, &w);
    ASSERT_FALSE(w.error);
    EXPECT_EQ(w.peek, nullptr);
    std::rewind(f);
    Sample out{};
    StateStream r = savestate_stream_for_file(f, false);
    sample_serialize(&out, &r);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));
    uint8_t extra;
    state_field(&r, extra);  // past the end: sticky error
    EXPECT_TRUE(r.error);
    std::fclose(f);
}

TEST(SaveStateStream, ShortMemoryReadIsStickyAndLeavesFields) {
    Sample in = make_sample();
    std::vector<uint8_t> buf(4 + 300 + 2);
    StateStream w = savestate_stream_for_memory_write(buf.data(), buf.size());
    sample_serialize(&in, &w);
    ASSERT_FALSE(w.error);

    // Cut one byte: the last field does not fit.
    Sample out{};
    out.b = 0x1234;
    StateStream r = savestate_stream_for_memory_read(buf.data(), buf.size() - 1);
    sample_serialize(&out, &r);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(out.b, 0x1234);           // failed transfer leaves the field
    EXPECT_EQ(r.position, 4u + 300);    // and the position
    uint32_t later = 7;
    state_field(&r, later);
    EXPECT_EQ(later, 7u);               // nothing after the error moves
    uint8_t p;
    EXPECT_FALSE(r.peek(&r, 0, &p, 1));

    // A count-only pass over the truncated state fails at the same field.
    StateStream c = savestate_stream_for_count(buf.data(), 100);
    sample_serialize(&out, &c);
    EXPECT_TRUE(c.error);
    EXPECT_EQ(c.position, 4u);
}

TEST(SaveStateStream, EdgeCases) {
    uint8_t buf[224] = {};
    for (int i = 0; i < 224; i++) buf[i] = static_cast<uint8_t>(i);
    struct Row {
        uint64_t size;
        uint64_t offset;
        uint64_t peek_size;
        bool ok;
    };
    // A peek at offset 216 for 8 bytes needs 224 bytes after the position.
    const Row rows[] = {{224, 216, 8, true}, {223, 216, 8, false}, {224, 217, 8, false},
                        {224, 224, 0, true}, {224, 225, 0, false}};
    for (const Row& row : rows) {
        StateStream r = savestate_stream_for_memory_read(buf, row.size);
        uint8_t out[8] = {};
        EXPECT_EQ(r.peek(&r, row.offset, out, row.peek_size), row.ok) << row.size << " " << row.offset;
        EXPECT_EQ(r.position, 0u);
        if (row.ok && row.peek_size) {
            EXPECT_EQ(out[0], 216);
        }
    }
    // Zero-byte transfers succeed up to and at capacity.
    StateStream r = savestate_stream_for_memory_read(buf, sizeof buf, sizeof buf);
    state_transfer(&r, nullptr, 0);
    EXPECT_FALSE(r.error);
    // Position overflow.
    StateStream w = savestate_stream_for_measure(UINT64_MAX - 2);
    uint8_t four[4];
    state_transfer(&w, four, 4);
    EXPECT_TRUE(w.error);
    // Reading from a stream without a buffer fails; writing stream peeks fail.
    StateStream nobuf{};
    nobuf.transfer = savestate_stream_memory;
    state_transfer(&nobuf, four, 1);
    EXPECT_TRUE(nobuf.error);
    StateStream wr = savestate_stream_for_memory_write(buf, sizeof buf);
    EXPECT_FALSE(savestate_stream_peek(&wr, 0, four, 1));
}

// The bytes ahead of a memory read are shown in place only when the transfer of that many
// would succeed: a reader compares them before it takes them, and must never look past the
// state.
TEST(SaveStateStream, BytesAheadOnlyWhereAReadWouldFindThem) {
    uint8_t buf[64] = {};
    StateStream failed = savestate_stream_for_memory_read(buf, sizeof buf);
    failed.error = 1;
    const struct {
        const char* what;
        StateStream stream;
        uint64_t size;
        const uint8_t* want;
    } rows[] = {
        {"all that is left", savestate_stream_for_memory_read(buf, sizeof buf, 16), 48, buf + 16},
        {"one byte more than is left", savestate_stream_for_memory_read(buf, sizeof buf, 16), 49, nullptr},
        {"past the end", savestate_stream_for_memory_read(buf, sizeof buf, 65), 0, nullptr},
        {"after an error", failed, 1, nullptr},
        {"a count-only pass", savestate_stream_for_count(buf, sizeof buf), 1, nullptr},
        {"a memory write", savestate_stream_for_memory_write(buf, sizeof buf), 1, nullptr},
        {"a measure", savestate_stream_for_measure(), 1, nullptr},
    };
    for (const auto& row : rows) EXPECT_EQ(savestate_stream_ahead(&row.stream, row.size), row.want) << row.what;
}

TEST(SaveStateStream, WatchStoresPositionOfMatchingTransfer) {
    Sample in = make_sample();
    uint64_t where = 0;
    StateStream m = savestate_stream_for_measure(8);
    m.watch_data = &in.b;
    m.watch_size = sizeof in.b;
    m.watch_offset_out = &where;
    sample_serialize(&in, &m);
    EXPECT_EQ(where, 8u + 4 + 300);
}

}  // namespace
