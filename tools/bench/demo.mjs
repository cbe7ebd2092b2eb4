// What the benchmarks use of the demo build and its fake service (tests/e2e/fake_service_main.cpp).

// The demo build's primary and fallback API hosts, its download host and its public DNS address
// (the reconnect workers' network probe), all on 127.0.0.1.
export const PORTS = [47301, 47302, 47304, 47306];

// The accounts the fake service seeds (the README names them).
export const EMAIL = 'demo@tolvex.test';
export const PASSWORD = 'demo-password';
export const ACCOUNT_ID = 'demo-0000-0001';
