/*
 * Checks, draws and hands on a 32-bit seed; useSeed passes it on through the environment, so it
 * has to run before the variable is read.
 */
#include "seed.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>

namespace vlmrender {

const char *const kSeedVariable = "KVSEED";

bool parseSeed(const std::string &text, uint32_t *seed) {
    // The limit of ten digits keeps strtoull far from overflow, and 4294967295 has ten. The digit
    // test also refuses signs and spaces, which strtoull would accept.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull)
        return false;
    *seed = static_cast<uint32_t>(v);
    return true;
}

uint32_t freshSeed() {
    std::random_device device;
    return static_cast<uint32_t>(device());
}

void useSeed(uint32_t seed) {
    setenv(kSeedVariable, std::to_string(seed).c_str(), 1);
}

bool readSettingsSeed(const std::string &path, uint32_t *seed, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    // Parsing runs without exceptions, so broken JSON gives a discarded value. These cases return
    // false with *error untouched, which tells them from a bad seed.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("seed"))
        return false;
    const nlohmann::json &value = doc["seed"];
    if (!value.is_number_unsigned() || value.get<unsigned long long>() > 0xFFFFFFFFull) {
        *error = "settings file " + path + ": \"seed\" is not a whole number 0 ... 4294967295";
        return false;
    }
    *seed = static_cast<uint32_t>(value.get<unsigned long long>());
    return true;
}

} // namespace vlmrender
