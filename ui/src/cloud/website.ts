// The service's website, where accounts are created and passwords reset.
// Configuration: its host is on the external-link allow-list.
export const CLOUD_WEBSITE = 'https://quillabrandt.example';
export const CLOUD_WEBSITE_HOST = new URL(CLOUD_WEBSITE).host;
