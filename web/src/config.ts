// Outside addresses the interface links to. A build may name another product site through
// VITE_PRODUCT_SITE_DOMAIN.
export const PRODUCT_SITE_DOMAIN: string = import.meta.env.VITE_PRODUCT_SITE_DOMAIN || 'tolvex.net';
export const PRICING_URL = `https://${PRODUCT_SITE_DOMAIN}/pricing`;
export const RESET_PASSWORD_URL = `https://${PRODUCT_SITE_DOMAIN}/reset-password`;
export const SUPPORT_CHAT_URL = 'https://t.me/tolvex_support_bot';
