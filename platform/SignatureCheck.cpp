/*
 * Checks detached Ed25519 signatures with libsodium, over a byte array or over a whole file mapped
 * into memory. Keys and signatures both pass through one decoder that takes the exact raw length
 * or trimmed base64 of it. Both public checks end in one verifier that decodes the signature and
 * key, initialises libsodium once and runs its detached verification.
 */
#include "SignatureCheck.h"

#include <QFile>

#include <sodium.h>

namespace {

// Raw input is recognised only by its size: 64 bytes are taken as a signature as they stand, even
// if they happen to be base64 text. Otherwise base64 is needed: 88 characters decode to 64 bytes.
// Text longer than four times the length is refused before any decoding.
QByteArray signatureCheckDecode(const QByteArray& bytes, int length) {
  if (bytes.size() == length) return bytes;
  const QByteArray text = bytes.trimmed();
  if (text.isEmpty() || text.size() > 4 * length) return {};
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != length) return {};
  return decoded.decoded;
}

// The static is set once, even with threads racing; a failed init stays false for the whole
// process, so every check fails.
bool signatureCheckReady() {
  // sodium_init may be called from any thread and any number of times.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool signatureCheckVerify(const unsigned char* message, qint64 length, const QByteArray& signature,
                          const QByteArray& publicKey) {
  const QByteArray sig = SignatureCheck::decodeSignature(signature);
  const QByteArray key = SignatureCheck::decodeKey(publicKey);
  if (sig.isEmpty() || key.isEmpty() || length < 0 || !signatureCheckReady()) return false;
  // An empty file reaches here with a null pointer, so the address of this byte is passed instead,
  // with length zero.
  static const unsigned char empty = 0;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()),
                                     message ? message : &empty, static_cast<unsigned long long>(length),
                                     reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

}  // namespace

namespace SignatureCheck {

QByteArray decodeKey(const QByteArray& bytes) { return signatureCheckDecode(bytes, kPublicKeyBytes); }

QByteArray decodeSignature(const QByteArray& bytes) { return signatureCheckDecode(bytes, kSignatureBytes); }

bool verifyData(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
  return signatureCheckVerify(reinterpret_cast<const unsigned char*>(message.constData()), message.size(), signature,
                              publicKey);
}

bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  const qint64 size = file.size();
  const uchar* bytes = nullptr;
  // Only a non-empty file is mapped; an empty one is verified as an empty message.
  if (size > 0) {
    bytes = file.map(0, size);
    if (!bytes) {
      if (error) *error = file.errorString();
      return false;
    }
  }
  const bool good = signatureCheckVerify(bytes, size, signature, publicKey);
  // Unmapped only after verification, which reads straight from the mapping.
  if (bytes) file.unmap(const_cast<uchar*>(bytes));
  if (!good && error) *error = QStringLiteral("The signature does not match");
  return good;
}

}  // namespace SignatureCheck
