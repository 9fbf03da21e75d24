// Crash dump files ("crash_minidump_*.dmp", services/crash_dump.h) as tools/crash_dump_read
// reads them. What must hold: a dump is refused with a message or every record read lies in
// the file (the texts, frames and memory pieces together are no larger than the input).
#include "fuzz/fuzz_support.h"

#include "platform/crash_posix.h"
#include "services/crash_dump.h"

void fuzz_seeds(FuzzSeeds* seeds) {
    // A capture of this very call, with a fault address in a pattern the dump carries.
    static uint8_t pattern[1024];
    for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = uint8_t(i ^ 0x5A);
    PlatformCrashContext context{};
    platform_crash_capture_self(&context);
    context.kind = kCrashFault;
    context.signal = 11;
    context.code = 1;
    context.access = kFaultAccessWrite;
    context.fault_address = reinterpret_cast<uintptr_t>(pattern + 512);
    const CrashDumpIdentity identity{"fault", "Kestrava", "1.0", "0123abcd", "20260102_030405"};
    const std::string path = fuzz_dir() + "/seed.dmp";
    if (!crash_dump_write(path.c_str(), &context, identity)) fuzz_fail("cannot write the seed dump");
    seeds->add("capture.dmp", fuzz_read_file(path));
}

void fuzz_one(const uint8_t* data, size_t size) {
    CrashDump dump;
    std::string error;
    if (!crash_dump_parse(data, size, &dump, &error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    size_t held = dump.reason.size() + dump.game.size() + dump.game_version.size() + dump.build_id.size() +
                  dump.utc_time.size();
    for (const CrashDumpFrame& f : dump.frames) held += f.name.size() + f.module.size();
    for (const CrashDumpMemory& m : dump.memory) held += m.bytes.size();
    FUZZ_CHECK(held <= size);
    FUZZ_CHECK(dump.registers.size() * 16 <= size);
    FUZZ_CHECK(dump.frames.size() * 20 <= size);
}
