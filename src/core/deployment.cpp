#include "core/deployment.h"

#include "deployment_defaults.h"

namespace tolvex {

const Deployment& Deployment::compiled_in() {
    namespace d = deployment_defaults;
    static const Deployment value{
        d::kPrimaryApiDomain, d::kFallbackApiDomain, {d::kServerDomain},  d::kProductSiteDomain,
        d::kDownloadHost,     d::kDohResolver,       d::kPublicDnsServer, d::kDefaultTlsServerName,
        d::kDevBuildDir,      d::kExtraCaFile,
    };
    return value;
}

} // namespace tolvex
