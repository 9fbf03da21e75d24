// The program-module and variant registries: unique module ids, package variants added,
// refreshed and dropped, built-ins winning by name, and the thirty-two-variant limit.
#include "common/log_capture.h"
#include "runtime/program_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The registries are process-wide; each test works on emptied ones and puts the previous
// contents back (so a module registered by a static initialiser survives the test).
class Registries : public ::testing::Test {
protected:
    // Both registries are copied by value before they are emptied, so each test starts with a
    // count of zero. The order matters: emptying first would save nothing for TearDown to put
    // back.
    void SetUp() override {
        saved_modules_ = *program_module_registry();
        saved_variants_ = *variant_registry();
        *program_module_registry() = ProgramModuleRegistry{};
        *variant_registry() = VariantRegistry{};
    }
    // The saved contents replace whatever the test added, including entries whose storage was
    // local to the test body and is gone by now.
    void TearDown() override {
        *program_module_registry() = saved_modules_;
        *variant_registry() = saved_variants_;
    }

    ProgramModuleRegistry saved_modules_{};
    VariantRegistry saved_variants_{};
};

// Copies at most one byte less than the field holds; the zeroed descriptor supplies the
// terminator. The other fields stay empty, which lets a test see the defaults that
// variant_add_package fills in.
VariantDescriptor descriptor(const char* name) {
    VariantDescriptor d{};
    std::strncpy(d.name, name, sizeof d.name - 1);
    return d;
}

// Writes the records in the notation the drop test uses for its layouts, for example "a*,b*" for
// two builtin variants, so a row's expected text can be compared directly.
std::string names_in_order() {
    std::string out;
    VariantRegistry* r = variant_registry();
    for (uint32_t i = 0; i < r->count; i++) {
        if (i) out += ",";
        out += r->records[i].descriptor.name;
        if (r->records[i].builtin) out += "*";
    }
    return out;
}

}  // namespace

TEST_F(Registries, ModulesByUniqueNonEmptyId) {
    std::vector<std::string> ids;
    for (int i = 0; i < 17; i++) ids.push_back(i == 0 ? "main" : "tree" + std::to_string(i));
    std::vector<ProgramModule> modules(17);
    // The id is a pointer into the string, so the ids vector is filled completely first; growing
    // it afterwards could move the strings and leave these pointers dangling.
    for (int i = 0; i < 17; i++) modules[i].id = ids[i].c_str();

    log_capture_begin();
    // Sixteen modules fill the registry without a log line. The seventeenth, tree16, is held back
    // for the refusals below.
    for (int i = 0; i < 16; i++) EXPECT_EQ(program_module_register(&modules[i]), 1) << ids[i];
    EXPECT_EQ(log_capture_end(), "");

    struct Refusal {
        const ProgramModule* module;
        const char* line;
    };
    ProgramModule second_main{};
    second_main.id = "main";
    ProgramModule empty_id{};
    empty_id.id = "";
    ProgramModule null_id{};
    // These run against a full registry, yet only the last one reports it as full. The duplicate
    // and missing-id checks therefore have to come before the capacity check.
    const Refusal refusals[] = {
        {&second_main,
         "[program-module] duplicate module id 'main' -- two generated trees claim the same identity; the second "
         "is ignored\n"},
        {&empty_id, "[program-module] refusing a module with no id\n"},
        {&null_id, "[program-module] refusing a module with no id\n"},
        {nullptr, "[program-module] refusing a module with no id\n"},
        {&modules[16], "[program-module] registry full (16); module 'tree16' dropped\n"},
    };
    for (const Refusal& r : refusals) {
        log_capture_begin();
        EXPECT_EQ(program_module_register(r.module), 0);
        EXPECT_EQ(log_capture_end(), r.line);
    }
    EXPECT_EQ(program_module_registry()->count, 16u);
    // Comparing addresses shows that the registry hands back the caller's own module, not a copy,
    // so a registered module must live as long as its entry.
    EXPECT_EQ(program_module_find("main"), &modules[0]);  // the first "main" stays
    EXPECT_EQ(program_module_find("tree15"), &modules[15]);
    EXPECT_EQ(program_module_find("Main"), nullptr);  // ids compare exactly
    EXPECT_EQ(program_module_find("tree16"), nullptr);
    EXPECT_EQ(program_module_find(nullptr), nullptr);
    // Registering sixteen modules and looking some up makes none of them active.
    EXPECT_EQ(program_module_active(), nullptr);
}

TEST_F(Registries, PackageVariantsAddRefreshAndDefault) {
    VariantDescriptor d = descriptor("hard-mode");
    std::strcpy(d.module, "main");
    // Deliberately above the limit: the stored count is expected to be cut from 200 to 8.
    d.boot_poke_count = 200;
    Variant* v = variant_add_package(&d);
    ASSERT_NE(v, nullptr);
    // Empty text fields get defaults: the display name and save namespace take the variant's name,
    // and the selector group becomes "default". A field that was set, such as the module, is kept.
    EXPECT_STREQ(v->descriptor.display_name, "hard-mode");
    EXPECT_STREQ(v->descriptor.save_namespace, "hard-mode");
    EXPECT_STREQ(v->descriptor.selector_group, "default");
    EXPECT_STREQ(v->descriptor.module, "main");
    EXPECT_EQ(v->descriptor.boot_poke_count, 8u);
    EXPECT_EQ(v->builtin, 0u);
    EXPECT_STREQ(v->status, "not yet checked");

    // The same name again refreshes the record in place.
    std::strcpy(v->status, "verified");
    VariantDescriptor again = descriptor("hard-mode");
    std::strcpy(again.display_name, "Hard Mode");
    std::strcpy(again.selector_group, "difficulty");
    again.boot_poke_count = 3;
    // The same address comes back, so a pointer taken before the refresh still names this variant.
    EXPECT_EQ(variant_add_package(&again), v);
    EXPECT_EQ(variant_registry()->count, 1u);
    EXPECT_STREQ(v->descriptor.display_name, "Hard Mode");
    EXPECT_STREQ(v->descriptor.selector_group, "difficulty");
    EXPECT_EQ(v->descriptor.boot_poke_count, 3u);
    // The "verified" written above is gone: a refresh resets the status, so a verdict on the old
    // descriptor does not carry over to the new one.
    EXPECT_STREQ(v->status, "not yet checked");

    // Refused: no descriptor, an empty name.
    VariantDescriptor unnamed{};
    EXPECT_EQ(variant_add_package(nullptr), nullptr);
    EXPECT_EQ(variant_add_package(&unnamed), nullptr);
    EXPECT_EQ(variant_registry()->count, 1u);

    // A descriptor whose text fields fill their whole size without a terminator is cut.
    VariantDescriptor full{};
    // Filling the whole array leaves no terminator. The stored name must then end at 63 characters
    // and the patch at 1023, one less than each field's size.
    std::memset(full.name, 'n', sizeof full.name);
    std::memset(full.patch, 'p', sizeof full.patch);
    Variant* f = variant_add_package(&full);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::strlen(f->descriptor.name), 63u);
    EXPECT_EQ(std::strlen(f->descriptor.patch), 1023u);
    // The lookup has to use the cut name as well. Comparing the uncut field with the stored 63
    // characters would find no match and add a second record.
    EXPECT_EQ(variant_add_package(&full), f) << "the cut name finds its record again";
}

TEST_F(Registries, BuiltinVariantWinsOverAPackageOfTheSameName) {
    Variant* own = variant_find_or_add("original");
    ASSERT_NE(own, nullptr);
    // variant_find_or_add only supplies the record; the caller marks it as builtin. The second
    // call with the same name returns that record.
    own->builtin = 1;
    EXPECT_EQ(variant_find_or_add("original"), own);
    VariantDescriptor d = descriptor("original");
    std::strcpy(d.display_name, "Impostor");
    log_capture_begin();
    EXPECT_EQ(variant_add_package(&d), nullptr);
    EXPECT_EQ(log_capture_end(),
              "[variant] package variant 'original' collides with the title's builtin variant; ignored\n");
    EXPECT_EQ(own->builtin, 1u);
    // Still empty: the package's "Impostor" was not copied in, and variant_find_or_add does not
    // fill in a display name as the package path does.
    EXPECT_STREQ(own->descriptor.display_name, "");
    EXPECT_EQ(variant_registry()->count, 1u);
}

TEST_F(Registries, ThirtyTwoVariantsThenFull) {
    for (int i = 0; i < 32; i++) {
        VariantDescriptor d = descriptor(("v" + std::to_string(i)).c_str());
        ASSERT_NE(variant_add_package(&d), nullptr) << i;
    }
    VariantDescriptor extra = descriptor("v32");
    // One capture spans both calls, so the expected text also fixes the order of the two lines and
    // shows that both ways of adding share the limit.
    log_capture_begin();
    EXPECT_EQ(variant_add_package(&extra), nullptr);
    EXPECT_EQ(variant_find_or_add("another"), nullptr);
    EXPECT_EQ(log_capture_end(),
              "[variant] registry full (32); 'v32' dropped\n[variant] registry full (32); 'another' dropped\n");
    EXPECT_EQ(variant_registry()->count, 32u);
    // A full registry still refreshes a name it holds.
    VariantDescriptor refresh = descriptor("v31");
    // Records stay in the order they were added, so v31 is in the last slot, index 31.
    EXPECT_EQ(variant_add_package(&refresh), &variant_registry()->records[31]);
}

TEST_F(Registries, DropPackagesKeepsBuiltinsInOrderAndMovesTheCurrentPointer) {
    struct Row {
        const char* layout;      // '*' marks a builtin variant
        int current;             // index of the current variant before, -1: none
        const char* kept;
        int current_after;       // index after, -1: none
    };
    const Row rows[] = {
        {"a*,p,b*,q,c*", 2, "a*,b*,c*", 1},   // the current record follows its move
        {"a*,p,b*", 1, "a*,b*", 0},           // current dropped: the first record
        {"p,q,r", 1, "", -1},                 // nothing left: no current
        {"p,a*", -1, "a*", 0},                // none before: the first record
        {"", -1, "", -1},
    };
    for (const Row& r : rows) {
        *variant_registry() = VariantRegistry{};
        std::string layout = r.layout;
        size_t start = 0;
        // Splits the layout at its commas: "a*,p" yields a builtin "a" and then a package "p". An
        // empty layout skips the loop and leaves the registry empty.
        while (start < layout.size()) {
            size_t comma = layout.find(',', start);
            std::string item = layout.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            bool builtin = !item.empty() && item.back() == '*';
            if (builtin) item.pop_back();
            if (builtin) {
                Variant* v = variant_find_or_add(item.c_str());
                ASSERT_NE(v, nullptr);
                v->builtin = 1;
            } else {
                VariantDescriptor d = descriptor(item.c_str());
                ASSERT_NE(variant_add_package(&d), nullptr);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        VariantRegistry* reg = variant_registry();
        // Set only after all records are in place, so the index matches the item's position in the
        // layout.
        reg->current = r.current >= 0 ? &reg->records[r.current] : nullptr;
        // The name is copied before the drop, because closing the gaps may put another variant in
        // that slot.
        std::string current_name = r.current >= 0 ? reg->records[r.current].descriptor.name : "";
        variant_drop_packages();
        EXPECT_EQ(names_in_order(), r.kept) << r.layout;
        if (r.current_after < 0) {
            EXPECT_EQ(reg->current, nullptr) << r.layout;
        } else {
            // In the first row b moves from slot 2 to slot 1 once p is gone, so the pointer must
            // change to keep naming b.
            EXPECT_EQ(reg->current, &reg->records[r.current_after]) << r.layout;
        }
        // The name can only match where the current variant survives. In these rows a current
        // index of 1 marks a dropped package, so a new row using index 1 gets no name check.
        if (r.current >= 0 && r.current_after >= 0 && r.current != 1) {
            EXPECT_EQ(current_name, reg->current->descriptor.name) << r.layout;
        }
    }
}
