# Deployment settings: compiled-in hosts with their production defaults, and the update key
# (update_key.cmake), which has none. The test and demo presets point every host at 127.0.0.1.
set(TOLVEX_PRIMARY_API_DOMAIN "api.tolvex.net" CACHE STRING "Primary API host")
set(TOLVEX_FALLBACK_API_DOMAIN "api.tolvex-edge.net" CACHE STRING "Fallback API host")
set(TOLVEX_SERVER_DOMAIN "srv.tolvex.net" CACHE STRING "Relay server domain, redacted in support texts")
set(TOLVEX_PRODUCT_SITE_DOMAIN "tolvex.net" CACHE STRING "Product web site: the page links to it, the backend opens its pricing page")
set(TOLVEX_DOWNLOAD_HOST "dl.tolvex.net" CACHE STRING "Rule-set and update host")
set(TOLVEX_DOH_RESOLVER "cloudflare-dns.com" CACHE STRING "DNS-over-HTTPS JSON resolver")
set(TOLVEX_PUBLIC_DNS_SERVER "1.1.1.1" CACHE STRING "Public DNS server for the readiness probe")
set(TOLVEX_DEFAULT_TLS_SERVER_NAME "www.microsoft.com" CACHE STRING "TLS server name when a link names none")
set(TOLVEX_DEV_BUILD_DIR "" CACHE STRING "Development build folder searched for the engine; empty in release")
set(TOLVEX_EXTRA_CA_FILE "" CACHE STRING "Extra CA trusted besides the system roots; test and demo builds only")

include(${CMAKE_CURRENT_LIST_DIR}/update_key.cmake)

configure_file(${PROJECT_SOURCE_DIR}/cmake/deployment_defaults.h.in
               ${PROJECT_BINARY_DIR}/generated/deployment_defaults.h @ONLY)
