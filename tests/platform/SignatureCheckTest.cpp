#include "SignatureCheck.h"

#include "TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

TEST(SignatureCheckTest, DetachedSignaturesOverDataAndFiles) {
  ASSERT_GE(sodium_init(), 0);
  QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, 0);
  QByteArray secretKey(crypto_sign_SECRETKEYBYTES, 0);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                      reinterpret_cast<unsigned char*>(secretKey.data()));
  auto sign = [&](const QByteArray& message) {
    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()), quint64(message.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
  };
  const QByteArray message = QByteArray("package ") + QByteArray(70000, 'm');
  const QByteArray signature = sign(message);

  EXPECT_TRUE(SignatureCheck::verifyData(message, signature, publicKey));
  EXPECT_TRUE(SignatureCheck::verifyData(message, signature.toBase64() + "\n", "  " + publicKey.toBase64()));
  QByteArray flipped = message;
  flipped[100] = 'n';
  EXPECT_FALSE(SignatureCheck::verifyData(flipped, signature, publicKey));
  EXPECT_FALSE(SignatureCheck::verifyData(message + "x", signature, publicKey));
  EXPECT_FALSE(SignatureCheck::verifyData(message, signature.left(63), publicKey));
  EXPECT_FALSE(SignatureCheck::verifyData(message, signature, QByteArray()));
  EXPECT_FALSE(SignatureCheck::verifyData(message, signature, publicKey.left(31)));
  EXPECT_FALSE(SignatureCheck::verifyData(message, "!!not base64!!", publicKey));
  EXPECT_TRUE(SignatureCheck::verifyData(QByteArray(), sign(QByteArray()), publicKey));

  zvtest::ScopedHome home;
  const QString path = home.file(QStringLiteral("package.dmg"));
  ASSERT_TRUE(zvtest::writeFile(path, message));
  QString error;
  EXPECT_TRUE(SignatureCheck::verifyFile(path, signature, publicKey, &error)) << error.toStdString();
  EXPECT_FALSE(SignatureCheck::verifyFile(path, sign(flipped), publicKey, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(SignatureCheck::verifyFile(home.file(QStringLiteral("missing.dmg")), signature, publicKey, &error));
  const QString empty = home.file(QStringLiteral("empty.dmg"));
  ASSERT_TRUE(zvtest::writeFile(empty, QByteArray()));
  EXPECT_TRUE(SignatureCheck::verifyFile(empty, sign(QByteArray()), publicKey));
}

}  // namespace
