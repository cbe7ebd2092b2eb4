// Outside addresses the interface links to. The program's build names its product site
// (TOLVEX_PRODUCT_SITE_DOMAIN, which it hands to Vite as VITE_PRODUCT_SITE_DOMAIN), the one the
// backend opens too; the interface built alone, for its own tests, links to the production site.
export const PRODUCT_SITE_DOMAIN: string = import.meta.env.VITE_PRODUCT_SITE_DOMAIN || 'tolvex.net';
export const PRICING_URL = `https://${PRODUCT_SITE_DOMAIN}/pricing`;
export const RESET_PASSWORD_URL = `https://${PRODUCT_SITE_DOMAIN}/reset-password`;
export const SUPPORT_CHAT_URL = 'https://t.me/tolvex_support_bot';
