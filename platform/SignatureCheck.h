#pragma once

#include <QByteArray>
#include <QString>

// Detached Ed25519 signatures over downloaded files, checked with libsodium. A signature is the
// 64 bytes libsodium's detached signing makes, given either raw or as base64 text; a public key
// is its 32 bytes, raw or as base64 text. Any thread.
namespace SignatureCheck {

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSignatureBytes = 64;

// The raw key or signature of `bytes` (raw already, or base64 with surrounding blanks); empty
// when it has neither form of that length.
QByteArray decodeKey(const QByteArray& bytes);
QByteArray decodeSignature(const QByteArray& bytes);

// Whether `signature` signs exactly `message` with the key's secret half.
bool verifyData(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
// The same over a file's whole content, read through a memory map so that a large package is
// never copied; false (with *error) when the file can't be read or the signature doesn't hold.
bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey,
                QString* error = nullptr);

}  // namespace SignatureCheck
