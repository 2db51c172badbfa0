#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Salted, slow hashes of the preferences password.

    A hash is libsodium's Argon2id password-hash string ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"):
    it carries its own random salt and cost figures, so a stored hash verifies even after the costs
    chosen here change. The interactive cost (a few tens of milliseconds and 64 MiB per hash) suits
    a password typed to open a dialog. The password text is hashed as its UTF-8 bytes.

    Any thread. */
namespace PasswordHash
{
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
