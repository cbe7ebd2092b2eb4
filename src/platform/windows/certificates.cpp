#include "platform/certificates.h"

#include <windows.h>
// Builds on the declarations of windows.h.
#include <wincrypt.h>

namespace tolvex::platform {
namespace {

// A certificate without usages of its own may serve every purpose.
bool may_identify_servers(PCCERT_CONTEXT certificate) {
    const auto no_usages_named = [] { return GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND); };
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(certificate, 0, nullptr, &size))
        return no_usages_named();
    std::string buffer(size, '\0');
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!CertGetEnhancedKeyUsage(certificate, 0, usage, &size))
        return false;
    if (usage->cUsageIdentifier == 0)
        return no_usages_named();
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
        if (std::string_view(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_SERVER_AUTH)
            return true;
    return false;
}

} // namespace

std::optional<std::vector<std::string>> system_root_certificates() {
    std::vector<std::string> roots;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return roots;
    for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(store, nullptr); certificate;
         certificate = CertEnumCertificatesInStore(store, certificate)) {
        if (CertVerifyTimeValidity(nullptr, certificate->pCertInfo) == 0 && may_identify_servers(certificate))
            roots.emplace_back(reinterpret_cast<const char*>(certificate->pbCertEncoded),
                               certificate->cbCertEncoded);
    }
    CertCloseStore(store, 0);
    return roots;
}

} // namespace tolvex::platform
