// The package DEFLATE decoder against zlib's inflate on the same streams (zlib made them).
// Throughput is of expanded bytes; compare the two rows of one kind in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <map>
#include <string>

#include "mods/inflate.h"
#include "mods/support/zip_builder.h"

namespace {

struct Stream {
    std::vector<uint8_t> data;
    std::vector<uint8_t> deflated;
};

// Builds the sample for a kind on first use and keeps it for the life of the process, so both
// decoders get identical bytes. The callers fetch it before their timed loop, which keeps
// compression out of the figures. Map references stay valid when other kinds are added later.
const Stream& stream(const char* kind) {
    static std::map<std::string, Stream> cache;
    Stream& s = cache[kind];
    if (s.data.empty()) {
        s.data = sample_data(kind, 4 << 20, 77);
        s.deflated = zlib_deflate_raw(s.data, 6, Z_DEFAULT_STRATEGY);
    }
    return s;
}

void BM_ModsInflate(benchmark::State& state, const char* kind) {
    const Stream& s = stream(kind);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!mods_inflate(s.deflated.data(), s.deflated.size(), s.data.size(), &out))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts expanded bytes: 10 iterations over a 4 MiB sample report 40 MiB, however small the
    // deflated input is.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.data.size()));
}

void BM_ZlibInflate(benchmark::State& state, const char* kind) {
    const Stream& s = stream(kind);
    std::vector<uint8_t> out(s.data.size());
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits select raw DEFLATE, with no zlib header or checksum, and a 32 KB
        // window. Setup and teardown sit inside the loop, so their cost is part of the timing.
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(s.deflated.data());
        z.avail_in = static_cast<uInt>(s.deflated.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // The output buffer holds exactly the expanded size, so one Z_FINISH call must reach the
        // stream's end.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.data.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_ModsInflate, mixed, "mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, mixed, "mixed")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModsInflate, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModsInflate, runs, "runs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, runs, "runs")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
