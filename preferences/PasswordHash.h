#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/** Salted, slow hashes of the preferences password.

    A hash is libsodium's Argon2id password-hash string ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"):
    it carries its own random salt and cost figures, so a stored hash verifies even after the costs
    chosen for new ones change. New hashes take libsodium's interactive cost by default (a few tens
    of milliseconds and 64 MiB per hash), which suits a password typed to open a dialog. The password text is hashed as
   its UTF-8 bytes.

    Any thread. */
namespace PasswordHash
{
/** The work a new hash takes: passes over its memory, and the memory in bytes. */
struct Cost
{
    unsigned long long operations;
    std::size_t memoryBytes;
};

/** libsodium's interactive cost, the cost of new hashes unless set otherwise. */
Cost interactiveCost() noexcept;

/** libsodium's lowest cost: for tests, which make many hashes. */
Cost lowestCost() noexcept;

/** The cost of the hashes create makes from now on. Hashes made before keep verifying: each
    carries its own cost. */
void setCost (Cost cost) noexcept;
Cost getCost() noexcept;

/** A new hash of the password (a fresh salt each time); none when libsodium cannot start or the
    memory for the hash cannot be had. */
std::optional<juce::String> create (const juce::String& password);

/** True when the stored text has the form of a password-hash string; an older plain-text password
    does not. */
bool isHash (const juce::String& stored);

/** True when the password is the one the hash was made from. The comparison inside libsodium runs
    in constant time; a damaged or foreign hash string never matches. */
bool verify (const juce::String& password, const juce::String& hash);
} // namespace PasswordHash
