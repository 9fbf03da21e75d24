// The console the save-file targets share: the save tests' blank-cartridge console
// (tests/services/support/saves_fixture.h), made once per process in the target's temporary
// folder, with the platform's quick file layer put back (the fixture installs the real one).
#pragma once

#include "fuzz/fuzz_support.h"
#include "services/support/saves_fixture.h"

inline SavesFixture& fuzz_saves_machine() {
    static SavesFixture* fixture = [] {
        SavesFixture* f = new SavesFixture((fuzz_dir() + "/machine").c_str());
        fuzz_quick_files();
        return f;
    }();
    return *fixture;
}
