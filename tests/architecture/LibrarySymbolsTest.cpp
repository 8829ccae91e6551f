// No library of the program, nor a module it opens, defines a function of libcurl or OpenSSL:
// under their own names they would stand in for the real ones in every other library of the
// process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// "name" for each external symbol `file` defines.
std::string definedSymbols(const std::string& file) {
    const std::string command =
        "nm --defined-only --extern-only --format=just-symbols '" + file + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, read);
        }
        pclose(pipe);
    }
    return out;
}

// A name of theirs: one of their prefixes, then letters, digits and underscores only. Matched
// by hand: a regular expression over the hundreds of thousands of names took minutes on a
// busy machine.
bool isForeign(const std::string& symbol) {
    static const char* const kPrefixes[] = {"curl_",    "Curl_", "SSL",     "TLS",  "DTLS", "X509",
                                            "OPENSSL_", "OSSL_", "CRYPTO_", "BIO_", "PEM_", "ERR_",
                                            "EVP_",     "RAND_", "ASN1_",   "PKCS", "RSA_", "EC_",
                                            "BN_",      "HMAC",  "d2i_",    "i2d_"};
    const bool word = std::all_of(symbol.begin(), symbol.end(),
                                  [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
    return word && std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                               [&](const char* prefix) { return symbol.rfind(prefix, 0) == 0; });
}

TEST(architectureLibraries, NoneDefinesAFunctionOfTheNetworkLibraries) {
    std::stringstream files(TALVOR_PRODUCT_FILES);
    std::string file;
    int checked = 0;
    while (std::getline(files, file, '|')) {
        SCOPED_TRACE(file);
        std::stringstream symbols(definedSymbols(file));
        std::string symbol;
        int defined = 0;
        while (std::getline(symbols, symbol)) {
            ++defined;
            EXPECT_FALSE(isForeign(symbol)) << symbol;
        }
        EXPECT_GT(defined, 0) << "nm found nothing in it";
        ++checked;
    }
    EXPECT_GT(checked, 1);
}

}  // namespace
