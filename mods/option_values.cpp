#include "mods/option_values.h"

#include "mods/manifest.h"
#include "mods/manifest_syntax.h"

bool mods_option_check_value(const ModOption& option, const std::string& value, std::string* error) {
    if (option.type == kModOptionBoolean) {
        if (value == "true" || value == "false") return true;
        mods_set_error(error, option.label + " must be true or false");
        return false;
    }
    if (option.type == kModOptionChoice) {
        for (const ModOptionChoice& choice : option.choices) {
            if (choice.value == value) return true;
        }
        mods_set_error(error, option.label + " has an unknown choice");
        return false;
    }
    int64_t v = 0;
    bool ok = mods_toml_parse_i64(value, &v) && option.min <= v && v <= option.max && option.step > 0;
    if (ok) {
        // v - min in unsigned arithmetic: exact for every v >= min, where the signed
        // difference could overflow (min near INT64_MIN, v near INT64_MAX).
        uint64_t offset = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
        ok = offset % static_cast<uint64_t>(option.step) == 0;
    }
    if (ok) return true;
    mods_set_error(error, option.label + " is outside its allowed range");
    return false;
}
