#pragma once

#include <QByteArray>
#include <QString>

// Hash texts of 4-digit PINs. A PIN is stored only as one self-describing text
//   "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>"
// PBKDF2-HMAC-SHA256 over the PIN, with a random 16-byte salt per hash followed by the
// who ("owner" or the member's id), so a hash moved to another member never matches. The
// slow derivation makes trying all 10,000 PINs against a copied settings file costly.
namespace PinHash {

inline constexpr const char* scheme = "pbkdf2-sha256";
// About 50 ms per check on the counter's machine.
inline constexpr int iterations = 30000;
// Stored texts asking for more are refused: another device's data must not stall a check.
inline constexpr int maxIterations = 200000;
inline constexpr int saltBytes = 16;
inline constexpr int keyBytes = 32;

// A new hash text with a fresh salt.
QString of(const QString& who, const QString& pin);
// The hash text for a given salt and count (tests, benchmarks).
QString withSalt(const QString& who, const QString& pin, const QByteArray& salt, int rounds = iterations);
// True only when `stored` is a well-formed hash text made for this who and PIN; an empty
// or malformed text never matches. Compares in constant time. Slow by design: call it
// off the UI thread.
bool matches(const QString& stored, const QString& who, const QString& pin);
// PINs anyone would try first: one digit repeated, or four consecutive characters of
// "01234567890" or "09876543210".
bool tooEasy(const QString& pin);

}  // namespace PinHash
