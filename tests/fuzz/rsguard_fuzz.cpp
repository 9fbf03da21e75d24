// The guard container of states (services/rsguard.h): unwrapped with the identity it was made
// for, another one and none. What must hold: an accepted payload lies inside the input.
#include "fuzz/fuzz_support.h"

#include "services/rsguard.h"

void fuzz_seeds(FuzzSeeds* seeds) {
    for (uint64_t payload : {uint64_t(0), uint64_t(40), uint64_t(300)}) {
        std::vector<uint8_t> box(48 + payload + 64);
        for (uint64_t k = 0; k < payload; k++) box[48 + k] = uint8_t(k * 13);
        const uint64_t used = rsguard_wrap(box.data(), box.size(), payload, payload == 40 ? "other" : "id");
        if (!used) fuzz_fail("cannot wrap the seed");
        box.resize(used);
        seeds->add("payload" + std::to_string(payload) + ".bin", box);
    }
}

void fuzz_one(const uint8_t* data, size_t size) {
    for (const char* identity : {"id", "other", static_cast<const char*>(nullptr)}) {
        const uint8_t* payload = nullptr;
        uint64_t length = 0;
        if (!rsguard_unwrap(data, size, identity, &payload, &length)) continue;
        FUZZ_CHECK(payload >= data);
        FUZZ_CHECK(length <= size && payload - data <= ptrdiff_t(size - length));
    }
}
