/*
 * Turns passwords into stored texts and checks them again through libxcrypt's re-entrant calls.
 * Hash makes a fresh salt, while MatchesHash reuses the one inside the stored hash; both go
 * through Crypt, which reports a failure as an empty string. DecodeLegacy reads the older Base64
 * form, and Generate draws a new random password.
 */
#include "accounts/UserPassword.h"

#include "Codecs/ZBase64Helper.h"
#include "Settings/ZSettings.h"

#include <QRandomGenerator>
#include <QtDebug>

// libxcrypt, through a generated header naming it by its path.
#include "XCrypt.h"

#include <cstdlib>
#include <vector>

namespace UserPassword {

namespace {

constexpr int kDefaultCost = 5;
constexpr int kLowestCost = 1;
constexpr int kHighestCost = 11;

// A setting outside the range falls back to the default instead of being clamped: 12 gives 5, not
// 11.
int Cost()
{
    ZSettings settings(QSettings::UserScope);
    bool ok = false;
    const int cost = settings.value(QStringLiteral("Users/PasswordHashCost"), kDefaultCost).toInt(&ok);
    return ok && cost >= kLowestCost && cost <= kHighestCost ? cost : kDefaultCost;
}

// crypt over the setting (a salt, or a whole stored hash); empty on failure.
std::string Crypt(const std::string& password, const char* setting)
{
    if (password.find('\0') != std::string::npos)
        return std::string();
    // crypt_ra allocates this work area and its result points into it, so the text is copied
    // before the area is freed.
    void* data = nullptr;
    int size = 0;
    const char* hashed = crypt_ra(password.c_str(), setting, &data, &size);
    // Failures come back as a text starting with "*".
    std::string result = hashed && hashed[0] == '$' ? std::string(hashed) : std::string();
    std::free(data);
    return result;
}

bool InAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string Hash(const std::string& password)
{
    // With no random bytes passed in, libxcrypt draws the salt from the system itself; the
    // returned text is allocated and freed below.
    char* salt = crypt_gensalt_ra("$y$", static_cast<unsigned long>(Cost()), nullptr, 0);
    if (!salt) {
        qWarning() << "No salt for a password hash";
        return std::string();
    }
    std::string hashed = Crypt(password, salt);
    std::free(salt);
    return hashed;
}

bool IsHashed(const std::string& stored)
{
    return !stored.empty() && stored[0] == '$';
}

bool MatchesHash(const std::string& password, const std::string& stored)
{
    if (!IsHashed(stored))
        return false;
    // The stored hash serves as the setting, so its own cost and salt apply and older hashes still
    // match after the cost setting changes.
    const std::string hashed = Crypt(password, stored.c_str());
    return !hashed.empty() && SameText(hashed, stored);
}

std::string DecodeLegacy(const std::string& stored)
{
    size_t length = 0;
    while (length < stored.size() && InAlphabet(stored[length]))
        ++length;
    if (length == 0)
        return std::string();
    const unsigned int n = static_cast<unsigned int>(length);
    std::vector<unsigned char> bytes(ZBase64Helper::GetBase64DecodedSize(n) + 1);
    const unsigned int written = ZBase64Helper::Base64Decode(stored.data(), n, bytes.data());
    return std::string(reinterpret_cast<const char*>(bytes.data()), written);
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered without an early exit, so the time does not show where the texts
    // differ.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string Generate()
{
    static const char kAlphabet[] = "123456789abcdefghijklmnpqrstuvwxy";
    constexpr unsigned int kSize = sizeof(kAlphabet) - 1; // 33
    // The largest multiple of 33 below 256: higher bytes are drawn again.
    constexpr unsigned int kLimit = 256 - 256 % kSize;
    std::string password;
    QRandomGenerator* random = QRandomGenerator::system();
    // The limit is 256 - 25 = 231, which is 7 * 33, so each character stands for exactly 7 byte
    // values.
    while (password.size() < 7) {
        const unsigned int byte = random->generate() & 0xFF;
        if (byte < kLimit)
            password += kAlphabet[byte % kSize];
    }
    return password;
}

} // namespace UserPassword
