#pragma once
// The deployment values compiled into this build. The program uses compiled_in(); tests build
// their own value so that every host points at a local fake.

#include <string>
#include <vector>

namespace tolvex {

struct Deployment {
    std::string primary_api_domain;
    std::string fallback_api_domain;
    std::vector<std::string> server_domains; // redacted as "[server]"; no request uses them
    std::string product_site_domain;
    std::string download_host;
    std::string doh_resolver;
    std::string public_dns_server;
    std::string default_tls_server_name;
    std::string dev_build_dir; // empty in release builds
    std::string extra_ca_file; // empty in release builds; test and demo builds trust this CA too

    static const Deployment& compiled_in();
};

} // namespace tolvex
