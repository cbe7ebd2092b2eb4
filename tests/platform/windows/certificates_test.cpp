#include "platform/certificates.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

namespace tolvex::platform {
namespace {

// Wine fills the ROOT store from the machine's own bundle; Windows has its own roots.
TEST(WindowsCertificates, TheSystemsRootsAreCertificatesForServersValidNow) {
    const auto roots = system_root_certificates();
    ASSERT_TRUE(roots);
    ASSERT_FALSE(roots->empty());
    for (const std::string& der : *roots) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
        X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
        ASSERT_NE(certificate, nullptr);
        EXPECT_EQ(bytes, reinterpret_cast<const unsigned char*>(der.data()) + der.size());
        EXPECT_LE(X509_cmp_current_time(X509_get0_notBefore(certificate)), 0);
        EXPECT_GE(X509_cmp_current_time(X509_get0_notAfter(certificate)), 0);
        X509_free(certificate);
    }
}

} // namespace
} // namespace tolvex::platform
