#include "preferences/PasswordHash.h"

#include <sodium.h>

#include <atomic>
#include <cstring>

namespace
{
bool startSodium()
{
    // sodium_init is safe to call repeatedly and from several threads; it answers 1 once started.
    return sodium_init() >= 0;
}

/** The prefix every Argon2 hash string starts with (Argon2id and the older Argon2i). */
constexpr const char* argon2Prefix = "$argon2";

std::atomic<unsigned long long> costOperations{crypto_pwhash_OPSLIMIT_INTERACTIVE};
std::atomic<std::size_t> costMemoryBytes{crypto_pwhash_MEMLIMIT_INTERACTIVE};
} // namespace

namespace PasswordHash
{
Cost interactiveCost() noexcept
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

Cost lowestCost() noexcept
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

void setCost (Cost cost) noexcept
{
    costOperations = cost.operations;
    costMemoryBytes = cost.memoryBytes;
}

Cost getCost() noexcept
{
    return {costOperations.load(), costMemoryBytes.load()};
}

std::optional<juce::String> create (const juce::String& password)
{
    if (! startSodium())
        return std::nullopt;

    const auto* bytes = password.toRawUTF8();
    char hash[crypto_pwhash_STRBYTES];
    const auto cost = getCost();
    if (crypto_pwhash_str (hash, bytes, std::strlen (bytes), cost.operations, cost.memoryBytes) != 0)
        return std::nullopt;

    return juce::String (hash);
}

bool isHash (const juce::String& stored)
{
    return stored.startsWith (argon2Prefix);
}

bool verify (const juce::String& password, const juce::String& hash)
{
    if (! startSodium() || ! isHash (hash))
        return false;

    // The hash string must fit the library's buffer with its terminating zero.
    const auto* hashBytes = hash.toRawUTF8();
    if (std::strlen (hashBytes) >= crypto_pwhash_STRBYTES)
        return false;

    const auto* bytes = password.toRawUTF8();
    return crypto_pwhash_str_verify (hashBytes, bytes, std::strlen (bytes)) == 0;
}
} // namespace PasswordHash
