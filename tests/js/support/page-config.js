// The build-time settings a page module imports from the generated config.js, as node tests see
// them (see config-hook.js): a fixed version, the local service and no support contact.
export const APP_VERSION = '0.0.0-test';
export const TARVELO_SERVICE_URL = 'http://127.0.0.1:8787';
export const TARVELO_SUPPORT_EMAIL = '';
export const TARVELO_SUPPORT_PHONE = '';
export const TARVELO_SUPPORT_WEB = '';
