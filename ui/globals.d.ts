declare const __QUELVO_DEFAULT_SERVER__: string;
declare const __QUELVO_WEB_APP__: string;
declare const __QUELVO_GOOGLE_SCRIPT__: string;
declare const __QUELVO_VERSION__: string;
/** ISO 8601 time of the web build; the same text as `build` in version.json. */
declare const __QUELVO_BUILD__: string;
