/*
 * Measures the string cipher in two ways: the cost of a complete short record, keying included,
 * and the throughput of the chaining loop with the key already set. Both run once per cipher, with
 * the algorithm passed as the integer benchmark argument and cast back.
 */
#include "platform/crypto/StringCipher.h"

#include <benchmark/benchmark.h>

using namespace qx::crypto;

// Keying and enciphering one credential, as every stored user or password is written.
static void BM_EncryptCredential(benchmark::State& state)
{
    const auto algorithm = static_cast<CipherAlgorithm>(state.range(0));
    const QString user = QStringLiteral("usuario.administración");
    for (auto _ : state) {
        // Built inside the loop so that digest and key schedule count in each pass.
        StringCipher cipher(algorithm);
        cipher.InitStr(QStringLiteral("Llave de instalación"), HashAlgorithm::Sha1, TextEncoding::Windows1252);
        benchmark::DoNotOptimize(cipher.EncryptString(user, TextEncoding::Windows1252));
    }
}
BENCHMARK(BM_EncryptCredential)->Arg(int(CipherAlgorithm::Ice))->Arg(int(CipherAlgorithm::ThinIce))->Arg(int(CipherAlgorithm::Rijndael));

// 8-bit CFB costs one block per byte: throughput on a 4 KiB text.
static void BM_Cfb8Throughput(benchmark::State& state)
{
    StringCipher cipher(static_cast<CipherAlgorithm>(state.range(0)));
    cipher.InitStr("frase", HashAlgorithm::Sha256);
    const QByteArray data(4096, 'a');
    for (auto _ : state) {
        // Each pass starts from the initial vector and so enciphers identical input states.
        cipher.Reset();
        benchmark::DoNotOptimize(cipher.EncryptCFB8bit(data));
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Cfb8Throughput)->Arg(int(CipherAlgorithm::Ice))->Arg(int(CipherAlgorithm::ThinIce))->Arg(int(CipherAlgorithm::Rijndael));

BENCHMARK_MAIN();
