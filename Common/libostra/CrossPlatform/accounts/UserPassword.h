#pragma once

#include <string>

// The stored forms of a user's password. The current form is a salted
// yescrypt hash ("$y$..."); lists written earlier hold the password's Base64
// text, which is still accepted until the next save hashes it.
namespace UserPassword {

// The hashed form with a fresh random salt; empty when the password holds a
// zero byte (the hash would see only the text before it) or hashing failed.
// The cost is the setting "Users/PasswordHashCost" (1 to 11, default 5).
std::string Hash(const std::string& password);
// The stored text is the hashed form.
bool IsHashed(const std::string& stored);
// The password hashes to the stored hashed form; compared in constant time.
bool MatchesHash(const std::string& password, const std::string& stored);
// The older form: standard Base64, decoding up to the first "=" or the first
// character outside the alphabet.
std::string DecodeLegacy(const std::string& stored);
// Equal texts, in a time that depends on their lengths only.
bool SameText(const std::string& a, const std::string& b);
// 7 characters drawn uniformly from "1" to "9" and "a" to "y" without "o",
// from the system's secure random source.
std::string Generate();

} // namespace UserPassword
