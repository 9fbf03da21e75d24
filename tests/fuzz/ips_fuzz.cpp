// IPS and IPS32 patches (launcher/ips.h) applied to a small image: every record kind (data,
// run, past the image's end), the end markers, and the output cap.
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

#include "launcher/ips.h"

namespace {

void put_be(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out->push_back(uint8_t(value >> (8 * i)));
}

// A patch with one data record, one run and one record past the image's end.
std::vector<uint8_t> sample_patch(bool ips32, bool end_marker) {
    const int offset_bytes = ips32 ? 4 : 3;
    std::vector<uint8_t> p;
    const char* header = ips32 ? "IPS32" : "PATCH";
    p.insert(p.end(), header, header + 5);
    put_be(&p, 0x10, offset_bytes);
    put_be(&p, 4, 2);
    p.insert(p.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    put_be(&p, 0x40, offset_bytes);
    put_be(&p, 0, 2);
    put_be(&p, 24, 2);
    p.push_back(0x5A);
    put_be(&p, 0x1F0, offset_bytes);
    put_be(&p, 3, 2);
    p.insert(p.end(), {1, 2, 3});
    if (end_marker) {
        const char* end = ips32 ? "EEOF" : "EOF";
        p.insert(p.end(), end, end + std::strlen(end));
    }
    return p;
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    seeds->add("ips_with_end.ips", sample_patch(false, true));
    seeds->add("ips_without_end.ips", sample_patch(false, false));
    seeds->add("ips32.ips", sample_patch(true, true));
}

void fuzz_one(const uint8_t* data, size_t size) {
    static uint8_t image[0x200];
    for (size_t i = 0; i < sizeof image; ++i) image[i] = uint8_t(i * 7);
    for (size_t cap : {size_t(0x1000), size_t(0x200)}) {
        uint8_t* output = nullptr;
        size_t output_size = 0;
        IpsResult result = hdk_ips_patch(image, sizeof image, data, size, cap, &output, &output_size);
        if (result != kIpsOk) {
            FUZZ_CHECK(output == nullptr);
            continue;
        }
        FUZZ_CHECK(output != nullptr);
        FUZZ_CHECK(output_size <= (cap > sizeof image ? cap : sizeof image));
        std::free(output);
    }
}
